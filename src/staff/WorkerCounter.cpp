/*
 * Reads a cashier's settings and reports a job other than Counter or a bonus out of range.
 */
#include "staff/WorkerCounter.h"

#include "platform/Level.h"

void WorkerCounter::Read(FieldReader& r) {
  ReadWorker(r);
  r.Get("counterWorkPoint", counterWorkPoint);
  r.Get("multiplyer", multiplyer);
  if (job != WorkerJob::Counter) r.Fail("job", "a cashier's job is Counter");
  if (multiplyer < 0 || multiplyer > 1000000) r.Fail("multiplyer", "a bonus of 0 to 1000000");
}
