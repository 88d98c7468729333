/*
 * Writes the amount into the label as text, or does nothing without a label.
 */
#include "ui/CashCounter.h"

#include <string>

#include "platform/Level.h"
#include "platform/Widgets.h"

void CashCounter::Read(FieldReader& r) { r.Get("counter", counter); }

void CashCounter::CounterUpdate(int cash) {
  if (Text* t = counter.Get()) t->text = std::to_string(cash);
}
