/*
 * Turns rows of RGB bytes into a complete PNG in memory and can write that to a file. EncodeRgb
 * prefixes the rows with filter bytes, wraps them in a zlib stream of stored blocks and frames the
 * result with PutChunk, while Crc32 and Adler32 supply the checksums that readers verify. WriteRgb
 * treats an empty encoding as a failure and reports errors through an optional string.
 */
#include "platform/window/Png.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      // Eight shifts push one byte through the reflected CRC polynomial. For n = 128 seven plain
      // shifts leave 1, and the eighth gives 0xEDB88320 itself.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

// Most significant byte first, the order PNG and the zlib trailer use whatever the machine's own
// order; the casts keep the low eight bits.
void PutBig32(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

// The length counts the data alone but the checksum covers type and data, which is why the two are
// joined in one body first.
void PutChunk(std::string& out, const char type[4], const std::string& data) {
  PutBig32(out, static_cast<uint32_t>(data.size()));
  std::string body(type, 4);
  body += data;
  out += body;
  PutBig32(out, Png::Crc32(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
}

}  // namespace

// The inversion on entry undoes the one on exit, so passing an earlier result as crc continues the
// sum over the next piece. Zero bytes return crc unchanged.
uint32_t Png::Crc32(const uint8_t* data, size_t size, uint32_t crc) {
  const auto& t = CrcTable();
  uint32_t c = crc ^ 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) c = t[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uint32_t Png::Adler32(const uint8_t* data, size_t size, uint32_t adler) {
  constexpr uint32_t kMod = 65521;
  uint32_t a = adler & 0xFFFF, b = adler >> 16;
  while (size > 0) {
    // 5552 bytes is the longest run whose sums cannot overflow 32 bits before the modulo.
    size_t n = size < 5552 ? size : 5552;
    size -= n;
    while (n--) {
      a += *data++;
      b += a;
    }
    // Reducing once per run instead of once per byte gives the same sums with far fewer divisions.
    a %= kMod;
    b %= kMod;
  }
  return (b << 16) | a;
}

std::string Png::EncodeRgb(int width, int height, const uint8_t* rgb) {
  if (width <= 0 || height <= 0 || !rgb) return {};
  const size_t row = static_cast<size_t>(width) * 3;

  // Scanlines, each led by filter type 0 (none).
  std::vector<uint8_t> raw;
  raw.reserve((row + 1) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    const uint8_t* src = rgb + row * static_cast<size_t>(y);
    raw.insert(raw.end(), src, src + row);
  }

  // A zlib stream of stored blocks: no compression, 32 KiB window, no preset dictionary.
  std::string z;
  // Room for five bytes of header per full block; the 16 cover the two-byte stream header, the
  // last block's header and the four-byte checksum.
  z.reserve(raw.size() + raw.size() / 65535 * 5 + 16);
  z.push_back(0x78);
  z.push_back(0x01);
  size_t pos = 0;
  do {
    size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
    // The final block must be flagged, or a reader would expect another. For 70000 raw bytes the
    // loop writes 65535 with flag 0, then 4465 with flag 1.
    bool last = pos + n == raw.size();
    z.push_back(last ? 1 : 0);
    // A stored block gives its length and the complement, both low byte first, unlike the checksum
    // after the blocks.
    uint16_t len = static_cast<uint16_t>(n), nlen = static_cast<uint16_t>(~len);
    z.push_back(static_cast<char>(len & 0xFF));
    z.push_back(static_cast<char>(len >> 8));
    z.push_back(static_cast<char>(nlen & 0xFF));
    z.push_back(static_cast<char>(nlen >> 8));
    z.append(reinterpret_cast<const char*>(raw.data() + pos), n);
    pos += n;
  } while (pos < raw.size());
  PutBig32(z, Adler32(raw.data(), raw.size()));

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  PutBig32(ihdr, static_cast<uint32_t>(width));
  PutBig32(ihdr, static_cast<uint32_t>(height));
  ihdr.push_back(8);  // bits per channel
  ihdr.push_back(2);  // truecolour RGB
  ihdr.push_back(0);  // deflate
  ihdr.push_back(0);  // adaptive filtering
  ihdr.push_back(0);  // not interlaced
  PutChunk(png, "IHDR", ihdr);
  PutChunk(png, "IDAT", z);
  PutChunk(png, "IEND", {});
  return png;
}

bool Png::WriteRgb(const std::string& file, int width, int height, const uint8_t* rgb, std::string* error) {
  std::string bytes = EncodeRgb(width, height, rgb);
  if (bytes.empty()) {
    if (error) *error = file + ": no picture to write (" + std::to_string(width) + "x" + std::to_string(height) + ")";
    return false;
  }
  // Binary mode matters: in text mode Windows would expand the newline bytes and corrupt the
  // picture.
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) {
    if (error) *error = file + ": cannot write the screenshot: " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Kept before fclose, which may overwrite errno.
  int saved = errno;
  // fclose stands on the left so that it runs even after a short write; it also reports data that
  // failed to leave the buffer.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) {
    if (error) *error = file + ": cannot write the screenshot: " + std::strerror(saved ? saved : errno);
    // Removes the partial file so that a broken picture is not left behind.
    std::remove(file.c_str());
  }
  return ok;
}
