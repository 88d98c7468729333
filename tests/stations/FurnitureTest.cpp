// The small pieces stations stand on: work areas, upgrade points, swing doors, cost windows.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/Shape.h"
#include "platform/Widgets.h"
#include "stations/Door.h"
#include "stations/Doors.h"
#include "stations/LootWindow.h"
#include "stations/ShopFixture.h"
#include "stations/UpgraderPoint.h"
#include "stations/WorkArea.h"
#include "ui/CanvasManager.h"

namespace {
using namespace shop;

// The collider gives the visitor something to overlap triggers with, and the kinematic body lets a
// test move it by setting its position. At y 0.5 the 0.4 radius spans heights 0.1 to 0.9, inside
// the two-unit-tall trigger boxes used below.
json Visitor(const std::string& name, const std::string& tag, json pos) {
  return {{"name", name},
          {"tag", tag},
          {"position", pos},
          {"components", {{"Rigidbody", {{"isKinematic", true}}}, {"SphereCollider", {{"radius", 0.4f}}}}}};
}

// The trigger covers x and z from -1 to 1 and y from 0 to 2, so a visitor parked at x = 9 is
// outside it until moved.
json Area() {
  return {{"name", "Area"},
          {"position", Vec(0, 0, 0)},
          {"components",
           {{"BoxCollider", {{"isTrigger", true}, {"size", Vec(2, 2, 2)}, {"center", Vec(0, 1, 0)}}},
            {"WorkArea",
             {{"sprite", "Area/Marker"}, {"fxArea", "Area/Fx"}, {"white", Vec(1, 1, 1)}, {"green", Vec(0, 1, 0)}}}}},
          {"children", json::array({{{"name", "Marker"}, {"components", {{"Shape", json::object()}}}}, {{"name", "Fx"}}})}};
}

TEST(WorkAreaTest, OnlyPlayersAndWorkersTakeIt) {
  Shop s(std::vector<json>{Area(), Visitor("Client", "Client", Vec(0, 0.5f, 0)), Visitor("Worker", "Worker", Vec(9, 0.5f, 0))});
  auto* area = s.Get<WorkArea>("Area");
  Shape* marker = area->sprite.Get();
  s.Run(0.5f);
  EXPECT_FALSE(area->IsInside());  // a client walking over it changes nothing
  EXPECT_TRUE(area->fxArea->ActiveSelf());
  s.PlayerTo(&area->GetObject());
  // Long enough for the marker's growth to 1.3 to finish, since the scale is checked to within
  // 1e-4.
  s.Run(0.3f);
  EXPECT_TRUE(area->IsInside());
  EXPECT_EQ(marker->color, Color(0, 1, 0));
  EXPECT_NEAR(marker->GetObject().LocalScale().x, 1.3f, 1e-4);
  EXPECT_FALSE(area->fxArea->ActiveSelf());
  // Two occupants: the first to leave clears the flag, and the stay of the other, reported after
  // the exit in the same step, sets it again.
  s.w.FindPath("Worker")->SetLocalPosition({0, 0.5f, 0});
  s.Frames(2);
  s.PlayerAt({10, 0, 10});
  s.Frames();
  EXPECT_TRUE(area->IsInside());
  EXPECT_EQ(marker->color, Color(0, 1, 0));
  // With the last occupant gone no stay report follows the exit, so this time the cleared flag
  // remains clear.
  s.w.FindPath("Worker")->SetLocalPosition({9, 0.5f, 0});
  s.Run(0.3f);
  EXPECT_FALSE(area->IsInside());
  EXPECT_NEAR(marker->GetObject().LocalScale().x, 1.0f, 1e-4);
  EXPECT_TRUE(area->fxArea->ActiveSelf());
}

TEST(UpgraderPointTest, StandingInItOpensTheUpgradeWindow) {
  json canvas = {{"name", "Canvas"},
                 {"components", {{"CanvasManager", {{"stateWindows", json::array({"Canvas/Main", "Canvas/Game", "Canvas/Upgrade", "Canvas/AD", "Canvas/Map", "Canvas/Cheats"})}}}}},
                 {"children", json::array()}};
  // The names must match the last parts of the stateWindows paths, and each also picks its
  // component: "Map" becomes a child named Map carrying WindowStateMap.
  for (const char* w : {"Main", "Game", "Upgrade", "AD", "Map", "Cheats"}) {
    std::string type = std::string("WindowState") + w;
    canvas["children"].push_back({{"name", w}, {"components", {{type, json::object()}}}});
  }
  json room = {{"name", "Room"},
               {"position", Vec(0, 0, 0)},
               {"components",
                {{"BoxCollider", {{"isTrigger", true}, {"size", Vec(2, 2, 2)}, {"center", Vec(0, 1, 0)}}},
                 {"UpgraderPoint", {{"forPlayer", false}}}}}};
  Shop s(std::vector<json>{canvas, room});
  CanvasManager* cm = CanvasManager::Instance();
  cm->Initialize();
  s.PlayerTo(s.w.FindPath("Room"));
  s.Frames(2);
  EXPECT_EQ(cm->currentState, UIState::Upgrade);
  EXPECT_TRUE(s.w.FindPath("Canvas/Upgrade")->ActiveSelf());
  EXPECT_TRUE(s.player->busy);
  // Stepping out has to undo both effects of entering: the window gives way to the Game state, and
  // the player is no longer busy.
  s.PlayerAt({10, 0, 10});
  s.Frames(2);
  EXPECT_EQ(cm->currentState, UIState::Game);
  EXPECT_FALSE(s.w.FindPath("Canvas/Upgrade")->ActiveSelf());
  EXPECT_FALSE(s.player->busy);
}

TEST(DoorsTest, CharactersSwingTheLeafWhichShutsASecondLater) {
  struct Case {
    const char* tag;
    bool opens;
  };
  // Item is the counterexample: it has the same body and collider as the others, so only its tag
  // can keep the leaf shut.
  for (const Case& k : {Case{"Client", true}, Case{"Worker", true}, Case{"Player", true}, Case{"Item", false}}) {
    json doorway = {{"name", "Doorway"},
                    {"position", Vec(0, 0, 0)},
                    {"components",
                     {{"BoxCollider", {{"isTrigger", true}, {"size", Vec(2, 2, 1)}, {"center", Vec(0, 1, 0)}}},
                      {"Doors", {{"doors", "Doorway/Leaf"}, {"openOut", false}}}}},
                    {"children", json::array({{{"name", "Leaf"}, {"components", {{"Door", json::object()}}}}})}};
    // A new shop for each tag starts with a shut leaf, so no swing or closing delay carries over
    // from the previous case.
    Shop s(std::vector<json>{doorway, Visitor("Visitor", k.tag, Vec(0, 0.5f, 0))});
    auto* leaf = s.Get<Door>("Doorway/Leaf");
    s.Frames(2);
    EXPECT_EQ(leaf->opened, k.opens) << k.tag;
    if (!k.opens) continue;
    s.w.FindPath("Visitor")->SetLocalPosition({5, 0.5f, 5});
    // The wait starts once the visitor is out of the doorway. 0.6 s is enough to complete the
    // swing but too short for the leaf to begin closing.
    s.Run(0.6f);
    Vector3 swung = leaf->GetObject().LocalRotation() * Vector3::Forward();
    // Forward is (0, 0, 1), so a quarter turn puts it at x = 1 or x = -1; the absolute value
    // accepts either side.
    EXPECT_NEAR(std::fabs(swung.x), 1, 1e-3) << k.tag;  // a quarter turn about the vertical
    // This makes 1.6 s since the visitor left, which covers both the one-second delay and the
    // swing back.
    s.Run(1.0f);
    EXPECT_FALSE(leaf->opened) << k.tag;
    Vector3 shut = leaf->GetObject().LocalRotation() * Vector3::Forward();
    EXPECT_NEAR(shut.z, 1, 1e-3) << k.tag;
  }
}

// A cost window with a label and a bar but no icon; the last test relies on that gap.
struct Window : Shop {
  LootWindow* lw;
  Window()
      : Shop(std::vector<json>{{{"name", "Cost"},
               {"components", {{"LootWindow", {{"invvis", "Cost/Label"}, {"filler", "Cost/Bar"}}}}},
               {"children", json::array({{{"name", "Label"}, {"components", {{"Text", json::object()}}}},
                                         {{"name", "Bar"}, {"components", {{"Image", {{"fillMethod", "horizontal"}}}}}}})}}}) {
    lw = Get<LootWindow>("Cost");
  }
};

TEST(LootWindowTest, TheBarGrowsToItsTargetAndNeverPastIt) {
  struct Case {
    int due, price;
    float fill;
    bool opened;
    int steps;  // physics steps to watch
  };
  // The expected fill is the paid share, 1 - due / price: 50 of 100 gives 0.5. With 1 due of
  // 100000000 the bar is full within tolerance, yet the window must stay closed because something
  // is still owed. A price of 0 with nothing due counts as fully paid, although the share would
  // divide by zero.
  for (const Case& k : {Case{100, 100, 0, false, 20}, Case{50, 100, 0.5f, false, 40}, Case{1, 100000000, 1, false, 60},
                        Case{0, 100, 1, true, 34}, Case{0, 0, 1, true, 34}}) {
    Window w;
    w.lw->RefreshVisual(k.due, k.price);
    EXPECT_EQ(w.lw->invvis->text, std::to_string(k.due));
    float last = 0;
    for (int i = 0; i < k.steps; ++i) {
      w.Frames();
      // Checked after each step, not just at the end, so an overshoot that is later corrected, or
      // a bar that slips back, also fails. The small margin allows for float rounding.
      EXPECT_LE(w.lw->currentFill, w.lw->targetFill + 1e-6f);
      EXPECT_GE(w.lw->currentFill, last);
      last = w.lw->currentFill;
    }
    EXPECT_NEAR(w.lw->currentFill, k.fill, 1e-5) << k.due << "/" << k.price;
    EXPECT_NEAR(w.lw->filler->fillAmount, k.fill, 1e-5) << k.due << "/" << k.price;
    EXPECT_EQ(w.lw->opened, k.opened) << k.due << "/" << k.price;
  }
}

TEST(LootWindowTest, AFullyPaidWindowOpensOnItsThirtyFourthStep) {
  Window w;
  w.lw->RefreshVisual(0, 100);
  // Stopping one step short pins the moment exactly: still closed after 33 steps, open after one
  // more.
  w.Frames(33);
  EXPECT_FALSE(w.lw->opened);
  w.Frames();
  EXPECT_TRUE(w.lw->opened);
  // On a window that has already opened, this call must bring the full bar back to zero.
  w.lw->SetFiller();
  EXPECT_EQ(w.lw->currentFill, 0);
  // A new cost starts with nothing paid, so the target is 0 as well as the current fill.
  w.lw->SetCost(40);
  EXPECT_EQ(w.lw->mycost, 40);
  EXPECT_EQ(w.lw->targetFill, 0);
  w.lw->SetIcon("plank");
  EXPECT_EQ(w.lw->icon.Get(), nullptr);  // no icon in this window: nothing to show it on
}

}  // namespace
