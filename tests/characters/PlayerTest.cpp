// The player: steering with the joystick, its stacks and modes, what it keeps between runs.
#include <gtest/gtest.h>

#include <fstream>

#include "GameHarness.h"
#include "characters/Loot.h"
#include "characters/Packs.h"
#include "characters/Player.h"
#include "core/CameraManager.h"
#include "core/GameManager.h"
#include "platform/Animator.h"
#include "platform/CameraRig.h"
#include "platform/Input.h"
#include "platform/Physics.h"
#include "platform/Prefs.h"
#include "platform/Widgets.h"

namespace {

// Starts a game with the given arguments and plays 2.5 seconds of it, enough for the managers and
// the player to come up, before the test body begins. If the start fails, nothing is played, which
// is why some tests first assert that player() is not null.
struct Play : GameRun {
  explicit Play(std::vector<std::string> args = {}) {
    if (Start(args)) Run(2.5);
  }
  Player* player() { return GameManager::Instance()->player.Get(); }
  // The stick stays where it is put until the next Stick or Release, and the player notices the
  // change only once Run has played some frames.
  void Stick(float x, float y) {
    world().Input().stick = {x, y};
    world().Input().held = true;
  }
  void Release() {
    world().Input().stick = {};
    world().Input().held = false;
  }
  // Only the ground plane counts, so falling or settling onto the floor does not show up as
  // walking speed.
  float Speed() {
    Vector3 v = player()->rb->velocity;
    return std::sqrt(v.x * v.x + v.z * v.z);
  }
};

TEST(PlayerTest, TheStickSetsDirectionNotSpeed) {
  Play p;
  Player* pl = p.player();
  ASSERT_NE(pl, nullptr);
  Vector3 start = pl->GetObject().Position();
  p.Stick(0.5f, 0);  // halfway to the right: full speed all the same
  p.Run(1.0);
  EXPECT_NEAR(p.Speed(), pl->speed, 0.05f);
  Vector3 moved = pl->GetObject().Position() - start;
  // One second at full speed covers about one times speed; the bound is 0.8 * 0.9 = 0.72 of that,
  // leaving room for the late first frame. A half-pushed stick that halved the speed would cover
  // about 0.5 and fail.
  EXPECT_GT(moved.x, 0.8f * pl->speed * 0.9f);
  EXPECT_NEAR(moved.z, 0, 0.05f);
  EXPECT_TRUE(pl->isMoving);
  EXPECT_TRUE(pl->characterAnimator->GetBool("Is_Move"));
  p.Release();
  p.Run(0.1);
  EXPECT_FLOAT_EQ(p.Speed(), 0);
  EXPECT_FALSE(pl->characterAnimator->GetBool("Is_Move"));
}

// The stick is read along the ground axes of the camera's view, and they follow the camera
// when it turns (as it does while it blends to another view).
TEST(PlayerTest, TheStickFollowsTheViewWhenTheCameraTurns) {
  Play p;
  Player* pl = p.player();
  ASSERT_NE(pl, nullptr);
  Object* eye = p.world().CreateObject("Eye");
  pl->_camera.Set(eye->AddComponent<Camera>());
  // The expected length of moveV is built from the current factors, so the test holds whatever
  // speed the level gives the player.
  float s = pl->speed * Player::extraSpeed * Player::speedBoost;
  // 37.5 comes twice in a row, so the axes must be right both after a turn and when the view has
  // not moved since the last check.
  for (float yaw : {0.0f, 90.0f, 37.5f, 37.5f, -120.0f, 0.0f}) {
    eye->SetRotation(Quaternion::Euler(40, yaw, 0));
    Vector3 right = eye->Right();
    // The camera looks down by 40 degrees, so its axes are flattened onto the ground before they
    // are compared. At yaw 0 the right axis is (1, 0, 0), and its cross product with up gives (0,
    // 0, 1), the way into the picture.
    Vector3 flatRight = Vector3{right.x, 0, right.z}.Normalized();
    Vector3 forward = Cross(flatRight, Vector3::Up());
    p.Stick(1, 0);
    p.Run(0.1);  // the stick reaches the player a frame later
    EXPECT_LT(Distance(pl->moveV, flatRight * s), 1e-4f) << yaw;
    // Going by its value, _camForward holds the flattened right axis negated, not the direction
    // the camera looks in.
    EXPECT_LT(Distance(pl->_camForward, Vector3{-right.x, 0, -right.z}), 1e-6f) << yaw;
    p.Stick(0, -1);
    p.Run(0.1);
    EXPECT_LT(Distance(pl->moveV, forward * -s), 1e-4f) << yaw;
  }
}

TEST(PlayerTest, TheDeadZone) {
  struct Case {
    float x, y;
    bool walks;
  };
  // Each axis is measured alone: (0.08, 0.09) has a length of about 0.12 and still does not walk,
  // while 0.11 on one axis does. Exactly 0.1 is still inside the zone, and the sign does not
  // matter.
  for (const Case& c : {Case{0.08f, 0.09f, false}, Case{0.11f, 0, true}, Case{0, -0.11f, true}, Case{0.1f, 0.1f, false}}) {
    Play p;
    p.Stick(c.x, c.y);
    p.Run(0.5);
    EXPECT_EQ(p.player()->isMoving, c.walks) << c.x << "," << c.y;
  }
}

TEST(PlayerTest, SpeedIsTheProductOfItsFactors) {
  Play p;
  Player* pl = p.player();
  pl->speed = 3;
  Player::extraSpeed = 1.2f;
  Player::speedBoost = 2;
  p.Stick(0, 1);
  p.Run(1.0);
  // 3 * 1.2 * 2 = 7.2, seen both in the body's velocity and in the vector the player asks for.
  EXPECT_NEAR(p.Speed(), 7.2f, 0.05f);
  EXPECT_NEAR(pl->moveV.Length(), 7.2f, 1e-3);
}

TEST(PlayerTest, TheCashLabelCountsUpThenGoes) {
  Play p;
  Player* pl = p.player();
  pl->CashIndicator(5);
  p.Run(0.3);
  // The second amount arrives while the label is still up, so it is added: 5 + 7 = 12. It also
  // restarts the label's time, which runs out between 0.9 and 1.5 seconds later. By then ci is
  // back to 0, so the next 3 shows as 3 and not 15.
  pl->CashIndicator(7);
  EXPECT_EQ(pl->cashIncome->text, "12$");
  p.Run(0.9);
  EXPECT_TRUE(pl->cashIncome->GetObject().ActiveSelf());
  p.Run(0.6);
  EXPECT_FALSE(pl->cashIncome->GetObject().ActiveSelf());
  EXPECT_EQ(pl->ci, 0);
  pl->CashIndicator(3);
  EXPECT_EQ(pl->cashIncome->text, "3$");
}

TEST(PlayerTest, CapacityUpgradesAndTheModes) {
  Play p;
  Player* pl = p.player();
  pl->inventory->max = 10;
  pl->iceBalls->max = 20;
  pl->ChangeCapacity(1);
  EXPECT_EQ(pl->inventory->max, 11);
  EXPECT_EQ(pl->iceBalls->max, 22);
  // Carrying finished goods switches to carrying; entering tool mode throws them away and
  // switches to the work view.
  Object* chair = p.world().Instantiate(*GameManager::Instance()->ResourcesCurr[4], pl->inventory->Anchor());
  (void)chair;
  // The tally is kept apart from the objects under the anchor, so an item put there by hand needs
  // its count set too, under the same index 4 as its template.
  pl->inventory->countTypeFill[4] = 1;
  p.Run(0.1);
  EXPECT_TRUE(pl->b);
  EXPECT_EQ(pl->characterAnimator->AnimationSet(), "itemMove");
  pl->CombatMode();
  EXPECT_TRUE(pl->work);
  EXPECT_TRUE(CameraManager::Instance()->InWorkView());
  p.Run(0.1);
  EXPECT_EQ(pl->inventory->Anchor()->ChildCount(), 0);
  pl->PeacefullMode();
  EXPECT_FALSE(CameraManager::Instance()->InWorkView());
}

TEST(PlayerTest, SpeedAndCapacitiesAreKeptForTheNextRun) {
  Play p;
  Player* pl = p.player();
  Player::extraSpeed = 1.3f;
  pl->inventory->max = 9;
  pl->iceBalls->max = 17;
  pl->Save();
  // Restart ends the run that pl belongs to, so from here on the player is fetched anew through
  // p.player().
  ASSERT_TRUE(p.Restart());
  p.Run(2.5);
  EXPECT_FLOAT_EQ(Player::extraSpeed, 1.3f);
  EXPECT_EQ(p.player()->inventory->max, 9);
  EXPECT_EQ(p.player()->iceBalls->max, 17);
  EXPECT_EQ(Prefs::GetInt("P_shovel"), 0);
}

TEST(PlayerTest, AStoredToolPastTheLastOneIsClamped) {
  Play p({"--pref", "P_Speed=float:1", "--pref", "P_shovel=int:7"});
  Player* pl = p.player();
  int tools = pl->peelerPoint->ChildCount();
  // With three tools a stored 7 becomes 2, the last index; with no tools at all it becomes 0
  // rather than -1.
  EXPECT_EQ(pl->peelerId, std::max(0, tools - 1));
}

// A script walks the player over items lying free in level 1, then into the bin.
TEST(PlayerTest, AScriptedWalkPicksUpAndThrowsAway) {
  TempDir tmp;
  TempDir levels;
  WriteLevelsWith(levels.path, "tests/characters/FreeItems.json");
  std::string script = tmp / "walk.jsonl";
  std::ofstream(script) << "{\"at\": 2.5, \"goto\": \"FreeWood1\"}\n"
                           "{\"at\": 5.0, \"goto\": \"FreeGlass1\"}\n"
                           "{\"at\": 7.0, \"goto\": \"FreeChair1\"}\n"
                           "{\"at\": 10.0, \"goto\": \"FreeVase1\"}\n"
                           "{\"at\": 13.0, \"goto\": \"Trash\"}\n"
                           "{\"at\": 20.0, \"stick\": null}\n";
  Play p({"--levels", levels.path, "--script", script});
  // With the 2.5 seconds of the constructor this reaches 20.0, the moment the script lets go of
  // the stick.
  p.Run(17.5);  // everything has been picked up and the hands emptied into the bin
  Player* pl = p.player();
  // Counts the objects really lying in a stack by their kind, so that they can be compared with
  // the stack's own tally in countTypeFill.
  auto kinds = [](Packs* s) {
    std::array<int, kLootTypes> n{};
    for (Object* c : s->Anchor()->Children()) ++n[static_cast<size_t>(c->GetComponent<Loot>()->myLootType)];
    return n;
  };
  std::array<int, kLootTypes> back = kinds(pl->iceBalls.Get());
  // Raw goods went onto the back, finished goods into the hands and from there into the bin.
  EXPECT_GE(back[1] + back[2] + back[3], 2);
  EXPECT_EQ(back[4] + back[5] + back[6], 0);
  for (int k = 0; k < kLootTypes; ++k) EXPECT_EQ(pl->iceBalls->countTypeFill[static_cast<size_t>(k)], back[static_cast<size_t>(k)]);
  EXPECT_EQ(pl->inventory->CountFill(), 0);
  EXPECT_EQ(p.world().FindPath("FreeItems/FreeWood1"), nullptr);
  EXPECT_EQ(p.world().FindPath("FreeItems/FreeGlass1"), nullptr);
  EXPECT_EQ(p.world().FindPath("FreeItems/FreeChair1"), nullptr);
  EXPECT_EQ(p.world().FindPath("FreeItems/FreeVase1"), nullptr);
  p.Run(10.0);  // past the 25-second save
  for (int k = 0; k < kLootTypes; ++k) {
    // Keys are the level number, the stack's name and the kind, as in "1PlayerBack2". The default
    // of -1 makes a key that was never written fail instead of passing as an empty 0.
    EXPECT_EQ(Prefs::GetInt("1PlayerBack" + std::to_string(k), -1), back[static_cast<size_t>(k)]) << k;
    EXPECT_EQ(Prefs::GetInt("1PlayerHand" + std::to_string(k), -1), 0) << k;
  }
  ASSERT_TRUE(p.Restart());
  p.Run(2.5);
  EXPECT_EQ(kinds(p.player()->iceBalls.Get()), back);
}

}  // namespace
