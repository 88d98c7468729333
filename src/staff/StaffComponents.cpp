/*
 * Registers the staff component types with ComponentRegistry in one call, which has to run before
 * a level that uses them is loaded. The shared base Workers is registered beside the types derived
 * from it.
 */
#include "platform/Level.h"
#include "staff/WaitPoint.h"
#include "staff/WorkSpots.h"
#include "staff/WorkerCounter.h"
#include "staff/WorkerDeliver.h"
#include "staff/WorkerGather.h"
#include "staff/WorkerManager.h"
#include "staff/Workers.h"

// The staff's component types, for the level loader.
void RegisterStaffComponents() {
  ComponentRegistry::Register<Workers>();
  ComponentRegistry::Register<WorkerCounter>();
  ComponentRegistry::Register<WorkerDeliver>();
  ComponentRegistry::Register<WorkerGather>();
  ComponentRegistry::Register<WorkerManager>();
  ComponentRegistry::Register<WaitPoint>();
  ComponentRegistry::Register<WorkExchange>();
  ComponentRegistry::Register<WorkPeeling>();
  ComponentRegistry::Register<WorkTrash>();
}
