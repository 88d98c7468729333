#include "stations/Building.h"

// A plain building has nothing to start.
void Building::Initialize() {}
