#pragma once
// A ring of the peeling tool: the visible band whose x scale sets how wide the tool presses.
#include <vector>

#include "platform/Object.h"

class RingScript;
class Shape;

class PeelRing : public ComponentOf<PeelRing> {
 public:
  static constexpr const char* kTypeName = "PeelRing";

  std::vector<Ref<Shape>> peels;
  Ref<RingScript> trigger;

  // Gives every band of the ring the colour of `mat`.
  void ChangeMat(const Shape* mat);

  void Read(FieldReader& r) override;
};
