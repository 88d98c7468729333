#pragma once
// What the ad service knows about one ad request, and the kinds of ad it serves.
#include <string>

// The values are named as the publisher's library names them.
enum class EAdType { REWARDED = 0, INTER = 1, BANNER = 2 };

struct AdInfo {
  std::string Placement;
  EAdType AdType = EAdType::REWARDED;
  bool HasInternet = true;
  // "available", then "watched" / "canceled" / "waited" / "not_available".
  std::string Availability = "available";
};
