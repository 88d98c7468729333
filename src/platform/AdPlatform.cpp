#include "platform/AdPlatform.h"

#include <unistd.h>

#include <thread>

const char* AdKindName(AdKind kind) {
  switch (kind) {
    case AdKind::Rewarded: return "rewarded";
    case AdKind::Interstitial: return "interstitial";
    case AdKind::Banner: return "banner";
  }
  return "interstitial";
}

std::string AdErrorCode::Name(int code) {
  switch (code) {
    case kFullscreenAdAlreadyShowing: return "FULLSCREEN_AD_ALREADY_SHOWING";
    case kDontKeepActivitiesEnabled: return "DONT_KEEP_ACTIVITIES_ENABLED";
    case kNoFill: return "NO_FILL";
    case -1: return "UNSPECIFIED";
    case -1001: return "NETWORK_TIMEOUT";
    case -1009: return "NO_NETWORK";
    case -4205: return "AD_LOAD_FAILED";
    case -4204: return "FULLSCREEN_AD_NOT_READY";
    default: return std::to_string(code);
  }
}

bool AdPlatform::Poll(AdNotice* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.empty()) return false;
  *out = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

size_t AdPlatform::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

void AdPlatform::Post(AdNotice notice) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(notice));
}

namespace {

std::unique_ptr<AdPlatform>& Installed() {
  static std::unique_ptr<AdPlatform> p;
  return p;
}

}  // namespace

AdPlatform& Ads() {
  if (!Installed()) Installed() = std::make_unique<NullAdPlatform>();
  return *Installed();
}

void SetAdPlatform(std::unique_ptr<AdPlatform> platform) { Installed() = std::move(platform); }

DeviceInfo DeviceInfo::Current() {
  DeviceInfo d;
  d.handheld = false;
  long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && pageSize > 0) d.systemMemoryMb = static_cast<int>(pages / 1024 * pageSize / 1024);
  d.processorCount = static_cast<int>(std::thread::hardware_concurrency());
  return d;
}

std::string DeviceTier(const DeviceInfo& d) {
  if (!d.handheld) return "upper";
  bool strong = d.systemMemoryMb > 5000 && d.graphicsMemoryMb > 2000 && d.processorCount > 7 &&
                d.screenHeight >= 1920 && d.screenWidth >= 1080;
  return strong ? "upper" : "lower";
}

const char* AppVersion() { return "1.0.0"; }
