/*
 * Enters eleven station component types in the component registry through one function, with one
 * Register call per type. A station type added to this list needs its include above and its own
 * line in the function.
 */
#include "platform/Level.h"
#include "stations/Building.h"
#include "stations/CashPoints.h"
#include "stations/Conveyour.h"
#include "stations/Counter.h"
#include "stations/Door.h"
#include "stations/Doors.h"
#include "stations/LootWindow.h"
#include "stations/OpenOnStart.h"
#include "stations/Shelf.h"
#include "stations/UpgraderPoint.h"
#include "stations/WorkArea.h"

// The work stations' component types, for the level loader.
void RegisterStationComponents() {
  ComponentRegistry::Register<Building>();
  ComponentRegistry::Register<WorkArea>();
  ComponentRegistry::Register<UpgraderPoint>();
  ComponentRegistry::Register<Door>();
  ComponentRegistry::Register<Doors>();
  ComponentRegistry::Register<LootWindow>();
  ComponentRegistry::Register<Conveyour>();
  ComponentRegistry::Register<Shelf>();
  ComponentRegistry::Register<CashPoints>();
  ComponentRegistry::Register<Counter>();
  ComponentRegistry::Register<OpenOnStart>();
}
