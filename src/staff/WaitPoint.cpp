/*
 * Loads the link from a wait point to its cash pile.
 */
#include "staff/WaitPoint.h"

#include "platform/Level.h"
#include "stations/CashPoints.h"

void WaitPoint::Read(FieldReader& r) { r.Get("cashPoint", cashPoint); }
