/*
 * Puts Shape and Animator into the component registry directly, then calls one registration
 * function each for physics, nav, widgets, camera and terrain, so a single call covers them.
 */
#include "platform/Animator.h"
#include "platform/CameraRig.h"
#include "platform/CarvedTerrain.h"
#include "platform/Level.h"
#include "platform/Nav.h"
#include "platform/Physics.h"
#include "platform/Shape.h"
#include "platform/Widgets.h"

void RegisterPlatformComponents() {
  ComponentRegistry::Register<Shape>();
  ComponentRegistry::Register<Animator>();
  RegisterPhysicsComponents();
  RegisterNavComponents();
  RegisterWidgetComponents();
  RegisterCameraComponents();
  RegisterTerrainComponents();
}
