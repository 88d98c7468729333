/*
 * Paints small icons from code instead of image files. Marks turns a name into a list of coloured
 * shapes in the unit square, and Paint tests every pixel centre against each shape's signed
 * Distance, which gives both the smoothed edges and the dark rim. List order is paint order, so
 * later shapes cover earlier ones. An unknown name yields an empty list, which Has reports as
 * false and Paint answers with a default Picture.
 */
#include "platform/window/Icons.h"

#include <algorithm>
#include <cmath>

#include "platform/Math.h"

namespace Icons {
namespace {

// One filled shape in the unit square (x right, y up): a rounded box turned by `turn` degrees,
// or an ellipse.
struct Mark {
  bool round = false;
  // Centre and half extents: cx 0.5 with hw 0.4 spans 0.1 to 0.9.
  float cx, cy, hw, hh;
  float radius = 0;
  float turn = 0;
  Color color;
};

Mark Box(float cx, float cy, float hw, float hh, Color c, float radius = 0.02f, float turn = 0) {
  // Filled by position, so the values must follow the order of Mark's fields.
  return {false, cx, cy, hw, hh, radius, turn, c};
}
Mark Oval(float cx, float cy, float hw, float hh, Color c) { return {true, cx, cy, hw, hh, 0, 0, c}; }

// Signed distance (in unit-square units) from p to the mark's edge, negative inside.
float Distance(const Mark& m, float x, float y) {
  float dx = x - m.cx, dy = y - m.cy;
  // Turning the point back by the angle lets the sums below treat the box as upright. With y up, a
  // positive turn tilts the mark anticlockwise.
  if (m.turn != 0) {
    float a = -m.turn * kDeg2Rad, c = std::cos(a), s = std::sin(a);
    float rx = dx * c - dy * s, ry = dx * s + dy * c;
    dx = rx, dy = ry;
  }
  if (m.round) {
    // Close enough to a true ellipse distance for shapes this round.
    float k = std::sqrt((dx * dx) / (m.hw * m.hw) + (dy * dy) / (m.hh * m.hh));
    return (k - 1) * std::min(m.hw, m.hh);
  }
  // Capped so that the inner box below never gets a negative size.
  float r = std::min({m.radius, m.hw, m.hh});
  // Measures to a box shrunk by r, then takes r off again, which rounds the corners. With hw 0.4,
  // hh 0.24 and r 0.04, a point 0.5 to the right has qx 0.14 and comes out at 0.1.
  float qx = std::fabs(dx) - (m.hw - r), qy = std::fabs(dy) - (m.hh - r);
  float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

const Color kRim{0.16f, 0.12f, 0.1f, 1};

std::vector<Mark> Marks(const std::string& name) {
  if (name == "money") {
    Color g{0.4f, 0.78f, 0.38f, 1}, d{0.27f, 0.6f, 0.28f, 1};
    return {Box(0.5f, 0.5f, 0.4f, 0.24f, g, 0.04f, 8), Oval(0.5f, 0.5f, 0.11f, 0.11f, d),
            Box(0.5f, 0.5f, 0.03f, 0.07f, g, 0.01f, 8)};
  }
  if (name == "coin") {
    Color gold{0.98f, 0.8f, 0.2f, 1}, deep{0.9f, 0.62f, 0.12f, 1};
    return {Oval(0.5f, 0.5f, 0.4f, 0.4f, gold), Oval(0.5f, 0.5f, 0.27f, 0.27f, deep), Oval(0.5f, 0.5f, 0.21f, 0.21f, gold),
            Box(0.5f, 0.5f, 0.05f, 0.13f, deep, 0.02f)};
  }
  if (name == "wood") {
    Color bark{0.55f, 0.35f, 0.2f, 1}, end{0.9f, 0.74f, 0.5f, 1}, ring{0.7f, 0.5f, 0.3f, 1};
    return {Box(0.44f, 0.5f, 0.34f, 0.2f, bark, 0.06f, 15), Oval(0.76f, 0.59f, 0.13f, 0.2f, end),
            Oval(0.76f, 0.59f, 0.06f, 0.1f, ring)};
  }
  if (name == "plank") {
    Color a{0.88f, 0.7f, 0.44f, 1}, b{0.8f, 0.6f, 0.36f, 1};
    return {Box(0.5f, 0.36f, 0.4f, 0.08f, b, 0.02f, 12), Box(0.5f, 0.54f, 0.4f, 0.08f, a, 0.02f, 12),
            Box(0.5f, 0.72f, 0.4f, 0.08f, b, 0.02f, 12)};
  }
  if (name == "glass") {
    Color pane{0.62f, 0.86f, 0.96f, 1}, shine{0.95f, 0.99f, 1, 1};
    return {Box(0.5f, 0.5f, 0.34f, 0.38f, pane, 0.04f), Box(0.42f, 0.56f, 0.03f, 0.2f, shine, 0.02f, -35),
            Box(0.56f, 0.44f, 0.02f, 0.12f, shine, 0.02f, -35)};
  }
  if (name == "chair") {
    Color wood{0.75f, 0.32f, 0.22f, 1};
    return {Box(0.34f, 0.62f, 0.06f, 0.28f, wood), Box(0.48f, 0.46f, 0.22f, 0.05f, wood),
            Box(0.3f, 0.26f, 0.05f, 0.17f, wood), Box(0.66f, 0.26f, 0.05f, 0.17f, wood)};
  }
  if (name == "sit") {
    Color top{0.97f, 0.62f, 0.2f, 1}, leg{0.85f, 0.5f, 0.15f, 1};
    return {Box(0.3f, 0.34f, 0.045f, 0.24f, leg, 0.02f, -10), Box(0.7f, 0.34f, 0.045f, 0.24f, leg, 0.02f, 10),
            Box(0.5f, 0.32f, 0.045f, 0.22f, leg), Oval(0.5f, 0.66f, 0.3f, 0.11f, top)};
  }
  if (name == "vase") {
    Color blue{0.3f, 0.47f, 0.88f, 1}, band{0.98f, 0.92f, 0.6f, 1};
    return {Box(0.5f, 0.16f, 0.14f, 0.04f, blue), Oval(0.5f, 0.4f, 0.26f, 0.25f, blue), Box(0.5f, 0.66f, 0.08f, 0.14f, blue),
            Box(0.5f, 0.8f, 0.14f, 0.04f, blue), Box(0.5f, 0.42f, 0.25f, 0.03f, band)};
  }
  return {};
}

}  // namespace

const std::vector<std::string>& Names() {
  // Kept by hand beside Marks: a new icon needs an entry in both.
  static const std::vector<std::string> names = {"money", "coin", "wood", "plank", "glass", "chair", "sit", "vase"};
  return names;
}

bool Has(const std::string& name) { return !Marks(name).empty(); }

Picture Paint(const std::string& name, int size) {
  Picture p;
  std::vector<Mark> marks = Marks(name);
  if (marks.empty() || size <= 0) return p;
  p.size = size;
  p.rgba.assign(static_cast<size_t>(size) * static_cast<size_t>(size) * 4, 0);
  float pixel = 1.0f / static_cast<float>(size);
  float rim = 0.045f;
  for (int row = 0; row < size; ++row) {
    for (int col = 0; col < size; ++col) {
      // Row 0 is the top of the picture while y points up, hence the flip: at size 2 it samples y
      // = 0.75.
      float x = (static_cast<float>(col) + 0.5f) * pixel, y = 1 - (static_cast<float>(row) + 0.5f) * pixel;
      // Over a dark rim round the whole silhouette, each mark in order, smoothed over a pixel.
      float nearest = 1e9f;
      for (const Mark& m : marks) nearest = std::min(nearest, Distance(m, x, y));
      // Half covered where the distance equals the rim width, fading from full to none across one
      // pixel.
      float a = Clamp01(0.5f - (nearest - rim) / pixel);
      // Alpha comes from the silhouette alone; the marks blend only the colour, which is not
      // multiplied by alpha.
      Color out{kRim.r, kRim.g, kRim.b, a};
      for (const Mark& m : marks) {
        float cover = Clamp01(0.5f - Distance(m, x, y) / pixel);
        out.r += (m.color.r - out.r) * cover;
        out.g += (m.color.g - out.g) * cover;
        out.b += (m.color.b - out.b) * cover;
      }
      uint8_t* px = &p.rgba[(static_cast<size_t>(row) * static_cast<size_t>(size) + static_cast<size_t>(col)) * 4];
      px[0] = static_cast<uint8_t>(std::lround(Clamp01(out.r) * 255));
      px[1] = static_cast<uint8_t>(std::lround(Clamp01(out.g) * 255));
      px[2] = static_cast<uint8_t>(std::lround(Clamp01(out.b) * 255));
      px[3] = static_cast<uint8_t>(std::lround(Clamp01(out.a) * 255));
    }
  }
  return p;
}

}  // namespace Icons
