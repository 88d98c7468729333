#pragma once
// The base of every walking figure: speed, the animation controller with its three animation
// sets, the optional path-following agent, and the moving flag.
#include <functional>
#include <string>

#include "characters/LootType.h"
#include "platform/Event.h"
#include "platform/Object.h"

class Animator;
class NavAgent;
class Packs;

class Character : public Component {
 public:
  float speed = 3;
  Ref<Animator> characterAnimator;
  std::string freeMove = "freeMove";
  std::string carryMove = "carryMove";
  std::string itemMove = "itemMove";
  Ref<NavAgent> agent;
  bool isMoving = false;
  Event<> workPool;
  std::vector<std::function<bool()>> conditionsPool;
  Event<> alternatePool;

  void Initialize();
  void MoveState(bool move);
  void Work() { workPool.Raise(); }
  bool CheckCondition();
  void AlternateAction() { alternatePool.Raise(); }
  void ClearWork() { workPool.Clear(); }
  void ClearConditions() { conditionsPool.clear(); }
  void ClearAlternateActions() { alternatePool.Clear(); }

  // How fast the agent walks while moving (workers scale it by the staff speed factor).
  virtual float WalkSpeed() const { return speed; }

  // The stack a free item of this kind goes to when this character walks into it.
  virtual Packs* PickupStack(LootType kind) { (void)kind; return nullptr; }

 protected:
  void ReadCharacter(FieldReader& r);
  void SetAnimationSet(const std::string& set);
};
