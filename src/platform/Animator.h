#pragma once
// A character's animation controller: named bool parameters ("Is_Move") and the animation set
// in use ("freeMove", "carryMove", "itemMove"). The window draws a walking character with a
// bob, and the set tints what it holds; tests read the parameters.
#include <map>
#include <string>

#include "platform/Level.h"
#include "platform/Object.h"
#include "platform/World.h"

class Animator : public ComponentOf<Animator> {
 public:
  static constexpr const char* kTypeName = "Animator";

  void SetBool(const std::string& name, bool value) { bools_[name] = value; }
  bool GetBool(const std::string& name) const {
    auto it = bools_.find(name);
    return it != bools_.end() && it->second;
  }
  // Swaps the animation set (an override controller, in the usual engine terms).
  void SetAnimationSet(const std::string& set) { set_ = set; }
  const std::string& AnimationSet() const { return set_; }
  // Seconds the character has been walking, for the bob the window draws.
  float walkTime = 0;

  void OnFrame() override {
    if (GetBool("Is_Move")) walkTime += GetWorld().DeltaTime();
  }
  void Read(FieldReader& r) override { r.Get("animationSet", set_); }

 private:
  std::map<std::string, bool> bools_;
  std::string set_;
};
