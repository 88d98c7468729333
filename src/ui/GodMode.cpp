/*
 * Keeps the reference behind instance(), masks the test flag by build kind, and rewires Test's
 * callbacks on request.
 */
#include "ui/GodMode.h"

#include "platform/Level.h"
#include "platform/Log.h"

namespace {
Ref<GodMode> g_instance;
}

GodMode* GodMode::instance() { return g_instance.Get(); }
void GodMode::OnCreate() { g_instance.Set(this); }
void GodMode::OnDestroy() {
  // Only the registered instance clears the reference, so destroying an older one leaves a newer
  // one in place.
  if (g_instance.Get() == this) g_instance = nullptr;
}

void GodMode::Read(FieldReader& r) {
  bool wanted = false;
  r.Get("isGodModeActive", wanted);
  if (wanted && !kAvailable) Log::Warning("test mode is for development builds; this build keeps it off");
  isGodModeActive = wanted && kAvailable;
}

void Test::ChangeWork(int n) {
  // Cleared first, so repeated calls do not pile up subscriptions.
  myCallback.Clear();
  if (n == 0) {
    myCallback.Subscribe(&Test::Left);
    return;
  }
  myCallback.Subscribe(&Test::Right);
  if (n == 2) myCallback.Subscribe(&Test::Left);
}

void Test::Left() { Log::Info("LEFT"); }
void Test::Right() { Log::Info("RIGHT"); }
