#pragma once
// The game's door to advertising. Callers never wait on it: an interstitial request has no
// result, and a rewarded request only grants its bonus when the reward action runs. Until the
// game has an ad service behind it, no ad is ever ready: interstitials are skipped and rewarded
// requests are declined (their reward never runs), so every caller keeps its no-ad path.
#include <functional>
#include <string>

class Object;

namespace AdsController {
// Asks for the rewarded ad of this placement; `reward` runs only when the ad was watched to the
// end. Returns true when an ad is being shown.
bool ShowRewardedAd(const std::string& placement, std::function<void()> reward, Object* owner);
// Asks for an interstitial at this placement.
void ShowInterstitial(const std::string& placement);
// The placements asked for in this run, for tests and the dump.
const std::string& LastPlacement();
}  // namespace AdsController
