#pragma once
// The character the thumb steers: it walks by setting its body's velocity from the floating
// joystick, relative to the camera's view, and carries three stacks: finished goods in the hands,
// raw goods on the back, and incoming cash.
#include "characters/Character.h"
#include "platform/Binding.h"

class Camera;
class CircleClipper;
class FloatingJoystick;
class PeelingDraw;
class Rigidbody;
class Text;

class Player : public ComponentOf<Player, Character> {
 public:
  static constexpr const char* kTypeName = "Player";

  Ref<PeelingDraw> peeler;  // the harvesting tool in use
  static inline float extraSpeed = 1;  // speed upgrades; saved as "P_Speed"
  static inline float speedBoost = 1;  // the speed booster
  Ref<FloatingJoystick> joystick;
  Ref<Rigidbody> rb;
  Vector3 _camForward;
  Vector3 _moveDirection;
  bool insnow = false;
  bool busy = false;
  Ref<Camera> _camera;
  Vector3 moveV;
  Ref<Packs> inventory;
  Ref<Packs> iceBalls;
  Ref<Packs> trashes;
  bool b = false;
  bool work = false;
  Ref<Text> cashIncome;
  float delayIndicator = 0;
  int ci = 0;
  Ref<Object> peelerPoint;
  Ref<CircleClipper> cutter;  // carves the field's terrain layer in tool mode
  int peelerId = 0;
  bool m = false;

  void Save();
  void ChangeCapacity(int count);
  void ChangeShovel(int lvl);
  void CashIndicator(int inc);
  void PeacefullMode();
  void CombatMode();
  void CarryMode();
  void MoveCh();
  void StartMove();
  void StopCh();
  void CleanInventory() {}
  static void DeclareOperations(OperationTable<Player>& ops) {
    ops.Add("StartMove", &Player::StartMove);
    ops.Add("StopCh", &Player::StopCh);
    ops.Add("CleanInventory", &Player::CleanInventory);
  }

  Packs* PickupStack(LootType kind) override;

  void OnCreate() override;
  void OnStart() override;
  void OnPhysicsStep() override;
  void Read(FieldReader& r) override;

 private:
  void ShowTool(bool shown);
  // What the tool's bar holds turns into raw goods, and the bar starts again from empty.
  void PayOutBar(PeelingDraw& tool);
  void CloseCashLabel();
  // MoveCh with the body, the stick and the camera already looked up.
  void Move(Rigidbody* body, FloatingJoystick* js, Camera* cam);
  bool labelClosing_ = false;
  // The view's axes on the ground, worked out from the camera's rotation `viewRotation_` and
  // kept while the camera does not turn.
  bool viewKept_ = false;
  Quaternion viewRotation_;
  Vector3 viewBack_, viewRight_, viewForward_;
};
