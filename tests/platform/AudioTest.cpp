// The game's sounds: every effect is made at start-up and is audible but never clips; headless
// they are only counted, and the mute switch holds.
#include "platform/Audio.h"

#include <gtest/gtest.h>

namespace {

TEST(AudioTest, EveryEffectIsShortAudibleAndNeverClips) {
  for (int i = 0; i < static_cast<int>(Audio::Effect::kCount); ++i) {
    auto e = static_cast<Audio::Effect>(i);
    SCOPED_TRACE(Audio::EffectName(e));
    int n = Audio::SampleCount(e);
    EXPECT_GT(n, 44100 / 50);   // longer than a click
    EXPECT_LT(n, 44100);        // shorter than a second: feedback, not music
    EXPECT_GT(Audio::PeakLevel(e), 0.05f);
    EXPECT_LE(Audio::PeakLevel(e), 1.0f);
  }
}

TEST(AudioTest, WithoutADevicePlayingOnlyCountsAndMutingHolds) {
  ASSERT_FALSE(Audio::IsOpen());
  Audio::ResetCounts();
  Audio::SetMuted(false);
  Audio::Play(Audio::Effect::Cash);
  Audio::Play(Audio::Effect::Cash);
  Audio::SetMuted(true);
  EXPECT_TRUE(Audio::Muted());
  Audio::Play(Audio::Effect::Build);
  EXPECT_EQ(Audio::PlayedCount(Audio::Effect::Cash), 2);
  EXPECT_EQ(Audio::PlayedCount(Audio::Effect::Build), 1);  // asked for, though nobody hears it
  EXPECT_EQ(Audio::PlayedCount(Audio::Effect::Pickup), 0);
  Audio::SetMuted(false);
  Audio::ResetCounts();
}

}  // namespace
