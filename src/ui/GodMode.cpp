#include "ui/GodMode.h"

#include "platform/Level.h"

namespace {
Ref<GodMode> g_instance;
}

GodMode* GodMode::instance() { return g_instance.Get(); }
void GodMode::OnCreate() { g_instance.Set(this); }
void GodMode::Read(FieldReader& r) { r.Get("isGodModeActive", isGodModeActive); }
