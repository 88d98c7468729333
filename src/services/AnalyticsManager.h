#pragma once
// The analytics service: lives in the boot level for the whole run. It carries every event of
// the game to its events component, forwards the ad service's events as ad events, and starts
// the events and attribution components.
#include <string>

#include "platform/Analytics.h"
#include "platform/Object.h"

class MetricsComp;
class AttributionComp;

class AnalyticsManager : public ComponentOf<AnalyticsManager> {
 public:
  static constexpr const char* kTypeName = "AnalyticsManager";

  bool bUseAutoInit = true;
  bool bSubscribeOnStart = true;
  bool bInitialized = false;

  static AnalyticsManager* Instance();
  static bool Exist() { return Instance() != nullptr; }
  // Parameters: an object of int, float or string values (null counts as empty).
  static void CustomEvent(const std::string& eventName, const EventParams& parameters, bool bSendEventsBuffer);

  void Init();
  MetricsComp* Metrics() const { return metrics_.Get(); }

  void OnCreate() override;
  void OnStart() override;
  void OnDestroy() override;
  void Read(FieldReader& r) override;

 private:
  Ref<MetricsComp> metrics_;
  bool duplicate_ = false;
};

// The install-attribution component: starts the attribution platform with its keys (settings,
// never logged), reports ad revenue to it and hands the install's media source to the ad service.
class AttributionComp : public ComponentOf<AttributionComp> {
 public:
  static constexpr const char* kTypeName = "AttributionComp";
  bool debug = false;
  std::string devKey;
  std::string appId;
  void Init();
  void OnFrame() override;
  void Read(FieldReader& r) override;

 private:
  bool started_ = false;
};
