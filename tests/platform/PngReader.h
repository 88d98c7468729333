/*
 * Decoding runs in three passes over a file held in memory. The chunk walk checks lengths, order
 * and CRCs and gathers the IDAT data, the zlib pass unwraps that into filtered rows, and the last
 * pass undoes each row's filter to give plain RGB. Each pass relies on the bounds and sizes
 * checked before it, so the order matters. The first failed check ends the decode with a message.
 */
#pragma once
// Reads back the PNG files the game writes: 8-bit RGB whose zlib stream is made of stored
// (uncompressed) blocks. Every chunk CRC and the Adler-32 are checked, with their own plain
// bit-by-bit arithmetic rather than the game's tables, so a wrong checksum in the writer shows.
#include <cstdint>
#include <string>
#include <vector>

// Filled in as decoding goes, so after a failure it may hold a size with no pixels or only some
// rows.
struct DecodedPng {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows from the top, width * 3 bytes a row
};

namespace png_reader {

// The caller must make sure that at + 4 bytes exist. The inner uint8_t casts keep bytes from 0x80
// up from sign-extending where char is signed.
inline uint32_t Big32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8 | static_cast<uint8_t>(s[at + 3]);
}

inline uint32_t SlowCrc32(const std::string& bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (char ch : bytes) {
    c ^= static_cast<uint8_t>(ch);
    // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

inline uint32_t SlowAdler32(const std::vector<uint8_t>& bytes) {
  uint32_t a = 1, b = 0;
  for (uint8_t v : bytes) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

inline int Paeth(int a, int b, int c) {
  // Picks the neighbour nearest to a + b - c, ties going to a, then b. With a=10, b=20, c=15, p is
  // 15 and the distances are 5, 5 and 0, so c is returned.
  int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace png_reader

// False with the first fault in `error`.
inline bool DecodeStoredPng(const std::string& file, DecodedPng* out, std::string* error) {
  using namespace png_reader;
  auto fail = [&](const std::string& what) {
    *error = what;
    return false;
  };
  if (file.size() < 8 || file.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) return fail("no PNG signature");
  size_t at = 8;
  std::string idat;
  bool sawHeader = false, sawEnd = false;
  while (at < file.size()) {
    if (sawEnd) return fail("bytes after IEND");
    if (file.size() - at < 12) return fail("truncated chunk");
    uint32_t len = Big32(file, at);
    // Subtracting from what is left, known to be at least 12, avoids the overflow that adding a
    // huge len could cause.
    if (file.size() - at - 12 < len) return fail("chunk longer than the file");
    std::string type = file.substr(at + 4, 4);
    // The CRC covers the type and the data but not the length field, so both are cut out together.
    std::string body = file.substr(at + 4, 4 + len);
    if (SlowCrc32(body) != Big32(file, at + 8 + len)) return fail("bad CRC in " + type);
    std::string data = body.substr(4);
    if (!sawHeader && type != "IHDR") return fail("first chunk is " + type + ", not IHDR");
    if (type == "IHDR") {
      if (sawHeader || len != 13) return fail("bad IHDR");
      sawHeader = true;
      out->width = static_cast<int>(Big32(data, 0));
      out->height = static_cast<int>(Big32(data, 4));
      // The explicit length 5 keeps the zero bytes, which would otherwise end the literal early.
      if (data.substr(8) != std::string("\x08\x02\x00\x00\x00", 5)) return fail("not 8-bit RGB, deflate, no interlace");
      if (out->width <= 0 || out->height <= 0) return fail("empty picture");
    } else if (type == "IDAT") {
      // Joined before parsing, since a deflate block may span several IDAT chunks.
      idat += data;
    } else if (type == "IEND") {
      sawEnd = true;
    }
    at += 12 + len;
  }
  if (!sawEnd) return fail("no IEND");

  // zlib: header, stored blocks, Adler-32 of what they hold.
  if (idat.size() < 6) return fail("IDAT too short");
  uint8_t cmf = static_cast<uint8_t>(idat[0]), flg = static_cast<uint8_t>(idat[1]);
  if ((cmf & 0x0F) != 8 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20)) return fail("bad zlib header");
  std::vector<uint8_t> raw;
  size_t p = 2;
  for (bool last = false; !last;) {
    if (p + 5 > idat.size()) return fail("truncated deflate block");
    uint8_t head = static_cast<uint8_t>(idat[p]);
    last = head & 1;
    // A stored block's header is the last-block bit, two zero type bits and padding to the byte
    // edge, so the whole byte must be 0 or 1.
    if ((head >> 1) != 0) return fail("a compressed deflate block (this reader takes stored blocks only)");
    uint16_t n = static_cast<uint16_t>(static_cast<uint8_t>(idat[p + 1]) | static_cast<uint8_t>(idat[p + 2]) << 8);
    uint16_t nn = static_cast<uint16_t>(static_cast<uint8_t>(idat[p + 3]) | static_cast<uint8_t>(idat[p + 4]) << 8);
    // The length is followed by its one's complement: n = 5 needs nn = 0xFFFA.
    if (static_cast<uint16_t>(~n) != nn) return fail("stored block length check fails");
    p += 5;
    if (p + n > idat.size()) return fail("stored block runs past IDAT");
    raw.insert(raw.end(), idat.begin() + static_cast<long>(p), idat.begin() + static_cast<long>(p + n));
    p += n;
  }
  if (p + 4 != idat.size()) return fail("bytes after the deflate stream");
  if (SlowAdler32(raw) != Big32(idat, p)) return fail("bad Adler-32");

  size_t row = static_cast<size_t>(out->width) * 3;
  // Each row carries one filter byte ahead of its pixels. A 2x2 picture has row = 6, so raw must
  // hold 14 bytes and rgb gets 12.
  if (raw.size() != (row + 1) * static_cast<size_t>(out->height)) return fail("pixel data of the wrong size");
  out->rgb.assign(row * static_cast<size_t>(out->height), 0);
  for (size_t y = 0; y < static_cast<size_t>(out->height); ++y) {
    uint8_t filter = raw[y * (row + 1)];
    const uint8_t* src = &raw[y * (row + 1) + 1];
    uint8_t* dst = &out->rgb[y * row];
    const uint8_t* up = y > 0 ? &out->rgb[(y - 1) * row] : nullptr;
    for (size_t i = 0; i < row; ++i) {
      // Neighbours are a left, b above and c above left, three bytes being one pixel. They come
      // from rows already rebuilt, not from src, and count as 0 outside the picture.
      int a = i >= 3 ? dst[i - 3] : 0, b = up ? up[i] : 0, c = up && i >= 3 ? up[i - 3] : 0;
      int pred = 0;
      switch (filter) {
        case 0: pred = 0; break;
        case 1: pred = a; break;
        case 2: pred = b; break;
        case 3: pred = (a + b) / 2; break;
        case 4: pred = Paeth(a, b, c); break;
        default: return fail("unknown filter type " + std::to_string(filter));
      }
      // The cast wraps modulo 256, as the filters require: 250 + 10 gives 4.
      dst[i] = static_cast<uint8_t>(src[i] + pred);
    }
  }
  return true;
}
