#pragma once
// What a harvest field needs of a hired harvester: its tool, its terrain clipper and its two
// modes. The gather worker implements it; a field treats any other worker as a passer-by.
class CircleClipper;
class PeelingDraw;

class HarvestCarrier {
 public:
  virtual ~HarvestCarrier() = default;
  // The harvesting tool carried (null: none, so the field leaves this carrier alone).
  virtual PeelingDraw* HarvestTool() = 0;
  virtual CircleClipper* HarvestCutter() = 0;
  virtual void CombatMode() = 0;
  virtual void PeacefullMode() = 0;
};
