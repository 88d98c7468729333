#pragma once
// The game's item icons, painted in code at start-up: a note, a log, planks, a glass pane, a
// chair, a stool, a vase and a coin, each a few filled shapes with a dark rim so they read on
// any background. An Image whose picture names one of them draws it (order bubbles, shelf
// labels, pads); the image's colour then only sets how opaque it is.
#include <cstdint>
#include <string>
#include <vector>

namespace Icons {

struct Picture {
  int size = 0;                // square, pixels
  std::vector<uint8_t> rgba;   // rows from the top, straight (not premultiplied) alpha
};

// The names there are icons for.
const std::vector<std::string>& Names();
bool Has(const std::string& name);
// Paints one; an empty picture for a name without an icon.
Picture Paint(const std::string& name, int size = 128);

}  // namespace Icons
