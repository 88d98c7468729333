// The animation controller's parameters and the walking time it keeps for the bob.
#include <gtest/gtest.h>

#include <string>

#include "platform/Animator.h"
#include "platform/World.h"

namespace {

TEST(AnimatorTest, EachParameterIsItsOwnAndUnsetOnesReadFalse) {
  World w;
  Animator* a = w.CreateObject("Model")->AddComponent<Animator>();
  // Names close to the walking flag's, in length or letters, are other parameters.
  const char* names[] = {"Is_Move", "Is_Mova", "is_Move", "Is_Move2", "Is_Mov", "", "Is_Carry"};
  for (const char* n : names) EXPECT_FALSE(a->GetBool(n)) << n;
  for (const char* set : names) {
    SCOPED_TRACE(set);
    a->SetBool(set, true);
    for (const char* n : names) EXPECT_EQ(a->GetBool(n), std::string(n) == set) << n;
    a->SetBool(set, false);
    for (const char* n : names) EXPECT_FALSE(a->GetBool(n)) << n;
  }
  // A name given as a view into a longer text is read for its own letters only.
  std::string text = "Is_Move_Fast";
  a->SetBool(std::string_view(text).substr(0, 7), true);
  EXPECT_TRUE(a->GetBool("Is_Move"));
  EXPECT_FALSE(a->GetBool(text));
}

TEST(AnimatorTest, WalkTimeGrowsInTheFramesOfAWalkOnly) {
  World w;
  Animator* a = w.CreateObject("Model")->AddComponent<Animator>();
  w.Tick(0.02f);
  EXPECT_EQ(a->walkTime, 0.0f);
  a->SetBool("Is_Move", true);
  a->SetBool("Is_Carry", false);
  w.Tick(0.02f);
  w.Tick(0.02f);
  EXPECT_FLOAT_EQ(a->walkTime, 0.04f);
  a->SetBool("Is_Move", false);
  a->SetBool("Is_Carry", true);  // another parameter does not make it walk
  w.Tick(0.02f);
  EXPECT_FLOAT_EQ(a->walkTime, 0.04f);
}

}  // namespace
