#include "app/Looks.h"

#include "characters/Loot.h"
#include "characters/LootType.h"
#include "characters/Player.h"
#include "customers/Client.h"
#include "platform/Animator.h"
#include "platform/window/Models.h"
#include "platform/Nav.h"
#include "platform/Shape.h"
#include "stations/Conveyour.h"
#include "stations/Counter.h"
#include "stations/Shelf.h"
#include "stations/SnowField.h"

namespace {

const char* ItemLook(LootType t) {
  switch (t) {
    case LootType::Money: return "note";
    case LootType::Wood: return "log";
    case LootType::Plank: return "plank";
    case LootType::Glass: return "glass";
    case LootType::Chair: return "chair";
    case LootType::Sit: return "stool";
    case LootType::Vase: return "vase";
  }
  return "";
}

// The person a character's body becomes, or "" for an object that is not a character.
const char* PersonLook(const Object& character) {
  if (character.GetComponent<Player>()) return "player";
  if (character.tag == "Worker") return "worker";
  if (character.GetComponent<Client>() || character.tag == "Client") return "client";
  return "";
}

}  // namespace

std::string PickLook(const Object& o, const Shape& shape) {
  if (const Loot* loot = o.GetComponent<Loot>()) return ItemLook(loot->myLootType);
  const Object* parent = o.Parent();
  if (!parent) return shape.kind == Shape::Kind::Plane && o.GetComponent<NavFloor>() ? "floorboards" : "";
  // Parts an item model already draws (a chair's back).
  if (parent->GetComponent<Loot>()) return Models::kHidden;
  // A character's model object (the one with the animator) holds the body and its trimmings: the
  // body becomes the whole person, the trimmings are drawn by it.
  if (parent->GetComponent<Animator>() && parent->Parent()) {
    const char* person = PersonLook(*parent->Parent());
    if (*person) return o.name == "Body" ? person : Models::kHidden;
  }
  if (parent->GetComponent<Shelf>() && o.name == "Body") return "shelf";
  if (parent->GetComponent<Counter>()) {
    if (o.name == "Register") return "register";
    if (o.name == "Desk") return "counter";
  }
  if (parent->GetComponent<Conveyour>() && o.name == "Belt") return "conveyor";
  if (const SnowField* field = parent->GetComponent<SnowField>(); field && o.name == "Bed")
    return field->forWood ? "logbed" : field->forGlass ? "sandbed" : "plankbed";
  return "";
}

void InstallLooks() { Models::SetPicker(PickLook); }
