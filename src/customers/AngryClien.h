#pragma once
// The anger widget over a client: while the player stands within reach for three seconds the
// client calms down and goes back to waiting to pay.
#include "platform/Object.h"

class Client;
class Collider;
class Image;

class AngryClien : public ComponentOf<AngryClien> {
 public:
  static constexpr const char* kTypeName = "AngryClien";
  static constexpr float kCalmSeconds = 3;

  Ref<Client> _parent;
  Ref<Object> FillContainer;
  Ref<Object> AngryText;
  Ref<Image> fillImage;
  float timer = 0;
  bool isEntered = false;
  bool isEnd = false;
  int _Layer = 0;  // layer mask of who counts as standing by

  void OnFrame() override;
  void OnTriggerEnter(Collider* other) override;
  void OnTriggerExit(Collider* other) override;
  void Read(FieldReader& r) override;

 private:
  void ResetBar();
};
