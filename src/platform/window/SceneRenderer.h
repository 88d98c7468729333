#pragma once
// Draws the level: every shown Shape, lit by one sun and a sky/ground ambient, from a camera.
//
// Shapes of one kind are drawn together in one instanced call (a model matrix and a colour per
// object), so a pile of a thousand items costs one draw. See-through shapes (alpha below 1) go
// after the solid ones, furthest first. Shapes outside the view are left out before anything
// reaches the GPU. A deformable mesh is uploaded again only when its MeshData::version moves.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/GlCommon.h"
#include "platform/Math.h"

class World;
class Object;
class Camera;
class Shape;
struct MeshData;
struct PrimitiveMesh;

class SceneRenderer {
 public:
  SceneRenderer() = default;
  ~SceneRenderer();
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  bool Init(std::string* error);
  // Draws into the bound framebuffer (depth test on); the caller has cleared it.
  void Draw(World& world, const Camera& camera, float aspect);

  struct Stats {
    int instances = 0;
    int drawCalls = 0;
  };
  Stats LastStats() const { return stats_; }

 private:
  struct GpuMesh {
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei indexCount = 0;
    bool twoSided = false;
  };
  struct Instance {
    float model[16];
    float color[4];
  };
  // A deformable mesh's copy on the GPU.
  struct DynamicMesh {
    GpuMesh gpu;
    std::weak_ptr<MeshData> source;
    uint64_t version = 0;
    uint64_t lastFrame = 0;
  };
  // One object's draw, before batching.
  struct Item {
    int mesh;              // index into meshes_, or -1 for a dynamic mesh
    const MeshData* data;  // dynamic meshes only
    bool mirrored;
    float depth;           // distance along the view, for see-through sorting
    bool decal;            // see-through and flat on the floor: needs no sorting against its like
    Instance instance;
  };

  void Collect(World& world, const Camera& camera, float aspect);
  bool InView(const Matrix4& model) const;
  // How the character a shape belongs to moves this frame, handed down from its animator.
  struct Gait {
    bool walking = false;
    bool carrying = false;
    float phase = 0;
  };
  void Visit(Object* o, const Matrix4& parent, const Vector3& eye, const Vector3& forward, Gait gait);
  int ResolveLook(const Object& o, Shape& shape);
  void AddModel(const Shape& shape, int look, const Matrix4& m, const Vector3& eye, const Vector3& forward,
                const Gait& gait);
  void AddInstance(int mesh, const Matrix4& model, Color color, const Vector3& eye, const Vector3& forward);
  int CapsuleMesh(float heightOverDiameter, bool low = false);
  GpuMesh Upload(const PrimitiveMesh& mesh, bool twoSided, bool dynamic);
  void Update(GpuMesh& gpu, const PrimitiveMesh& mesh);
  GpuMesh* Resolve(const Item& item);
  void BindInstances(size_t first);
  void DrawRun(const Item* items, size_t count, size_t firstInstance);
  static void Free(GpuMesh& m);

  GLuint program_ = 0;
  GLint uViewProjection_ = -1, uEye_ = -1, uViewForward_ = -1, uOrthographic_ = -1, uTwoSided_ = -1,
        uLight_ = -1;
  GLuint instanceBuffer_ = 0;
  size_t instanceCapacity_ = 0;

  std::vector<GpuMesh> meshes_;  // box, cylinder, sphere, plane, low cylinder and sphere, then capsules
  std::map<int, int> capsules_;  // proportion key -> mesh index
  std::map<const MeshData*, DynamicMesh> dynamic_;

  std::array<std::array<float, 4>, 6> planes_{};
  std::vector<Item> opaque_, blended_;
  std::vector<Instance> upload_;
  uint64_t frame_ = 0;
  Stats stats_;
};
