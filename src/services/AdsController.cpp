#include "services/AdsController.h"

#include "platform/Log.h"

namespace {
std::string g_last;
}

namespace AdsController {
bool ShowRewardedAd(const std::string& placement, std::function<void()>, Object*) {
  g_last = placement;
  Log::Info("rewarded ad \"" + placement + "\" is not available");
  return false;
}

void ShowInterstitial(const std::string& placement) { g_last = placement; }

const std::string& LastPlacement() { return g_last; }
}  // namespace AdsController
