#pragma once
// A cash pile beside a counter or a shelf: payments become visible notes, and the player standing
// on it collects them in bursts. Each pile remembers its note count between runs.
#include <string>
#include <vector>

#include "characters/Loot.h"
#include "platform/Object.h"

struct Template;
class Collider;
class Player;

class CashPoints : public ComponentOf<CashPoints>, public NoteSource {
 public:
  static constexpr const char* kTypeName = "CashPoints";

  const Template* moneyPrefab = nullptr;
  std::string idName;
  Ref<Object> packs;
  int xSize = 2;
  int ySize = 2;
  Vector3 offsetStack{0.6f, 0.1f, 0.35f};
  bool onStart = false;
  int starterCount = 0;
  Ref<Player> player;
  // Shared by every pile of every level: payment to notes, raised by an upgrade.
  static inline float multiplyerValue = 1;
  bool go = false;
  bool stayIn = false;
  float delay = 0;

  void Initialize();
  void CashIncome(int n);
  int CashAmmount() const;
  void Fill() { CashIncome(30); }
  void Clear();
  Vector3 PositionCalculation(int n) const;
  // The shared payment multiplier ("P_Cash").
  static void Save();
  void SaveCash();
  void Load();
  int LoadCash() const;
  std::string CountKey() const;
  // Notes that left the pile for the player and have not landed yet: still the pile's in its
  // saved count, so a run that ends before they land finds them here again.
  int NotesInFlight() const { return inFlight_; }
  void NoteLanded(int amount) override;

  void OnStart() override;
  void OnPhysicsStep() override;
  void OnTriggerStay(Collider* other) override;
  void OnTriggerExit(Collider* other) override;
  void Read(FieldReader& r) override;
  void Validate(FieldReader& r) override;

 private:
  // The notes still lying in the pile, oldest first. Collected notes stay children of the pile
  // until the frame ends, so they are left out here.
  std::vector<Object*> Notes() const;
  void AddNotes(int count);
  Object* Container() const { return packs ? packs.Get() : &GetObject(); }
  int inFlight_ = 0;
  int extra_ = 0;  // worth paid in beyond the notes shown
};
