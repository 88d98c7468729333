#include "platform/Level.h"
#include "platform/Shape.h"

void RegisterPlatformComponents() {
  ComponentRegistry::Register<Shape>();
}
