#include "characters/Character.h"

#include "platform/Animator.h"
#include "platform/Level.h"
#include "platform/Nav.h"

void Character::ReadCharacter(FieldReader& r) {
  r.Get("speed", speed);
  r.Get("characterAnimator", characterAnimator);
  r.Get("freeMove", freeMove);
  r.Get("carryMove", carryMove);
  r.Get("itemMove", itemMove);
}

void Character::Initialize() {
  if (NavAgent* a = GetObject().GetComponent<NavAgent>()) {
    agent.Set(a);
    a->SetSpeed(WalkSpeed());
  }
}

void Character::MoveState(bool move) {
  NavAgent* a = agent.Get();
  if (move) {
    if (a) {
      a->Resume();
      a->SetSpeed(WalkSpeed());
    }
  } else if (a) {
    // An agent that stands already is not stopped again: that would only hand the crowd the
    // standing parameters SetSpeed(0) has just handed it.
    const bool standing = a->IsStopped();
    a->SetSpeed(0);
    if (!standing) a->Stop();
  }
  if (Animator* anim = characterAnimator.Get()) anim->SetBool("Is_Move", move);
  isMoving = move;
}

bool Character::CheckCondition() {
  // With nothing to ask, nothing stands in the way.
  bool result = true;
  for (auto& c : conditionsPool)
    if (c) result = c();
  return result;
}

void Character::SetAnimationSet(const std::string& set) {
  if (Animator* anim = characterAnimator.Get()) anim->SetAnimationSet(set);
}
