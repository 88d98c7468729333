// The trigger relay of stations and the haptics manager.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ColliderTrigger.h"
#include "core/HapticManager.h"
#include "platform/Physics.h"
#include "platform/Prefs.h"
#include "platform/Widgets.h"
#include "platform/World.h"

namespace {

// Builds a body the trigger can notice. It is kinematic, so it stays where a test puts it until
// the test sets a new position. An empty tag stays empty on the body; just the object's name falls
// back to Thing.
Object* Character(World& w, const std::string& tag, Vector3 at) {
  Object* o = w.CreateObject(tag.empty() ? "Thing" : tag);
  o->tag = tag;
  o->SetLocalPosition(at);
  o->AddComponent<Rigidbody>()->isKinematic = true;
  o->AddComponent<SphereCollider>()->SetRadius(0.4f);
  return o;
}

// A volume two units wide around the origin, with a log of what its trigger passes on. A body at x
// = 5 is well outside: its sphere reaches in to 4.6, and the box ends at 1.
struct Relay {
  World w;
  Object* volume;
  ColliderTrigger* trigger;
  Object* marker;
  std::vector<std::string> seen;
  Relay() {
    volume = w.CreateObject("Volume");
    auto* box = volume->AddComponent<BoxCollider>();
    box->SetTrigger(true);
    box->SetSize({2, 2, 2});
    marker = w.CreateObject("Marker", volume);
    trigger = volume->AddComponent<ColliderTrigger>();
    trigger->areaVisual.Set(marker);
  }
  // Logs one line per call, such as "a enter Player", so a test can compare content and order. The
  // handlers hold a pointer to this Relay, so it must not be copied or moved after Listen.
  void Listen(const std::string& who) {
    trigger->ColliderEnter.Subscribe([this, who](Collider* c) { seen.push_back(who + " enter " + c->GetObject().tag); });
    trigger->ColliderStay.Subscribe([this, who](Collider* c) { seen.push_back(who + " stay " + c->GetObject().tag); });
    trigger->ColliderExit.Subscribe([this, who](Collider* c) { seen.push_back(who + " exit " + c->GetObject().tag); });
  }
};

TEST(RelayTest, CharactersAreRelayedToEverySubscriberEveryStep) {
  Relay r;
  r.Listen("a");
  r.Listen("b");
  Object* player = Character(r.w, "Player", {5, 0, 0});
  r.w.Tick(0.02f);
  EXPECT_TRUE(r.seen.empty());
  player->SetLocalPosition({0, 0, 0});
  // The step that finds the body inside gives an enter and no stay; stays begin one step later.
  r.w.Tick(0.02f);
  EXPECT_EQ(r.seen, (std::vector<std::string>{"a enter Player", "b enter Player"}));
  r.seen.clear();
  r.w.Tick(0.02f);
  EXPECT_EQ(r.seen, (std::vector<std::string>{"a stay Player", "b stay Player"}));
  r.seen.clear();
  r.w.Tick(0.04f);  // two steps, two stays for each subscriber
  EXPECT_EQ(r.seen.size(), 4u);
  r.seen.clear();
  player->SetLocalPosition({5, 0, 0});
  r.w.Tick(0.02f);
  EXPECT_EQ(r.seen, (std::vector<std::string>{"a exit Player", "b exit Player"}));
}

TEST(RelayTest, OnlyTheThreeCharacterTagsCount) {
  Relay r;
  r.Listen("a");
  // Tags are compared exactly, so the lower-case "player" is refused like the untagged body.
  for (const char* tag : {"", "Item", "RingTag", "player"}) Character(r.w, tag, {0, 0, 0});
  for (int i = 0; i < 20; ++i) r.w.Tick(0.02f);
  EXPECT_TRUE(r.seen.empty());
  EXPECT_EQ(r.marker->LocalScale(), Vector3::One());
  Character(r.w, "Worker", {0, 0, 0});
  Character(r.w, "Client", {0.5f, 0, 0});
  r.w.Tick(0.02f);
  r.seen.clear();
  r.w.Tick(0.02f);
  // Both characters stand in the volume: two stays in the step.
  EXPECT_EQ(std::count(r.seen.begin(), r.seen.end(), "a stay Worker"), 1);
  EXPECT_EQ(std::count(r.seen.begin(), r.seen.end(), "a stay Client"), 1);
}

// The size follows the latest event, not the number of bodies inside. A second entry leaves it at
// 1.3 rather than 1.3 * 1.3 = 1.69. Fifteen ticks of 0.02 s give each change 0.3 s to finish.
TEST(RelayTest, TheMarkerGrowsOnEveryEntryAndShrinksOnEveryExit) {
  Relay r;  // no subscribers at all
  Object* a = Character(r.w, "Player", {0, 0, 0});
  for (int i = 0; i < 15; ++i) r.w.Tick(0.02f);
  EXPECT_NEAR(r.marker->LocalScale().x, 1.3f, 1e-4);
  Object* b = Character(r.w, "Worker", {0, 0, 0});
  (void)b;
  for (int i = 0; i < 15; ++i) r.w.Tick(0.02f);
  EXPECT_NEAR(r.marker->LocalScale().x, 1.3f, 1e-4);
  a->SetLocalPosition({5, 0, 0});  // one leaves while the other stays: it shrinks all the same
  for (int i = 0; i < 15; ++i) r.w.Tick(0.02f);
  EXPECT_NEAR(r.marker->LocalScale().x, 1.0f, 1e-4);
}

TEST(HapticManagerTest, EachLandingPlaysAndTheFirstToFinishStopsAll) {
  World w;
  auto* fake = new DesktopHaptics();
  // Haptics takes ownership; the raw pointer is kept to read the counts and must not be used after
  // Set(nullptr) below.
  Haptics::Set(std::unique_ptr<IHaptics>(fake));
  auto* hm = w.CreateObject("Haptics")->AddComponent<HapticManager>();
  EXPECT_EQ(HapticManager::Instance(), hm);
  hm->Vibrate(0.1f, HapticPreset::LightImpact);
  EXPECT_TRUE(hm->isVibrating);
  w.Tick(0.05f);
  // This one starts at 0.05 s and ends at 0.15 s, so the stop at 0.1 s comes while it still has
  // half its time to run.
  hm->Vibrate(0.1f, HapticPreset::LightImpact);
  EXPECT_EQ(fake->Played().size(), 2u);
  EXPECT_EQ(fake->StopAllCount(), 0);
  w.Tick(0.05f);
  EXPECT_EQ(fake->StopAllCount(), 1);  // 0.1 s after the first
  w.Tick(0.05f);
  EXPECT_EQ(fake->StopAllCount(), 2);
  EXPECT_FALSE(hm->isVibrating);
  Haptics::Set(nullptr);
}

TEST(HapticManagerTest, ASecondManagerRemovesItself) {
  World w;
  auto* first = w.CreateObject("A")->AddComponent<HapticManager>();
  Object* second = w.CreateObject("B");
  second->AddComponent<HapticManager>();
  w.Tick(0.02f);
  EXPECT_EQ(HapticManager::Instance(), first);
  // The whole object goes, not just its second manager.
  EXPECT_EQ(w.Find("B"), nullptr);
}

TEST(HapticManagerTest, TheSwitchStoresTheSettingAndShowsItOnTheButton) {
  World w;
  Prefs::DeleteAll();
  Object* img = w.CreateObject("HapButton");
  auto* image = img->AddComponent<Image>();
  auto* hm = w.CreateObject("Haptics")->AddComponent<HapticManager>();
  hm->ButtonHapImg.Set(image);
  // An alpha of 0.5 is neither the on nor the off value, so both checks below prove a write. The
  // other three channels must come through unchanged.
  image->color = {0.2f, 0.4f, 0.6f, 0.5f};
  EXPECT_FALSE(hm->_hapticsOn());
  hm->SwitchHaptics();
  EXPECT_EQ(Prefs::GetInt("VIBRO"), 1);
  EXPECT_TRUE(hm->_hapticsOn());
  EXPECT_EQ(image->color, Color(0.2f, 0.4f, 0.6f, 1.0f));
  hm->SwitchHaptics();
  EXPECT_EQ(Prefs::GetInt("VIBRO"), 0);
  EXPECT_EQ(image->color, Color(0.2f, 0.4f, 0.6f, 0.0f));
}

}  // namespace
