#include "stations/LootWindow.h"

#include <algorithm>

#include "platform/Level.h"
#include "platform/Widgets.h"

void LootWindow::Read(FieldReader& r) {
  r.Get("mycost", mycost);
  r.Get("invvis", invvis);
  r.Get("icon", icon);
  r.Get("filler", filler);
}

void LootWindow::RefreshVisual(int cost, int max) {
  mycost = cost;
  if (invvis) invvis->text = std::to_string(cost);
  // Nothing left to pay, or nothing to pay at all (a free site), is a full bar.
  if (cost <= 0 || max <= 0)
    targetFill = 1;
  else
    targetFill = std::clamp(1.0f - static_cast<float>(cost) / static_cast<float>(max), 0.0f, 1.0f);
}

void LootWindow::SetFiller() {
  currentFill = 0;
  if (filler) filler->fillAmount = 0;
}

void LootWindow::SetCost(int cst) {
  mycost = cst;
  RefreshVisual(cst, cst);
}

void LootWindow::SetIcon(const std::string& sprt) {
  if (icon) icon->picture = sprt;
}

void LootWindow::OnPhysicsStep() {
  if (currentFill < targetFill) currentFill = std::min(currentFill + 0.03f, targetFill);
  if (filler) filler->fillAmount = currentFill;
  // The bar only reads as paid once nothing is due: a fraction that rounds to 1 is not enough.
  if (currentFill >= 1 && mycost <= 0) opened = true;
}
