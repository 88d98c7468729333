#pragma once
// The cost window over a construction site or an upgrade zone: the amount still due, and a bar
// that fills towards the paid fraction and raises `opened` once the price is paid in full.
#include <string>

#include "platform/Object.h"

class Text;
class Image;

class LootWindow : public ComponentOf<LootWindow> {
 public:
  static constexpr const char* kTypeName = "LootWindow";

  int mycost = 0;
  Ref<Text> invvis;
  Ref<Image> icon;
  Ref<Image> filler;
  bool opened = false;
  float currentFill = 0;
  float targetFill = 0;

  void RefreshVisual(int cost, int max);
  void SetFiller();
  void SetCost(int cst);
  void SetIcon(const std::string& sprt);

  void OnPhysicsStep() override;
  void Read(FieldReader& r) override;
};
