/*
 * Moves an object's scale between rest and a looping shake through ChangeState, with Idle and Work
 * as shortcuts for its two states.
 */
#pragma once
// A machine that squishes while it works and rests while idle.
#include "platform/Object.h"

enum class AnimationState { Idle = 0, Work = 1 };

class SquishAnimation : public ComponentOf<SquishAnimation> {
 public:
  static constexpr const char* kTypeName = "SquishAnimation";
  AnimationState state = AnimationState::Idle;
  // What ChangeState last took on; asking for the same value again does nothing.
  AnimationState current = AnimationState::Idle;

  void Idle() { ChangeState(AnimationState::Idle); }
  void Work() { ChangeState(AnimationState::Work); }
  void ChangeState(AnimationState st);
  void OnCreate() override { ChangeState(AnimationState::Idle); }
  void Read(FieldReader& r) override;
};
