// The screenshot writer: standard checksums, pictures that read back pixel for pixel (also when
// the pixels need many stored blocks, or one row is longer than a block), and clear failures.
#include "platform/window/Png.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/PngReader.h"
#include "platform/TempDir.h"

namespace {

// Views the string's own storage as bytes without copying, so the pointer is good only while that
// string lives and stays unmodified.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(PngTest, ChecksumsMatchTheirPublishedValues) {
  struct Case {
    std::string input;
    uint32_t crc, adler;
  };
  // Empty input must give back each checksum's starting value: 0 for CRC-32, and 1 for Adler-32,
  // whose first sum starts at 1 and second at 0.
  const Case cases[] = {
      {"", 0x00000000u, 0x00000001u},
      {"123456789", 0xCBF43926u, 0x091E01DEu},
      {"Wikipedia", 0xADAAC02Eu, 0x11E60398u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u, 0x5BDC0FDAu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Png::Crc32(Bytes(c.input), c.input.size()), c.crc);
    EXPECT_EQ(Png::Adler32(Bytes(c.input), c.input.size()), c.adler);
  }
}

TEST(PngTest, ChecksumsCarryOnAcrossPiecesAndLongRuns) {
  // Long runs of 0xFF are where a missing modulo overflows the Adler sums.
  std::vector<uint8_t> data(200000, 0xFF);
  // Every seventh byte takes the low eight bits of its index (index 259 gives 3), so the data is
  // not one repeated value. Enough 0xFF remains that the second Adler sum, left unreduced, would
  // run into the trillions, far past 32 bits.
  for (size_t i = 0; i < data.size(); i += 7) data[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(Png::Adler32(data.data(), data.size()), png_reader::SlowAdler32(data));
  std::string asText(data.begin(), data.end());
  EXPECT_EQ(Png::Crc32(data.data(), data.size()), png_reader::SlowCrc32(asText));

  size_t half = data.size() / 2;
  // The third argument is the checksum of the bytes before, so the first half's result seeds the
  // second half and the pair must equal one pass over the whole.
  uint32_t crc = Png::Crc32(data.data() + half, data.size() - half, Png::Crc32(data.data(), half));
  uint32_t adler = Png::Adler32(data.data() + half, data.size() - half, Png::Adler32(data.data(), half));
  EXPECT_EQ(crc, Png::Crc32(data.data(), data.size()));
  EXPECT_EQ(adler, Png::Adler32(data.data(), data.size()));
}

TEST(PngTest, PicturesReadBackPixelForPixel) {
  struct Case {
    const char* what;
    int width, height;
  };
  // A stored deflate block holds at most 65,535 bytes, and each row is one filter byte plus three
  // bytes a pixel: 300 * 3 + 1 = 901, times 200 rows, needs three blocks.
  const Case cases[] = {
      {"one pixel", 1, 1},
      {"odd sizes", 3, 2},
      {"many stored blocks", 300, 200},           // 180,200 bytes of scanlines
      {"a row longer than one block", 30000, 2},  // 90,001 bytes a row
      {"the window", 540, 960},
  };
  // The fixed seed gives the same pixels on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> rgb(static_cast<size_t>(c.width) * static_cast<size_t>(c.height) * 3);
    for (uint8_t& v : rgb) v = static_cast<uint8_t>(rng());
    std::string png = Png::EncodeRgb(c.width, c.height, rgb.data());
    DecodedPng got;
    std::string err;
    ASSERT_TRUE(DecodeStoredPng(png, &got, &err)) << err;
    EXPECT_EQ(got.width, c.width);
    EXPECT_EQ(got.height, c.height);
    EXPECT_TRUE(got.rgb == rgb);
  }
}

TEST(PngTest, TopRowComesFirst) {
  // Two rows: red above blue. A writer that forgot which way up rows go swaps them.
  const uint8_t rgb[] = {255, 0, 0, 0, 0, 255};
  DecodedPng got;
  std::string err;
  ASSERT_TRUE(DecodeStoredPng(Png::EncodeRgb(1, 2, rgb), &got, &err)) << err;
  ASSERT_EQ(got.rgb.size(), 6u);
  // Byte 0 is the top pixel's red and byte 5 the bottom pixel's blue; with the rows swapped both
  // would read 0.
  EXPECT_EQ(got.rgb[0], 255);
  EXPECT_EQ(got.rgb[5], 255);
}

TEST(PngTest, WritesAFileThatReadsBack) {
  TempDir dir;
  const uint8_t rgb[] = {10, 20, 30, 40, 50, 60};
  std::string err;
  ASSERT_TRUE(Png::WriteRgb(dir / "shot.png", 2, 1, rgb, &err)) << err;
  DecodedPng got;
  ASSERT_TRUE(DecodeStoredPng(ReadFile(dir / "shot.png"), &got, &err)) << err;
  EXPECT_EQ(got.rgb, std::vector<uint8_t>(std::begin(rgb), std::end(rgb)));
}

TEST(PngTest, RefusesWhatCannotBeWritten) {
  TempDir dir;
  const uint8_t rgb[] = {1, 2, 3};
  // The encoder reports refusal as an empty string: here for a zero width, then a negative height,
  // then null pixels.
  EXPECT_TRUE(Png::EncodeRgb(0, 5, rgb).empty());
  EXPECT_TRUE(Png::EncodeRgb(5, -1, rgb).empty());
  EXPECT_TRUE(Png::EncodeRgb(1, 1, nullptr).empty());

  std::string err;
  std::string missing = dir / "no/such/folder/shot.png";
  EXPECT_FALSE(Png::WriteRgb(missing, 1, 1, rgb, &err));
  EXPECT_NE(err.find(missing), std::string::npos) << err;
  // Cleared so that the last message check cannot pass on the text left by the failed write above.
  err.clear();
  EXPECT_FALSE(Png::WriteRgb(dir / "empty.png", 0, 0, rgb, &err));
  EXPECT_FALSE(err.empty());
  // A refused picture must not leave even an empty file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.png"));
}

}  // namespace
