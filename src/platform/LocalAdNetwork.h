#pragma once
// The desktop's ad platform: a local ad network that behaves as a real mediation platform does
// to the game (ads load after a delay, fail to fill, fail to display, earn revenue, take a while
// to initialise or never do) and shows its ads in the running World as widgets: a full-screen
// overlay with a title, a countdown and a close button, and a banner strip along the bottom.
//
// A rewarded ad pays only when it has been on screen for its whole countdown; closing it
// earlier gives nothing. Headless, an ad on screen stays until it is answered: Answer() (the
// script's {"ad": "watch"} / {"ad": "close"}), a click on "AdClose", or the "answer" setting.
//
// Settings (a JSON object in a file, or key=value options):
//   fill_rewarded, fill_interstitial, fill_banner  chance 0..1 that a load fills (1)
//   load_delay          seconds a load takes (1)
//   init_delay          seconds until the platform reports it is initialised (0), or "never"
//   display_error       an error code that shows of full-screen ads fail with (0: none)
//   display_errors      how many shows fail with it (1; -1: every show)
//   revenue             USD an ad earns (0.012); 0 earns nothing
//   latency_ms          the waterfall latency reported with every load (1200)
//   rewarded_seconds, interstitial_seconds  the countdowns (15, 5)
//   banner_revenue_every  seconds between the banner's revenue reports while shown (30)
//   answer              "watch" or "close": every full-screen ad is answered by itself
//   answer_after        seconds an ad is on screen before that answer (1)
//   late_reward         true: a watched rewarded ad reports its reward after its close
//   media_source        what the attribution platform reports as the install's source
#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/AdPlatform.h"
#include "platform/Object.h"

struct LocalAdSettings {
  std::array<double, 3> fill{1, 1, 1};  // by AdKind
  double loadDelay = 1;
  double initDelay = 0;  // below 0: never
  int displayError = 0;
  int displayErrors = 1;
  double revenue = 0.012;
  long latencyMillis = 1200;
  double rewardedSeconds = 15;
  double interstitialSeconds = 5;
  double bannerRevenueEvery = 30;
  std::string answer;
  double answerAfter = 1;
  bool lateReward = false;
  std::string mediaSource;

  // One setting; false with a message naming it when the key or value is not acceptable.
  bool Set(const std::string& key, const nlohmann::json& value, std::string* error);
  // "key=value": the value is read as JSON when it parses, else as text.
  bool SetText(const std::string& keyValue, std::string* error);
  // A JSON object of settings.
  bool ReadFile(const std::string& file, std::string* error);
};

class LocalAdNetwork final : public AdPlatform {
 public:
  explicit LocalAdNetwork(LocalAdSettings settings = {}, uint32_t seed = 1);
  ~LocalAdNetwork() override;

  // The local network installed as the platform of the run, if it is one.
  static LocalAdNetwork* Active();

  void SetSdkKey(const std::string& key) override { sdkKey_ = key; }
  void Initialize() override;
  bool IsInitialized() const override { return initialized_; }
  void SetVerboseLogging(bool on) override { verbose_ = on; }
  void SetHasUserConsent(bool consent) override {
    consent_ = consent;
    ++consentCalls_;
  }
  void ShowMediationDebugger() override;
  void SetKeywords(const std::vector<std::string>& keywords) override { keywords_ = keywords; }
  void CreateBanner(const std::string& adUnit, BannerPosition position) override;
  void SetBannerBackgroundColor(const std::string& adUnit, Color color) override;
  void UpdateBannerPosition(const std::string& adUnit, BannerPosition position) override;
  void ShowBanner(const std::string& adUnit) override;
  void HideBanner(const std::string& adUnit) override;
  void LoadRewarded(const std::string& adUnit) override { Load(AdKind::Rewarded, adUnit); }
  bool IsRewardedReady(const std::string& adUnit) const override { return Ready(AdKind::Rewarded, adUnit); }
  void ShowRewarded(const std::string& adUnit) override { Show(AdKind::Rewarded, adUnit); }
  void LoadInterstitial(const std::string& adUnit) override { Load(AdKind::Interstitial, adUnit); }
  bool IsInterstitialReady(const std::string& adUnit) const override { return Ready(AdKind::Interstitial, adUnit); }
  void ShowInterstitial(const std::string& adUnit) override { Show(AdKind::Interstitial, adUnit); }
  void Update(double now) override;

  // Finishes the full-screen ad on screen: watched to its end, or closed at once. False when
  // none is showing.
  bool Answer(bool watched);
  // The full-screen ad on screen, if any.
  bool Showing() const { return showing_; }
  AdKind ShowingKind() const { return showingKind_; }
  bool BannerShown() const;

  const LocalAdSettings& Settings() const { return settings_; }
  // What the game told the platform, for tests.
  const std::string& SdkKey() const { return sdkKey_; }
  bool Consent() const { return consent_; }
  int ConsentCalls() const { return consentCalls_; }
  const std::vector<std::string>& Keywords() const { return keywords_; }
  int LoadRequests(AdKind kind) const { return slots_[static_cast<size_t>(kind)].requests; }
  int Shows(AdKind kind) const { return slots_[static_cast<size_t>(kind)].shows; }

 private:
  struct Slot {
    std::string adUnit;
    bool loading = false;
    bool loaded = false;
    double readyAt = 0;
    int requests = 0;
    int shows = 0;
  };
  void Load(AdKind kind, const std::string& adUnit);
  bool Ready(AdKind kind, const std::string& adUnit) const;
  void Show(AdKind kind, const std::string& adUnit);
  void Close();
  void Notify(AdNotice::Type type, AdKind kind, double revenue = 0);
  void NotifyError(AdNotice::Type type, AdKind kind, int code, const std::string& message);
  // The widgets: made when first needed in the running World, and again in a new one.
  Object* Root();
  void Refresh();

  LocalAdSettings settings_;
  std::mt19937 rng_;
  std::string sdkKey_;
  bool initializing_ = false;
  bool initialized_ = false;
  double initAt_ = 0;
  bool verbose_ = false;
  bool consent_ = false;
  int consentCalls_ = 0;
  std::vector<std::string> keywords_;
  double now_ = 0;
  std::array<Slot, 3> slots_;
  int displayErrorsLeft_ = 0;

  bool showing_ = false;
  AdKind showingKind_ = AdKind::Rewarded;
  double shownAt_ = 0;
  bool rewardEarned_ = false;
  bool rewardReported_ = false;

  bool bannerCreated_ = false;
  bool bannerWanted_ = false;
  BannerPosition bannerPosition_ = BannerPosition::BottomCenter;
  Color bannerColor_{0.13f, 0.15f, 0.2f, 1};
  double nextBannerRevenue_ = 0;

  Ref<Object> root_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
