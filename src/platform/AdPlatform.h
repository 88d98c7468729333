#pragma once
// The ad-mediation platform as the game's ad component sees it: one platform key, targeting
// keywords, a banner, and one rewarded ad and one interstitial that are loaded, tested for
// readiness and shown by ad unit identifier. What happens to them comes back as notifications,
// which a platform may post from any thread; they wait in a queue until the game thread polls.
//
// The platform in use is installed once at start-up (the desktop's is the local ad network,
// LocalAdNetwork.h). With none installed, Ads() is a platform that never initialises.
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Math.h"

enum class AdKind { Rewarded = 0, Interstitial = 1, Banner = 2 };
const char* AdKindName(AdKind kind);  // "rewarded", "interstitial", "banner"

enum class BannerPosition { BottomCenter, TopCenter };

// What the platform says about one ad.
struct AdRecord {
  std::string networkName;
  double revenue = 0;     // in USD
  long latencyMillis = 0; // how long the waterfall took to load it
  std::string testName;   // the waterfall's test name
};

// What the platform says about a failure.
struct AdError {
  int code = 0;
  std::string message;
  std::string adLoadFailureInfo;
  long latencyMillis = 0;
  std::string testName;
};

// Codes with a meaning for the ad service.
namespace AdErrorCode {
constexpr int kFullscreenAdAlreadyShowing = -23;
constexpr int kDontKeepActivitiesEnabled = -5602;
constexpr int kNoFill = 204;
// The code's name, or its number when it has none.
std::string Name(int code);
}  // namespace AdErrorCode

struct AdNotice {
  enum class Type { Initialized, Loaded, LoadFailed, Displayed, Hidden, DisplayFailed, RewardReceived, RevenuePaid };
  Type type = Type::Initialized;
  AdKind kind = AdKind::Rewarded;
  AdRecord ad;
  AdError error;
};

class AdPlatform {
 public:
  virtual ~AdPlatform() = default;

  virtual void SetSdkKey(const std::string& key) = 0;
  virtual void Initialize() = 0;
  virtual bool IsInitialized() const = 0;
  virtual void SetVerboseLogging(bool on) = 0;
  // Whether the player agreed to personalised ads; told at every initialisation.
  virtual void SetHasUserConsent(bool consent) = 0;
  virtual void ShowMediationDebugger() = 0;
  // Strings of the form "key:value"; an empty list clears them.
  virtual void SetKeywords(const std::vector<std::string>& keywords) = 0;

  virtual void CreateBanner(const std::string& adUnit, BannerPosition position) = 0;
  virtual void SetBannerBackgroundColor(const std::string& adUnit, Color color) = 0;
  virtual void UpdateBannerPosition(const std::string& adUnit, BannerPosition position) = 0;
  virtual void ShowBanner(const std::string& adUnit) = 0;
  virtual void HideBanner(const std::string& adUnit) = 0;

  virtual void LoadRewarded(const std::string& adUnit) = 0;
  virtual bool IsRewardedReady(const std::string& adUnit) const = 0;
  virtual void ShowRewarded(const std::string& adUnit) = 0;
  virtual void LoadInterstitial(const std::string& adUnit) = 0;
  virtual bool IsInterstitialReady(const std::string& adUnit) const = 0;
  virtual void ShowInterstitial(const std::string& adUnit) = 0;

  // Called once a frame on the game thread with the unscaled clock: a platform that keeps time
  // on the game thread (the local network) does its work here.
  virtual void Update(double now) { (void)now; }

  // The next notification, oldest first; false when there is none.
  bool Poll(AdNotice* out);
  size_t Pending() const;

 protected:
  // Safe from any thread.
  void Post(AdNotice notice);

 private:
  mutable std::mutex mutex_;
  std::deque<AdNotice> queue_;
};

// No platform at all: nothing loads, nothing initialises. Also the base of test platforms that
// script only what they need.
class NullAdPlatform : public AdPlatform {
 public:
  void SetSdkKey(const std::string&) override {}
  void Initialize() override {}
  bool IsInitialized() const override { return false; }
  void SetVerboseLogging(bool) override {}
  void SetHasUserConsent(bool) override {}
  void ShowMediationDebugger() override {}
  void SetKeywords(const std::vector<std::string>&) override {}
  void CreateBanner(const std::string&, BannerPosition) override {}
  void SetBannerBackgroundColor(const std::string&, Color) override {}
  void UpdateBannerPosition(const std::string&, BannerPosition) override {}
  void ShowBanner(const std::string&) override {}
  void HideBanner(const std::string&) override {}
  void LoadRewarded(const std::string&) override {}
  bool IsRewardedReady(const std::string&) const override { return false; }
  void ShowRewarded(const std::string&) override {}
  void LoadInterstitial(const std::string&) override {}
  bool IsInterstitialReady(const std::string&) const override { return false; }
  void ShowInterstitial(const std::string&) override {}
};

// The platform in use.
AdPlatform& Ads();
// Installs the platform for the run (nullptr: the one that never initialises).
void SetAdPlatform(std::unique_ptr<AdPlatform> platform);

// What the device is, for the ad targeting's tier.
struct DeviceInfo {
  bool handheld = false;
  int systemMemoryMb = 0;
  int graphicsMemoryMb = 0;
  int processorCount = 0;
  int screenWidth = 0;
  int screenHeight = 0;
  static DeviceInfo Current();  // this machine: a desktop, not a handheld
};
// "upper" or "lower".
std::string DeviceTier(const DeviceInfo& d);

// The version text of the program ("1.0.0").
const char* AppVersion();
