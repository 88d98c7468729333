#pragma once
// What an object looks like: a lit primitive with a colour, drawn by the window front end.
// A mesh shape draws the vertex grid that the game changes at run time.
#include <memory>
#include <string>
#include <vector>

#include "platform/Level.h"
#include "platform/Object.h"

// A grid of vertices the game presses and restores (the harvest field's surface).
struct MeshData {
  std::vector<Vector3> vertices;  // local space
  std::vector<uint32_t> indices;  // triangles
  uint64_t version = 0;           // bumped on every change, so the renderer re-uploads
};

class Shape : public ComponentOf<Shape> {
 public:
  static constexpr const char* kTypeName = "Shape";
  enum class Kind { Box, Cylinder, Sphere, Capsule, Plane, Mesh };
  Kind kind = Kind::Box;
  Vector3 size = Vector3::One();  // local extent before the object's scale
  Color color;
  std::shared_ptr<MeshData> mesh;  // Kind::Mesh only
  // A model of the window's model book drawn in place of the primitive; empty: the look
  // picker decides.
  std::string model;
  // The renderer's note of the model it settled on (kLookUnknown until it first draws this).
  static constexpr int kLookUnknown = -3, kLookHidden = -2, kLookPlain = -1;
  int look = kLookUnknown;

  void Read(FieldReader& r) override {
    r.GetEnum("kind", kind, {"box", "cylinder", "sphere", "capsule", "plane", "mesh"});
    r.Get("size", size);
    r.Get("color", color);
    r.Get("model", model);
  }
};
