/*
 * Simulates an ad network on a clock that the caller supplies through Update. Settings are checked
 * one key at a time before a network is built with them. Initialize, Load and CreateBanner merely
 * note when something falls due, and Update later finishes it, posts the notice and moves the
 * countdown, so nothing completes unless Update keeps being called. Each kind of ad has one slot,
 * and one full-screen ad at most is up at a time, running from Show to Close. Refresh copies that
 * state into widgets, which it builds on first need, and the close button leads back into Close.
 */
#include "platform/LocalAdNetwork.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/Log.h"
#include "platform/Widgets.h"
#include "platform/World.h"

namespace {

// Not an owner: the constructor points it at the newest network, and the destructor clears it only
// if it still points at the one going away.
LocalAdNetwork* g_active = nullptr;

// Both bounds are inclusive. On a refusal the target is left untouched, so a setting keeps its
// earlier value.
bool Number(const nlohmann::json& v, double lo, double hi, double* out) {
  if (!v.is_number()) return false;
  double d = v.get<double>();
  if (!std::isfinite(d) || d < lo || d > hi) return false;
  *out = d;
  return true;
}

}  // namespace

// Each branch checks before it writes, so a refused value changes no setting. The error pointer is
// written without a null check and must be valid.
bool LocalAdSettings::Set(const std::string& key, const nlohmann::json& v, std::string* error) {
  auto bad = [&](const std::string& what) {
    *error = "ad network setting " + key + ": " + what;
    return false;
  };
  double d = 0;
  auto seconds = [&](double* out) {
    if (!Number(v, 0, 3600, &d)) return bad("expected seconds from 0 to 3600");
    *out = d;
    return true;
  };
  if (key == "fill_rewarded" || key == "fill_interstitial" || key == "fill_banner") {
    if (!Number(v, 0, 1, &d)) return bad("expected a chance from 0 to 1");
    // The index has to agree with the numeric order of AdKind, because Update uses one index for
    // the slot, the kind and the fill chance.
    size_t i = key == "fill_rewarded" ? 0 : key == "fill_interstitial" ? 1 : 2;
    fill[i] = d;
    return true;
  }
  if (key == "load_delay") return seconds(&loadDelay);
  if (key == "init_delay") {
    // The word is the one way to a negative delay, as the numeric path refuses anything below 0.
    // Update tests for that sign and then leaves initialisation pending.
    if (v.is_string() && v == "never") {
      initDelay = -1;
      return true;
    }
    return seconds(&initDelay);
  }
  if (key == "display_error" || key == "display_errors") {
    if (!v.is_number_integer() || v.get<long long>() < -1000000 || v.get<long long>() > 1000000)
      return bad("expected a whole number");
    (key == "display_error" ? displayError : displayErrors) = static_cast<int>(v.get<long long>());
    return true;
  }
  if (key == "revenue") {
    if (!Number(v, 0, 1000, &d)) return bad("expected USD from 0 to 1000");
    revenue = d;
    return true;
  }
  if (key == "latency_ms") {
    if (!Number(v, 0, 86400000, &d)) return bad("expected milliseconds, 0 or more");
    // The fraction is dropped: 1200.9 is kept as 1200.
    latencyMillis = static_cast<long>(d);
    return true;
  }
  if (key == "rewarded_seconds") return seconds(&rewardedSeconds);
  if (key == "interstitial_seconds") return seconds(&interstitialSeconds);
  if (key == "answer_after") return seconds(&answerAfter);
  if (key == "banner_revenue_every") {
    // The lower bound is 1 rather than 0 because a zero interval would have Update report banner
    // revenue on every call.
    if (!Number(v, 1, 3600, &d)) return bad("expected seconds from 1 to 3600");
    bannerRevenueEvery = d;
    return true;
  }
  if (key == "answer") {
    if (!v.is_string() || (v != "watch" && v != "close" && v != "none")) return bad("expected watch, close or none");
    // Stored as empty text, which Update takes to mean that no ad is answered by itself.
    answer = v == "none" ? "" : v.get<std::string>();
    return true;
  }
  if (key == "late_reward") {
    if (!v.is_boolean()) return bad("expected true or false");
    lateReward = v.get<bool>();
    return true;
  }
  if (key == "media_source") {
    // Kept as given: it stands for what an outside platform reports, and the game cleans it.
    if (!v.is_string()) return bad("expected text");
    mediaSource = v.get<std::string>();
    return true;
  }
  *error = "unknown ad network setting \"" + key + "\"";
  return false;
}

