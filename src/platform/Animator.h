#pragma once
// A character's animation controller: named bool parameters ("Is_Move") and the animation set
// in use ("freeMove", "carryMove", "itemMove"). The window draws a walking character with a
// bob, and the set tints what it holds; tests read the parameters.
#include <map>
#include <string>
#include <string_view>

#include "platform/Level.h"
#include "platform/Object.h"
#include "platform/World.h"

class Animator : public ComponentOf<Animator> {
 public:
  static constexpr const char* kTypeName = "Animator";

  // Asked of every character in every step: looked up by the name as given, with no copy of it.
  void SetBool(std::string_view name, bool value) {
    auto it = bools_.find(name);
    if (it != bools_.end())
      it->second = value;
    else
      bools_.emplace(std::string(name), value);
  }
  bool GetBool(std::string_view name) const {
    auto it = bools_.find(name);
    return it != bools_.end() && it->second;
  }
  // Swaps the animation set (an override controller, in the usual engine terms).
  void SetAnimationSet(const std::string& set) {
    if (set != set_) set_ = set;
  }
  const std::string& AnimationSet() const { return set_; }
  // Seconds the character has been walking, for the bob the window draws.
  float walkTime = 0;

  void OnFrame() override {
    if (GetBool("Is_Move")) walkTime += GetWorld().DeltaTime();
  }
  void Read(FieldReader& r) override { r.Get("animationSet", set_); }

 private:
  std::map<std::string, bool, std::less<>> bools_;
  std::string set_;
};
