// The item icons painted at start-up: every kind has one, it shows something, and no two look
// alike.
#include "platform/window/Icons.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(IconsTest, EveryItemKindHasAPictureOfItsOwn) {
  std::set<std::vector<uint8_t>> seen;
  for (const char* name : {"money", "wood", "plank", "glass", "chair", "sit", "vase", "coin"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Icons::Has(name));
    Icons::Picture p = Icons::Paint(name, 64);
    ASSERT_EQ(p.size, 64);
    ASSERT_EQ(p.rgba.size(), 64u * 64u * 4u);
    size_t solid = 0, clear = 0;
    for (size_t i = 3; i < p.rgba.size(); i += 4) {
      if (p.rgba[i] == 255) ++solid;
      if (p.rgba[i] == 0) ++clear;
    }
    // A shape with room round it: neither an empty square nor a filled one.
    EXPECT_GT(solid, 64u * 64u / 10);
    EXPECT_GT(clear, 64u * 64u / 10);
    EXPECT_TRUE(seen.insert(p.rgba).second);
  }
}

TEST(IconsTest, AnUnknownNameHasNoIcon) {
  EXPECT_FALSE(Icons::Has("anvil"));
  EXPECT_FALSE(Icons::Has(""));
  EXPECT_EQ(Icons::Paint("anvil").size, 0);
}

}  // namespace