// Splits at the first equals sign, so "media_source=a=b" gives the value "a=b". An empty key is
// refused, an empty value is passed on as empty text.
bool LocalAdSettings::SetText(const std::string& keyValue, std::string* error) {
  size_t eq = keyValue.find('=');
  if (eq == std::string::npos || eq == 0) {
    *error = "ad network setting " + keyValue + ": expected key=value";
    return false;
  }
  std::string key = keyValue.substr(0, eq), text = keyValue.substr(eq + 1);
  nlohmann::json v = nlohmann::json::parse(text, nullptr, false);
  // Lets a bare word go without quotes: "answer=watch" is not JSON and becomes text, while
  // "revenue=0.5" parses as a number. Text that happens to parse, such as 123, needs JSON quotes
  // to reach a text setting.
  if (v.is_discarded()) v = text;
  return Set(key, v, error);
}

bool LocalAdSettings::ReadFile(const std::string& file, std::string* error) {
  std::ifstream in(file);
  if (!in) {
    *error = file + ": cannot be read";
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  nlohmann::json j = nlohmann::json::parse(ss.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    *error = file + ": not a JSON object";
    return false;
  }
  // Stops at the first refused setting. Those already applied stay in place, so after a false
  // return the settings may be partly changed.
  for (auto it = j.begin(); it != j.end(); ++it) {
    std::string why;
    if (!Set(it.key(), it.value(), &why)) {
      *error = file + ": " + why;
      return false;
    }
  }
  return true;
}

LocalAdNetwork::LocalAdNetwork(LocalAdSettings settings, uint32_t seed) : settings_(std::move(settings)), rng_(seed) {
  // Without an error code the count is 0 and shows succeed, whatever display_errors says.
  displayErrorsLeft_ = settings_.displayError != 0 ? settings_.displayErrors : 0;
  g_active = this;
}

// The flag goes down first, so a close button that still exists finds it false and does not call
// into this object.
LocalAdNetwork::~LocalAdNetwork() {
  *alive_ = false;
  if (g_active == this) g_active = nullptr;
  if (World* w = World::Get(); w && root_) w->Destroy(root_.Get());
}

LocalAdNetwork* LocalAdNetwork::Active() { return g_active; }

// Repeated calls while starting or once started do nothing. A start that ended without a key
// leaves both flags false, so it can be tried again after SetSdkKey.
void LocalAdNetwork::Initialize() {
  if (initialized_ || initializing_) return;
  initializing_ = true;
  initAt_ = now_ + settings_.initDelay;
}

void LocalAdNetwork::ShowMediationDebugger() { Log::Info("local ad network: no mediation debugger on this machine"); }

void LocalAdNetwork::Notify(AdNotice::Type type, AdKind kind, double revenue) {
  AdNotice n;
  n.type = type;
  n.kind = kind;
  n.ad.networkName = "LocalNetwork";
  n.ad.revenue = revenue;
  n.ad.latencyMillis = settings_.latencyMillis;
  n.ad.testName = "local_waterfall";
  Post(std::move(n));
}

void LocalAdNetwork::NotifyError(AdNotice::Type type, AdKind kind, int code, const std::string& message) {
  AdNotice n;
  n.type = type;
  n.kind = kind;
  n.ad.networkName = "LocalNetwork";
  n.ad.latencyMillis = settings_.latencyMillis;
  n.ad.testName = "local_waterfall";
  n.error.code = code;
  n.error.message = message;
  // Filled for failed loads alone; a display failure leaves it empty.
  n.error.adLoadFailureInfo = type == AdNotice::Type::LoadFailed ? "LocalNetwork: " + message : "";
  n.error.latencyMillis = settings_.latencyMillis;
  n.error.testName = "local_waterfall";
  Post(std::move(n));
}

// Every request is counted, including those then ignored. While a load runs, a request for another
// ad unit is dropped too; once an ad is loaded, asking for a different unit throws it away and
// starts over.
void LocalAdNetwork::Load(AdKind kind, const std::string& adUnit) {
  Slot& s = slots_[static_cast<size_t>(kind)];
  ++s.requests;
  if (!initialized_ || s.loading || (s.loaded && s.adUnit == adUnit)) return;
  s.adUnit = adUnit;
  s.loaded = false;
  s.loading = true;
  s.readyAt = now_ + settings_.loadDelay;
}

// Nothing is ready while a full-screen ad is up, even an ad of the other kind that has already
// loaded.
bool LocalAdNetwork::Ready(AdKind kind, const std::string& adUnit) const {
  const Slot& s = slots_[static_cast<size_t>(kind)];
  return initialized_ && s.loaded && s.adUnit == adUnit && !showing_;
}

// Every refusal is answered with a DisplayFailed notice. The order of the checks decides which
// code the game sees, and a show refused by the first two does not use up a configured display
// error.
void LocalAdNetwork::Show(AdKind kind, const std::string& adUnit) {
  Slot& s = slots_[static_cast<size_t>(kind)];
  if (showing_) {
    NotifyError(AdNotice::Type::DisplayFailed, kind, AdErrorCode::kFullscreenAdAlreadyShowing, "an ad is already showing");
    return;
  }
  if (!s.loaded || s.adUnit != adUnit) {
    NotifyError(AdNotice::Type::DisplayFailed, kind, -4204, "no ad is ready");
    return;
  }
  // With display_errors at 2, two shows fail and the third displays. At -1 the count is never
  // lowered, so every show fails.
  if (displayErrorsLeft_ != 0) {
    // The ad stays loaded: a display failure on this network is the screen's, not the ad's.
    if (displayErrorsLeft_ > 0) --displayErrorsLeft_;
    NotifyError(AdNotice::Type::DisplayFailed, kind, settings_.displayError, "the ad could not be displayed");
    return;
  }
  // An ad is spent by being shown, so the next show needs a new load.
  s.loaded = false;
  ++s.shows;
  showing_ = true;
  showingKind_ = kind;
  shownAt_ = now_;
  rewardEarned_ = false;
  rewardReported_ = false;
  Notify(AdNotice::Type::Displayed, kind);
  // Revenue is reported as the ad appears, so an ad closed early earns the same as one watched
  // through.
  if (settings_.revenue > 0) Notify(AdNotice::Type::RevenuePaid, kind, settings_.revenue);
  Refresh();
}

// Passing false does not take back a reward that the countdown has already earned: with 15 seconds
// required, a close at 16 still pays.
bool LocalAdNetwork::Answer(bool watched) {
  if (!showing_) return false;
  if (watched && showingKind_ == AdKind::Rewarded) rewardEarned_ = true;
  Close();
  return true;
}

// The single way a full-screen ad ends, whether by the button, a script or the automatic answer.
// The reward is decided up front and posted at most once, before or after Hidden according to
// lateReward.
void LocalAdNetwork::Close() {
  if (!showing_) return;
  AdKind kind = showingKind_;
  bool reward = kind == AdKind::Rewarded && rewardEarned_ && !rewardReported_;
  if (reward && !settings_.lateReward) Notify(AdNotice::Type::RewardReceived, kind);
  // Dropped before Hidden is posted, so from that notice on Ready and Show no longer count this ad
  // as on screen.
  showing_ = false;
  Notify(AdNotice::Type::Hidden, kind);
  if (reward && settings_.lateReward) Notify(AdNotice::Type::RewardReceived, kind);
  rewardReported_ = true;
  Refresh();
}

// Unlike Load, this always starts a new load, even over a banner that is loading or loaded. It
// does not show the banner; that waits for ShowBanner.
void LocalAdNetwork::CreateBanner(const std::string& adUnit, BannerPosition position) {
  Slot& s = slots_[static_cast<size_t>(AdKind::Banner)];
  bannerCreated_ = true;
  bannerPosition_ = position;
  s.adUnit = adUnit;
  ++s.requests;
  s.loading = true;
  s.loaded = false;
  s.readyAt = now_ + settings_.loadDelay;
}

// The ad unit is ignored here and in the calls below, since there is one banner slot. The colour
// is remembered even while no banner shows.
void LocalAdNetwork::SetBannerBackgroundColor(const std::string&, Color color) {
  bannerColor_ = color;
  Refresh();
}

void LocalAdNetwork::UpdateBannerPosition(const std::string&, BannerPosition position) {
  bannerPosition_ = position;
  Refresh();
}

void LocalAdNetwork::ShowBanner(const std::string&) {
  if (!bannerCreated_) return;
  // The revenue timer starts only on the change from hidden to wanted; otherwise repeated calls
  // would keep pushing the next report away.
  if (!bannerWanted_) nextBannerRevenue_ = now_ + settings_.bannerRevenueEvery;
  bannerWanted_ = true;
  Refresh();
}

void LocalAdNetwork::HideBanner(const std::string&) {
  bannerWanted_ = false;
  Refresh();
}

// A banner asked for before its load is done appears once Update fills it.
bool LocalAdNetwork::BannerShown() const {
  return bannerWanted_ && slots_[static_cast<size_t>(AdKind::Banner)].loaded;
}

// The clock is set first because everything below, and every call made until the next update,
// measures from it.
void LocalAdNetwork::Update(double now) {
  now_ = now;
  if (initializing_ && settings_.initDelay >= 0 && now_ >= initAt_) {
    initializing_ = false;
    // Without a key the start ends with the network still down, and Load goes on refusing.
    initialized_ = sdkKey_.size() > 0;
    if (initialized_) Notify(AdNotice::Type::Initialized, AdKind::Rewarded);
    else Log::Warning("local ad network: started without a platform key; it stays down");
  }
  for (size_t i = 0; i < slots_.size(); ++i) {
    Slot& s = slots_[i];
    if (!s.loading || now_ < s.readyAt) continue;
    s.loading = false;
    AdKind kind = static_cast<AdKind>(i);
    std::uniform_real_distribution<double> roll(0.0, 1.0);
    // A chance of 1 skips the roll and uses no random number. The roll lies from 0 up to but not
    // including 1, so a chance of 0 never fills.
    if (settings_.fill[i] >= 1 || roll(rng_) < settings_.fill[i]) {
      s.loaded = true;
      Notify(AdNotice::Type::Loaded, kind);
    } else {
      NotifyError(AdNotice::Type::LoadFailed, kind, AdErrorCode::kNoFill, "no fill");
      // A banner keeps trying by itself, as banners on real platforms refresh.
      if (kind == AdKind::Banner) {
        // With a load delay of 1 second the next try comes after 4. Full-screen kinds wait for
        // another Load instead.
        s.loading = true;
        s.readyAt = now_ + settings_.loadDelay + 3;
      }
    }
    if (kind == AdKind::Banner) Refresh();
  }
  if (BannerShown() && now_ >= nextBannerRevenue_) {
    // Counted from now rather than from the missed due time, so a long gap between updates gives
    // one report, not a burst. The banner reports a tenth of the ad revenue, 0.0012 by default.
    nextBannerRevenue_ = now_ + settings_.bannerRevenueEvery;
    if (settings_.revenue > 0) Notify(AdNotice::Type::RevenuePaid, AdKind::Banner, settings_.revenue / 10);
  }
  if (showing_) {
    double elapsed = now_ - shownAt_;
    // Must come before the automatic answer: if answer_after is 20 and the countdown 15, even
    // "close" then pays the reward.
    if (showingKind_ == AdKind::Rewarded && elapsed >= settings_.rewardedSeconds) rewardEarned_ = true;
    if (!settings_.answer.empty() && elapsed >= settings_.answerAfter) {
      Answer(settings_.answer == "watch");
      // Close has already refreshed the widgets.
      return;
    }
    // Needed on every update, as this is what makes the countdown text move.
    Refresh();
  }
}

// ---- the widgets -------------------------------------------------------------------------------

namespace {

// For a part that spans its whole parent, callers pass anchors 0,0 to 1,1 with empty position and
// size.
Object* Part(World& w, const std::string& name, Object* parent, Vector2 anchorMin, Vector2 anchorMax, Vector2 pos,
             Vector2 size) {
  Object* o = w.CreateObject(name, parent);
  Widget* wd = o->AddComponent<Widget>();
  wd->anchorMin = anchorMin;
  wd->anchorMax = anchorMax;
  wd->anchoredPosition = pos;
  wd->sizeDelta = size;
  return o;
}

Image* Fill(Object* o, Color c, const std::string& picture = "") {
  Image* i = o->AddComponent<Image>();
  i->color = c;
  i->picture = picture;
  return i;
}

Text* Label(Object* o, const std::string& text, float size, Color c) {
  Text* t = o->AddComponent<Text>();
  t->text = text;
  t->fontSize = size;
  t->color = c;
  return t;
}

}  // namespace

// Returns the cached tree unless it is gone or being destroyed, and then builds a new one in the
// current World. Null means there is no World, and callers must check. Refresh finds the parts by
// the names given here, so renaming one means changing its path there too.
Object* LocalAdNetwork::Root() {
  if (Object* r = root_.Get(); r && !r->IsDestroying()) return r;
  World* w = World::Get();
  if (!w) return nullptr;
  const Color ink{0.16f, 0.12f, 0.1f, 1}, white{1, 1, 1, 1};
  Object* root = w->CreateObject("AdNetwork");
  // Keeps the tree through a level change, so an ad on screen is not lost with the old level.
  w->DontDestroyOnLoad(root);
  Canvas* canvas = root->AddComponent<Canvas>();
  canvas->sortingOrder = 1000;  // above every window of the game

  // The banner strip, first so that a full-screen ad covers it.
  Object* banner = Part(*w, "AdBanner", root, {0, 0}, {1, 0}, {0, 80}, {0, 160});
  Fill(banner, bannerColor_);
  Label(Part(*w, "AdBannerText", banner, {0, 0}, {1, 1}, {}, {}), "Ad  -  Local ad network banner", 48, white);
  // The full-screen ad. Its backdrop is a button that does nothing, so no touch reaches the
  // game beneath while the ad is up.
  Object* overlay = Part(*w, "AdOverlay", root, {0, 0}, {1, 1}, {}, {});
  Fill(overlay, {0.07f, 0.08f, 0.12f, 0.96f});
  overlay->AddComponent<Button>();
  Object* card = Part(*w, "AdCard", overlay, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 60}, {900, 1000});
  Fill(card, {0.99f, 0.8f, 0.27f, 1}, "rounded");
  Label(Part(*w, "AdTitle", card, {0, 1}, {1, 1}, {0, -150}, {-80, 160}), "", 96, ink);
  Label(Part(*w, "AdBody", card, {0, 0.5f}, {1, 0.5f}, {0, 40}, {-80, 260}), "", 56, ink);
  Object* icon = Part(*w, "AdIcon", card, {0.5f, 0}, {0.5f, 0}, {0, 220}, {240, 240});
  Fill(icon, {0.42f, 0.27f, 0.15f, 1}, "circle");
  Label(Part(*w, "AdIconText", icon, {0, 0}, {1, 1}, {}, {}), "AD", 90, white);
  Label(Part(*w, "AdCountdown", overlay, {0, 1}, {1, 1}, {0, -120}, {-300, 120}), "", 64, white);
  Object* close = Part(*w, "AdClose", overlay, {1, 1}, {1, 1}, {-110, -120}, {150, 150});
  Fill(close, {1, 1, 1, 0.92f}, "circle");
  // The widgets belong to the World and can outlast the network. The weak pointer covers the time
  // after its destruction, the flag the time during it.
  close->AddComponent<Button>()->AddListener([this, alive = std::weak_ptr<bool>(alive_)] {
    if (auto a = alive.lock(); a && *a) Close();
  });
  Label(Part(*w, "AdCloseText", close, {0, 0}, {1, 1}, {}, {}), "X", 72, ink);

  root_.Set(root);
  return root;
}

