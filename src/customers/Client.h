#pragma once
// One customer: walks to a free standing point at a shelf, waits for one item, queues at the
// counter, pays and leaves. The client is always a child of the point it heads for, which is how
// standing points and line places count as taken. Now and then one turns angry on its way to the
// line and pays only after the player has stood by it for three seconds.
#include <cstdint>
#include <functional>
#include <vector>

#include "characters/Character.h"
#include "customers/ClientState.h"
#include "platform/Math.h"
#include "platform/Sequence.h"
#include "platform/Tween.h"

class AngryClien;
class ClientManager;
class ColliderTrigger;
class Image;
class Packs;
class Shape;
class Shelf;
class Text;

class Client : public ComponentOf<Client, Character> {
 public:
  static constexpr const char* kTypeName = "Client";
  static constexpr float kArriveDistance = 0.2f;
  // A walk that ends closer than this to its point, and cannot get nearer, counts as there.
  static constexpr float kNearEnough = 0.8f;

  // Whether clients may turn angry at all. The angry-client tutorial owns this switch; until it
  // is in the game nothing sets it, and every client stays calm.
  static inline std::function<bool()> angerSwitch;

  int countOrder = 1;
  int multiplyerIncome = 1;
  LootType lootType = LootType::Chair;
  Ref<ColliderTrigger> calmDown;
  Ref<AngryClien> _AngryClien;
  Ref<Packs> inventory;
  ClientState currentState = ClientState::ToShelves;
  Ref<Object> target;
  Ref<Object> finish;
  Ref<Object> mind;
  Ref<Image> icon;
  Ref<Text> textNum;
  Ref<ClientManager> clientManager;
  bool stay = false;
  bool arrive = false;
  float timeToAnger = 0;
  Ref<Text> cashIncome;
  TweenSequence cashSequence;
  ClientState tempState = ClientState::ToShelves;
  Ref<Shape> _mesh;
  Color normal{0.3f, 0.55f, 0.9f};
  Color angry{0.9f, 0.15f, 0.1f};
  Ref<Object> tr;
  int iterationGetShelf = 0;
  float delay = 0;
  bool isStartFinfShopPoint = false;
  float deley = 0.5f;
  // Set by the manager when the client has paid; a client that leaves the level without paying
  // hands its place in the manager's count back.
  bool paid = false;

  void SetState(ClientState state);
  void SetTarget(Object* targ);
  void SetActiveAngry(bool value);
  void CashIndicator(int inc);
  bool isWaitShelfItem() const;
  bool CheckDistance(const Object* point) const;
  // Distance(the client's position, the point's position).
  float DistanceTo(const Object* point) const;
  void TryMe();
  void PeacefullMode();
  void CarryMode();
  // Choosing a shelf: any kind (start) or only one of this client's kind.
  void SearchForShelf(bool start);
  void StartWaitOrder();
  bool Holding() const;

  void OnCreate() override;
  void OnStart() override;
  void OnPhysicsStep() override;
  void OnDestroy() override;
  void Read(FieldReader& r) override;

 private:
  void GetShelf();
  void GetSameKindShelf();
  void SetKind(LootType kind);
  std::vector<Shelf*> Shelves() const;
  Shelf* CurrentShelf() const;
  bool HasLinePlace() const;
  Sequence WaitForPlace();
  Sequence Anger();
  // Standing at its point, the client faces the way the point does.
  void FacePoint(Object* point);
 private:
  float nearTime_ = 0;
  float nearBest_ = kNearEnough;
  // The client and the point as they were at the last turn.
  MovedSince facedWatch_;
  // The last distance worked out, and the client and the point as they were then.
  mutable float distance_ = 0;
  mutable MovedSince distanceWatch_;
};
