#pragma once
// The level's progress bar in the game window: construction sites award points, a star flies to
// the counter, and from 90 points on the map button shows.
#include "platform/Object.h"

struct Template;
class Image;
class Text;

class ProgressBar : public ComponentOf<ProgressBar> {
 public:
  static constexpr const char* kTypeName = "ProgressBar";

  Ref<Image> fillerProg;
  Ref<Text> fillerText;
  const Template* star = nullptr;
  Ref<Object> spawnerStar;
  int fillProg = 0;
  Ref<Object> st;

  static constexpr int kMapPoints = 90;

  void UpdateProgressBar(int plus);
  // The points at which the map button shows.
  bool MapReached() const { return fillProg >= kMapPoints; }
  void ChangeBar();
  void LoadStatus();
  void SaveStatus();

  void OnCreate() override { LoadStatus(); }
  void Read(FieldReader& r) override;

 private:
  void VisualProgress();
  void Show();
};
