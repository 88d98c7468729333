// What the things of level 1 look like in the window: each shape's model, as the picker decides
// it from the components around the shape.
#include "app/Looks.h"

#include <gtest/gtest.h>

#include <map>

#include "GameHarness.h"
#include "platform/window/Models.h"
#include "characters/Loot.h"
#include "characters/LootType.h"
#include "core/GameManager.h"
#include "platform/Shape.h"
#include "platform/World.h"

namespace {

std::string LookOf(World& w, const std::string& path) {
  Object* o = w.FindPath(path);
  if (!o) return "<missing " + path + ">";
  Shape* s = o->GetComponent<Shape>();
  return s ? PickLook(*o, *s) : "<no shape>";
}

TEST(LooksTest, Level1sThingsLookWhatTheyAre) {
  GameRun run;
  ASSERT_TRUE(run.Start(FirstShopBought()));
  for (int i = 0; i < 200 && !run.world().Find("Player"); ++i) run.Run(0.02);
  run.Run(30);  // clients have come in
  World& w = run.world();
  EXPECT_EQ(LookOf(w, "Player/Model/Body"), "player");
  EXPECT_EQ(LookOf(w, "Player/Model/Cap"), Models::kHidden);  // the player model draws its cap
  EXPECT_EQ(LookOf(w, "Floor"), "floorboards");
  EXPECT_EQ(LookOf(w, "ChairShelf/Body"), "shelf");
  EXPECT_EQ(LookOf(w, "Counter/Register"), "register");
  EXPECT_EQ(LookOf(w, "Counter/Desk"), "counter");
  EXPECT_EQ(LookOf(w, "PlankConveyor/Belt"), "conveyor");
  EXPECT_EQ(LookOf(w, "PlankField/Bed"), "plankbed");
  EXPECT_EQ(LookOf(w, "WoodField/Bed"), "logbed");
  EXPECT_EQ(LookOf(w, "GlassField/Bed"), "sandbed");
  EXPECT_EQ(LookOf(w, "Trash/Bin"), "");  // the plain shape is all it needs

  // Goods by their kind: one of each item template, as the game makes them.
  const std::map<LootType, std::string> wanted = {{LootType::Money, "note"}, {LootType::Wood, "log"},
                                                  {LootType::Plank, "plank"}, {LootType::Glass, "glass"},
                                                  {LootType::Chair, "chair"}, {LootType::Sit, "stool"},
                                                  {LootType::Vase, "vase"}};
  for (const auto& [kind, look] : wanted) {
    const Template* t = GameManager::Instance()->ResourcesCurr[static_cast<size_t>(kind)];
    ASSERT_NE(t, nullptr);
    Object* item = w.Instantiate(*t, nullptr, {0, 0, 0}, Quaternion::Identity());
    ASSERT_NE(item, nullptr);
    Shape* s = item->GetComponent<Shape>();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(PickLook(*item, *s), look);
    for (Object* part : item->Children())
      if (Shape* ps = part->GetComponent<Shape>()) EXPECT_EQ(PickLook(*part, *ps), Models::kHidden);  // drawn by the model
  }

  // Every client that walked in, wherever they are now.
  std::map<std::string, int> people;
  w.ForEachObject([&](Object* o) {
    Shape* s = o->GetComponent<Shape>();
    if (!s) return;
    std::string look = PickLook(*o, *s);
    if (look == "client" || look == "worker") ++people[look];
    if (o->Parent() && o->Parent()->Parent() && o->Parent()->Parent()->tag == "Client" && o->name == "Head")
      EXPECT_EQ(look, Models::kHidden);
  });
  EXPECT_GT(people["client"], 0);
  for (const char* model : {"player", "client", "worker", "chair", "stool", "vase", "log", "plank", "glass", "note",
                            "shelf", "register", "counter", "conveyor", "floorboards", "logbed", "plankbed", "sandbed"})
    EXPECT_GE(Models::Find(model), 0) << model;
}

}  // namespace
