#pragma once
// The game's models: each one a handful of the renderer's primitives placed, sized, tinted and
// (for limbs) swung as a character walks, so a person, a chair or a shelf reads as what it is at
// the game camera's distance without a single asset file.
//
// A Shape draws a model instead of its plain primitive when its "model" names one, or when the
// look picker that the program installs names one for it: the picker knows the game's
// components (a client's body, a shelf, an item of a kind), the engine layer does not. A model
// is written for a nominal size and stretched by the shape's size over it, so the level data's
// proportions still hold.
#include <functional>
#include <string>
#include <vector>

#include "platform/Math.h"

class Object;
class Shape;

namespace Models {

enum class Primitive { Box, Cylinder, Sphere, Capsule };
// What a part does while its character walks: legs and arms swing about hip and shoulder.
enum class Limb { None, LeftArm, RightArm, LeftLeg, RightLeg };

struct Part {
  Primitive primitive = Primitive::Box;
  Vector3 position;  // centre, in the model's units (metres at the nominal size)
  Vector3 size{1, 1, 1};
  Vector3 rotation;  // Euler degrees
  Color color{1, 1, 1, 1};
  bool tinted = false;  // color multiplies the shape's own colour (a shirt, a stained board)
  Limb limb = Limb::None;
};

struct Model {
  std::string name;
  Vector3 nominal{1, 1, 1};  // the shape size the parts are written for
  std::vector<Part> parts;
  // A soft round shadow on the ground under the model, this wide (0: none).
  float shadow = 0;
  Vector3 hip, shoulder;  // where legs and arms swing from (x of the right-hand side)
};

// The book of models; Find returns -1 for a name it does not know.
const std::vector<Model>& All();
int Find(const std::string& name);

// A picker answers, for a shape whose data names no model, the model it takes: a name from the
// book, "" for the plain primitive, or kHidden when another shape's model already draws it (a
// client's head, drawn by the person model of its body).
inline constexpr const char* kHidden = "-";
using Picker = std::function<std::string(const Object& object, const Shape& shape)>;
// Installed once by the program, before the first frame is drawn.
void SetPicker(Picker picker);
const Picker& GetPicker();

}  // namespace Models
