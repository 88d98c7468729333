#pragma once
// A character's animation controller: named bool parameters ("Is_Move") and the animation set
// in use ("freeMove", "carryMove", "itemMove"). The window draws a walking character with a
// bob, and the set tints what it holds; tests read the parameters.
#include <cstring>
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
  // The walking flag, "Is_Move", which every character sets in every step and the animator reads
  // in every frame, is kept on its own.
  void SetBool(std::string_view name, bool value) {
    if (IsMoveName(name)) {
      isMove_ = value;
      return;
    }
    auto it = bools_.find(name);
    if (it != bools_.end())
      it->second = value;
    else
      bools_.emplace(std::string(name), value);
  }
  bool GetBool(std::string_view name) const {
    if (IsMoveName(name)) return isMove_;
    auto it = bools_.find(name);
    return it != bools_.end() && it->second;
  }
  // Swaps the animation set (an override controller, in the usual engine terms).
  void SetAnimationSet(const std::string& set) {
    if (set != set_) set_ = set;
  }
  const std::string& AnimationSet() const { return set_; }
  // Plays a named state at once ("Idle": a worker settled at its waiting point).
  void Play(const std::string& state) { state_ = state; }
  const std::string& State() const { return state_; }
  // Seconds the character has been walking, for the bob the window draws.
  float walkTime = 0;

  void OnFrame() override {
    if (isMove_) walkTime += GetWorld().DeltaTime();
  }
  void Read(FieldReader& r) override { r.Get("animationSet", set_); }

 private:
  static bool IsMoveName(std::string_view name) {
    return name.size() == 7 && std::memcmp(name.data(), "Is_Move", 7) == 0;
  }
  bool isMove_ = false;
  std::map<std::string, bool, std::less<>> bools_;
  std::string set_;
  std::string state_;
};
