#include "platform/Level.h"
#include "stations/Cam.h"
#include "stations/DefMesh.h"
#include "stations/PeelRing.h"
#include "stations/PeelingDraw.h"
#include "stations/RingScript.h"
#include "stations/SnowDrop.h"
#include "stations/SnowField.h"

// The harvest field, its surface and the peeling tool, for the level loader.
void RegisterHarvestComponents() {
  ComponentRegistry::Register<SnowField>();
  ComponentRegistry::Register<DefMesh>();
  ComponentRegistry::Register<SnowDrop>();
  ComponentRegistry::Register<Cam>();
  ComponentRegistry::Register<PeelingDraw>();
  ComponentRegistry::Register<PeelRing>();
  ComponentRegistry::Register<RingScript>();
}
