/*
 * Checks the recording form of the haptics and the one shared instance the game reaches through
 * Haptics::Get. Plays and stops go into a record that the tests read back, either directly or
 * through the shared instance after Set has put it in place. That instance outlives a single test,
 * so the fixture resets it after each one.
 */
#include "platform/Haptics.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

class HapticsTest : public ::testing::Test {
 protected:
  // Set(nullptr) brings back a fresh desktop form, so nothing installed or recorded here reaches
  // the next test.
  void TearDown() override { Haptics::Set(nullptr); }
};

TEST_F(HapticsTest, TheDesktopFormRecordsPlaysAndStopsInOrder) {
  DesktopHaptics haptics;
  haptics.Play(HapticPreset::LightImpact);
  haptics.Play(HapticPreset::LightImpact);
  haptics.StopAll();
  haptics.Play(HapticPreset::MediumImpact);
  haptics.StopAll();
  haptics.StopAll();
  ASSERT_EQ(haptics.Played().size(), 3u);
  EXPECT_EQ(haptics.Played()[0].preset, HapticPreset::LightImpact);
  EXPECT_EQ(haptics.Played()[0].stopsBefore, 0);
  EXPECT_EQ(haptics.Played()[1].stopsBefore, 0);
  EXPECT_EQ(haptics.Played()[2].preset, HapticPreset::MediumImpact);
  // Counts the stops since the play before it, so the one between the second and third play lands
  // here. The two after the last play show up only in the total of 3.
  EXPECT_EQ(haptics.Played()[2].stopsBefore, 1);
  EXPECT_EQ(haptics.StopAllCount(), 3);
  haptics.Clear();
  EXPECT_TRUE(haptics.Played().empty());
  EXPECT_EQ(haptics.StopAllCount(), 0);
}

TEST_F(HapticsTest, GetReachesWhatSetInstalled) {
  auto own = std::make_unique<DesktopHaptics>();
  // The pointer is taken before the move, which leaves own empty. Set owns the object from then
  // on, so it is not read after the next Set.
  DesktopHaptics* installed = own.get();
  Haptics::Set(std::move(own));
  Haptics::Get().Play(HapticPreset::Success);
  Haptics::Get().StopAll();
  ASSERT_EQ(installed->Played().size(), 1u);
  EXPECT_EQ(installed->Played()[0].preset, HapticPreset::Success);
  EXPECT_EQ(installed->StopAllCount(), 1);

  // Back to a fresh desktop form, which starts with nothing recorded.
  Haptics::Set(nullptr);
  auto* fresh = dynamic_cast<DesktopHaptics*>(&Haptics::Get());
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(fresh->Played().empty());
}

TEST_F(HapticsTest, EveryPresetHasItsOwnName) {
  const HapticPreset all[] = {HapticPreset::LightImpact, HapticPreset::MediumImpact, HapticPreset::HeavyImpact,
                              HapticPreset::Selection,   HapticPreset::Success,      HapticPreset::Warning,
                              HapticPreset::Failure};
  // A set drops repeats, so two presets sharing a name would make it smaller than the array.
  std::set<std::string> names;
  for (HapticPreset p : all) names.insert(HapticPresetName(p));
  EXPECT_EQ(names.size(), std::size(all));
  EXPECT_STREQ(HapticPresetName(HapticPreset::LightImpact), "LightImpact");
  EXPECT_STREQ(HapticPresetName(HapticPreset::MediumImpact), "MediumImpact");
}

}  // namespace
