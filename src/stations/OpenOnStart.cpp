/*
 * Initializes each listed building that resolves, for one component or, through OpenAll, for every
 * OpenOnStart the world finds.
 */
#include "stations/OpenOnStart.h"

#include "platform/Level.h"
#include "platform/World.h"
#include "stations/Building.h"

void OpenOnStart::Read(FieldReader& r) { r.Get("buildings", buildings); }

void OpenOnStart::Initialize() {
  for (auto& b : buildings)
    if (Building* building = b.Get()) building->Initialize();
}

void OpenOnStart::OpenAll(World& world) {
  for (OpenOnStart* o : world.FindComponents<OpenOnStart>()) o->Initialize();
}
