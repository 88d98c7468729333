#pragma once
// A small PNG writer for screenshots. The pixels go into stored (uncompressed) deflate blocks:
// bigger files than a real compressor makes, but every viewer reads them and the game needs no
// image library for a picture it writes once at exit.
#include <cstddef>
#include <cstdint>
#include <string>

namespace Png {

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t Adler32(const uint8_t* data, size_t size, uint32_t adler = 1);

// 8-bit RGB, rows from the top of the picture down, `width * 3` bytes a row.
std::string EncodeRgb(int width, int height, const uint8_t* rgb);
// Writes EncodeRgb's bytes to a file; false with the reason in `error`.
bool WriteRgb(const std::string& file, int width, int height, const uint8_t* rgb, std::string* error);

}  // namespace Png