void LocalAdNetwork::Refresh() {
  bool banner = BannerShown();
  // Avoids building widgets before anything is shown. Once they exist the method goes on, because
  // it also has to hide them.
  if (!showing_ && !banner && !root_) return;
  Object* root = Root();
  if (!root) return;
  Object* overlay = root->FindChild("AdOverlay");
  Object* strip = root->FindChild("AdBanner");
  overlay->SetActive(showing_);
  strip->SetActive(banner);
  if (banner) {
    strip->GetComponent<Image>()->color = bannerColor_;
    Widget* wd = strip->GetComponent<Widget>();
    bool top = bannerPosition_ == BannerPosition::TopCenter;
    // The strip is moved by anchoring both ends to the same edge. The 80 is half the height of 160
    // set in Root, with its sign turned for the top edge.
    wd->anchorMin = {0, top ? 1.0f : 0.0f};
    wd->anchorMax = {1, top ? 1.0f : 0.0f};
    wd->anchoredPosition = {0, top ? -80.0f : 80.0f};
  }
  if (!showing_) return;
  bool rewarded = showingKind_ == AdKind::Rewarded;
  double length = rewarded ? settings_.rewardedSeconds : settings_.interstitialSeconds;
  // Rounded up, so 0 appears only when the time is really over: at 14.2 of 15 seconds it still
  // says 1. For a rewarded ad that is the same moment at which Update grants the reward. Time past
  // the end is held at 0.
  int left = static_cast<int>(std::ceil(std::max(0.0, length - (now_ - shownAt_))));
  std::string countdown;
  if (rewarded) countdown = left > 0 ? "Reward in " + std::to_string(left) + " s" : "Reward earned!";
  else countdown = left > 0 ? "Ad ends in " + std::to_string(left) + " s" : "Ad over";
  root->FindChild("AdOverlay/AdCountdown")->GetComponent<Text>()->text = countdown;
  root->FindChild("AdOverlay/AdCard/AdTitle")->GetComponent<Text>()->text = rewarded ? "Rewarded ad" : "Advertisement";
  root->FindChild("AdOverlay/AdCard/AdBody")->GetComponent<Text>()->text =
      rewarded ? "Watch to the end\nfor your reward" : "A word from our sponsors";
}
