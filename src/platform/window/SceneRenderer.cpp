/*
 * Draws the world's shapes with instanced OpenGL calls. Draw first has Collect walk the object
 * tree: Visit combines transforms and the walking motion, then adds plain shapes or, through
 * AddModel, the parts of a model to an opaque or a blended list. Draw sorts both lists, uploads
 * their instances into one shared buffer in that order, and DrawRun issues one call for each run
 * of equal meshes. Init must succeed before the first Draw, and the GL context must be current for
 * both and for the destructor. Meshes supplied by shapes are cached by address and freed once they
 * go unused.
 */
#include "platform/window/SceneRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "platform/Animator.h"
#include "platform/CameraRig.h"
#include "platform/window/Models.h"
#include "platform/Primitives.h"
#include "platform/Shape.h"
#include "platform/World.h"

namespace {

// Lit per vertex: on a software renderer the pixels are shaded by the rasteriser's threads,
// which are what a frame waits for, while the vertices (a few thousand) cost the main thread
// next to nothing. Boxes carry a normal per face, so they still read flat and crisp.
const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aModel0;
layout(location = 3) in vec4 aModel1;
layout(location = 4) in vec4 aModel2;
layout(location = 5) in vec4 aModel3;
layout(location = 6) in vec4 aColor;
uniform mat4 uViewProjection;
uniform vec3 uEye;
uniform vec3 uViewForward;
uniform int uOrthographic;
uniform int uTwoSided;
uniform vec3 uLight;
out vec4 vColor;
void main() {
  mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
  vec4 world = model * vec4(aPosition, 1.0);
  // Model matrices are rotation times scale; dividing by the squared column lengths is the
  // inverse transpose without inverting a matrix per vertex.
  mat3 m = mat3(model);
  vec3 s2 = max(vec3(dot(m[0], m[0]), dot(m[1], m[1]), dot(m[2], m[2])), vec3(1e-12));
  vec3 n = m * (aNormal / s2);
  float len = length(n);
  n = len > 1e-12 ? n / len : vec3(0.0, 1.0, 0.0);
  if (uTwoSided != 0) {
    vec3 toEye = uOrthographic != 0 ? -uViewForward : uEye - world.xyz;
    if (dot(n, toEye) < 0.0) n = -n;
  }
  float sun = max(dot(n, uLight), 0.0);
  // Sky light from above, a warm bounce from the floor below: sides in the shade still read.
  vec3 ambient = mix(vec3(0.40, 0.37, 0.34), vec3(0.52, 0.55, 0.60), 0.5 + 0.5 * n.y);
  vColor = vec4(aColor.rgb * (ambient + sun * vec3(0.56, 0.54, 0.50)), aColor.a);
  gl_Position = uViewProjection * world;
}
)";

const char* kFragmentShader = R"(#version 330 core
in vec4 vColor;
out vec4 oColor;
void main() { oColor = vColor; }
)";

// The low meshes draw the small parts of models: a person is a dozen of them, and llvmpipe
// shades every vertex on the CPU.
enum : int { kBox = 0, kCylinder = 1, kSphere = 2, kPlane = 3, kCylinderLow = 4, kSphereLow = 5 };

// The walk: a hop on every step and a little sway from foot to foot.
constexpr float kStepsPerSecond = 3.2f;
constexpr float kBobHeight = 0.09f;
// AddModel swings the limbs from the same phase as this sway and the hop, so a change of step rate
// keeps them together.
constexpr float kSwayDegrees = 4;

// Determinant of the upper 3x3 of a column-major matrix. A negative value means an odd number of
// mirrored axes, which reverses the winding of the triangles.
float Determinant3(const Matrix4& m) {
  const float* a = m.m;
  return a[0] * (a[5] * a[10] - a[9] * a[6]) - a[4] * (a[1] * a[10] - a[9] * a[2]) +
         a[8] * (a[1] * a[6] - a[5] * a[2]);
}

// Pads, markers and shadows: see-through, paper-thin and lying on the floor. They never
// overlap anything but the floor and each other, so they need no sorting by distance and are
// drawn first, in batches by mesh, instead of one draw each in the far-to-near order.
bool IsDecal(const Matrix4& m, float alpha, bool plane) {
  // Element 13 is the height of the origin: a see-through shape at 0.1 or higher counts as
  // ordinary blended geometry and is sorted by distance.
  if (alpha >= 1 || m.m[13] >= 0.1f) return false;
  // The length of the Y column is the thickness after scaling. Planes skip that limit because
  // their Y scale is set to 1 and says nothing about thickness.
  float up = std::sqrt(m.m[4] * m.m[4] + m.m[5] * m.m[5] + m.m[6] * m.m[6]);
  // Requires the Y axis to be within about 26 degrees of vertical (cosine 0.9), either way up. The
  // shadow disc, 0.004 thick at y 0.012, passes.
  return (plane || up < 0.03f) && std::fabs(m.m[5]) > 0.9f * up;
}

// Equals multiplying by a scale matrix on the right: the shape is sized along its own axes and the
// translation in the last column stays put.
void ScaleColumns(Matrix4& m, Vector3 s) {
  for (int r = 0; r < 3; ++r) {
    m.m[0 + r] *= s.x;
    m.m[4 + r] *= s.y;
    m.m[8 + r] *= s.z;
  }
}

// Kept as ready-made strings so that visiting an animated object does not construct them again in
// every frame.
const std::string kIsMove = "Is_Move";
const std::string kCarrySet = "carryMove";
const std::string kItemSet = "itemMove";

}  // namespace

SceneRenderer::~SceneRenderer() {
  for (GpuMesh& m : meshes_) Free(m);
  for (auto& [key, d] : dynamic_) Free(d.gpu);
  if (instanceBuffer_) glDeleteBuffers(1, &instanceBuffer_);
  if (program_) glDeleteProgram(program_);
}

// Zeroing the struct makes a second Free harmless and lets Visit recognise an entry without
// buffers by its vao of 0.
void SceneRenderer::Free(GpuMesh& m) {
  if (m.vao) glDeleteVertexArrays(1, &m.vao);
  if (m.vbo) glDeleteBuffers(1, &m.vbo);
  if (m.ibo) glDeleteBuffers(1, &m.ibo);
  m = {};
}

// Call once: the mesh list is filled by appending. On a shader failure it returns before creating
// any buffer, with the program at 0, which the destructor skips.
bool SceneRenderer::Init(std::string* error) {
  program_ = Gl::Program("scene", kVertexShader, kFragmentShader, error);
  if (!program_) return false;
  uViewProjection_ = glGetUniformLocation(program_, "uViewProjection");
  uEye_ = glGetUniformLocation(program_, "uEye");
  uViewForward_ = glGetUniformLocation(program_, "uViewForward");
  uOrthographic_ = glGetUniformLocation(program_, "uOrthographic");
  uTwoSided_ = glGetUniformLocation(program_, "uTwoSided");
  uLight_ = glGetUniformLocation(program_, "uLight");
  glGenBuffers(1, &instanceBuffer_);
  // The order of these uploads must match the kBox to kSphereLow numbers, which index meshes_
  // directly. Capsules are appended later, behind them.
  meshes_.push_back(Upload(Primitives::Box(), false, false));
  meshes_.push_back(Upload(Primitives::Cylinder(), false, false));
  meshes_.push_back(Upload(Primitives::Sphere(), false, false));
  // The plane has a single layer of triangles, so it is marked two-sided to stay visible and lit
  // from below.
  meshes_.push_back(Upload(Primitives::Plane(), true, false));
  meshes_.push_back(Upload(Primitives::Cylinder(8), false, false));
  meshes_.push_back(Upload(Primitives::Sphere(4, 8), false, false));
  return true;
}

// Records buffers and vertex layout in a vertex array so that drawing later needs one bind. The
// element buffer has to be bound while that vertex array is bound, because the binding is stored
// in it.
SceneRenderer::GpuMesh SceneRenderer::Upload(const PrimitiveMesh& mesh, bool twoSided, bool dynamic) {
  GpuMesh g;
  g.twoSided = twoSided;
  glGenVertexArrays(1, &g.vao);
  glGenBuffers(1, &g.vbo);
  glGenBuffers(1, &g.ibo);
  glBindVertexArray(g.vao);
  glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.vertices.size() * sizeof(MeshVertex)),
               mesh.vertices.data(), dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                        reinterpret_cast<void*>(offsetof(MeshVertex, position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                        reinterpret_cast<void*>(offsetof(MeshVertex, normal)));
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.indices.size() * sizeof(uint32_t)),
               mesh.indices.data(), dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  g.indexCount = static_cast<GLsizei>(mesh.indices.size());
  // The per-object attributes; where they point is set for every draw (BindInstances).
  for (GLuint i = 2; i <= 6; ++i) {
    glEnableVertexAttribArray(i);
    // A divisor of 1 advances these attributes once per instance instead of once per vertex: four
    // matrix columns at 2 to 5 and the colour at 6.
    glVertexAttribDivisor(i, 1);
  }
  // Unbinding keeps later buffer binds from changing this mesh's element buffer.
  glBindVertexArray(0);
  return g;
}

// Refills the same buffer objects, so the attribute pointers recorded by Upload remain valid even
// when the vertex count changes.
void SceneRenderer::Update(GpuMesh& g, const PrimitiveMesh& mesh) {
  glBindVertexArray(g.vao);
  glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.vertices.size() * sizeof(MeshVertex)),
               mesh.vertices.data(), GL_DYNAMIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.indices.size() * sizeof(uint32_t)),
               mesh.indices.data(), GL_DYNAMIC_DRAW);
  g.indexCount = static_cast<GLsizei>(mesh.indices.size());
  glBindVertexArray(0);
}

// Returns an index and not a pointer, since appending to meshes_ may move its elements. Meshes are
// built on first request and kept for the renderer's lifetime.
int SceneRenderer::CapsuleMesh(float heightOverDiameter, bool low) {
  // Proportions in tenths: characters of a level share a handful of meshes.
  int tenths = static_cast<int>(std::lround(std::clamp(heightOverDiameter, 1.0f, 20.0f) * 10));
  // Tenths run from 10 to 200, so adding 1000 keeps coarse and fine meshes apart. A leg of 0.8 by
  // 0.21 has the ratio 3.81, rounds to 38 and gets the coarse key 1038.
  int key = tenths + (low ? 1000 : 0);
  auto it = capsules_.find(key);
  if (it != capsules_.end()) return it->second;
  float h = static_cast<float>(tenths) / 10;
  meshes_.push_back(Upload(low ? Primitives::Capsule(h, 2, 8) : Primitives::Capsule(h), false, false));
  int index = static_cast<int>(meshes_.size() - 1);
  capsules_[key] = index;
  return index;
}

// Fills the two lists afresh for this frame. The planes must be ready before the walk begins,
// because InView tests against them.
void SceneRenderer::Collect(World& world, const Camera& camera, float aspect) {
  opaque_.clear();
  blended_.clear();
  Vector3 eye = camera.Position(), forward = camera.Forward();
  // The six planes of the view (Gribb and Hartmann), facing in and of unit length.
  Matrix4 vp = camera.ViewProjection(aspect);
  // The matrix is stored by columns, so a row takes every fourth element.
  auto row = [&](int r) { return std::array<float, 4>{vp.m[r], vp.m[4 + r], vp.m[8 + r], vp.m[12 + r]}; };
  std::array<float, 4> r3 = row(3);
  // Planes come in pairs, w + row and w - row, for x, y and z in turn: i = 3 takes row 1 with a
  // minus sign.
  for (int i = 0; i < 6; ++i) {
    std::array<float, 4> r = row(i / 2);
    float sign = i % 2 == 0 ? 1.0f : -1.0f;
    std::array<float, 4>& p = planes_[static_cast<size_t>(i)];
    for (int k = 0; k < 4; ++k) p[static_cast<size_t>(k)] = r3[static_cast<size_t>(k)] + sign * r[static_cast<size_t>(k)];
    // Unit normals turn the plane equation into a true distance, which InView compares with a
    // radius. A degenerate plane is left as it is to avoid dividing by zero.
    float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    if (len > 0)
      for (float& v : p) v /= len;
  }
  Matrix4 identity;
  for (Object* root : world.Roots()) Visit(root, identity, eye, forward, {});
}

// The answer is stored in the shape, so the picker and the name search run once per shape. A later
// change of its model name has no effect until look is set back to kLookUnknown.
int SceneRenderer::ResolveLook(const Object& o, Shape& shape) {
  if (shape.look != Shape::kLookUnknown) return shape.look;
  std::string name = shape.model;
  if (name.empty())
    if (const Models::Picker& pick = Models::GetPicker()) name = pick(o, shape);
  if (name == Models::kHidden) shape.look = Shape::kLookHidden;
  else if (name.empty()) shape.look = Shape::kLookPlain;
  else shape.look = std::max(Models::Find(name), static_cast<int>(Shape::kLookPlain));
  return shape.look;
}

// Tests visibility before filling anything in, since most of the cost of an instance lies in
// copying, sorting and uploading it.
void SceneRenderer::AddInstance(int mesh, const Matrix4& model, Color c, const Vector3& eye, const Vector3& forward) {
  if (!InView(model)) return;
  Item item{};
  item.mesh = mesh;
  item.data = nullptr;
  item.mirrored = Determinant3(model) < 0;
  Vector3 at{model.m[12], model.m[13], model.m[14]};
  // Depth is measured along the view direction and not as distance from the eye, which also orders
  // an orthographic view correctly.
  item.depth = Dot(at - eye, forward);
  item.decal = IsDecal(model, c.a, mesh == kPlane);
  std::copy(std::begin(model.m), std::end(model.m), item.instance.model);
  item.instance.color[0] = c.r;
  item.instance.color[1] = c.g;
  item.instance.color[2] = c.b;
  item.instance.color[3] = std::min(c.a, 1.0f);
  (c.a < 1 ? blended_ : opaque_).push_back(item);
}

// Turns one shape into an instance per model part, plus a shadow if the model has one. The look
// must be a valid index into the book; Visit ensures this by calling with values from ResolveLook
// that are not negative.
void SceneRenderer::AddModel(const Shape& shape, int look, const Matrix4& m, const Vector3& eye,
                             const Vector3& forward, const Gait& gait) {
  const Models::Model& model = Models::All()[static_cast<size_t>(look)];
  // The stretch per axis: a shelf written for 2.8 wide on a shape 1.4 wide gives 0.5, so its parts
  // and their spacing halve in x.
  Vector3 k{shape.size.x / model.nominal.x, shape.size.y / model.nominal.y, shape.size.z / model.nominal.z};
  Matrix4 base = m * Matrix4::TRS({}, Quaternion::Identity(), k);
  // Legs swing against the arms; arms carrying a stack reach forward and hold still.
  float swing = gait.walking ? std::sin(gait.phase) : 0;
  for (const Models::Part& part : model.parts) {
    Matrix4 local = Matrix4::TRS(part.position, Quaternion::Euler(part.rotation), part.size);
    if (part.limb != Models::Limb::None) {
      bool arm = part.limb == Models::Limb::LeftArm || part.limb == Models::Limb::RightArm;
      bool left = part.limb == Models::Limb::LeftArm || part.limb == Models::Limb::LeftLeg;
      Vector3 pivot = arm ? model.shoulder : model.hip;
      // The model stores the right-hand pivot; the left one is its mirror image.
      if (left) pivot.x = -pivot.x;
      float degrees = arm ? (gait.carrying ? -70 : 32 * swing) : -34 * swing;
      // Left limbs take the opposite angle, except carrying arms, which both stay at -70. At swing
      // 1 the right arm is at 32 and the right leg at -34, with the left arm at -32 and the left
      // leg at 34.
      if (left) degrees = arm && gait.carrying ? degrees : -degrees;
      // Read from right to left: move the pivot to the origin, turn about x, move back. Without
      // the two shifts the limb would turn about the middle of the body.
      Matrix4 turn = Matrix4::TRS(pivot, Quaternion::AngleAxis(degrees, Vector3::Right()), Vector3::One()) *
                     Matrix4::TRS(-pivot, Quaternion::Identity(), Vector3::One());
      // The turn goes on the left so that it acts on the part after it has been placed in the
      // model.
      local = turn * local;
    }
    Matrix4 world = base * local;
    int mesh = kBox;
    switch (part.primitive) {
      case Models::Primitive::Box: mesh = kBox; break;
      case Models::Primitive::Cylinder: mesh = kCylinderLow; break;
      case Models::Primitive::Sphere: mesh = kSphereLow; break;
      case Models::Primitive::Capsule: {
        // The mesh is chosen by the stretched proportions, so a capsule's round ends suit its
        // final shape. The tiny floor in the division guards against a zero width.
        Vector3 s{part.size.x * k.x, part.size.y * k.y, part.size.z * k.z};
        mesh = CapsuleMesh(s.y / std::max({std::fabs(s.x), std::fabs(s.z), 1e-6f}), true);
        break;
      }
    }
    Color c = part.color;
    if (part.tinted) c = {std::min(c.r * shape.color.r, 1.0f), std::min(c.g * shape.color.g, 1.0f),
                          std::min(c.b * shape.color.b, 1.0f), 1};
    // Parts take the shape's alpha even when untinted, so a fading shape fades as a whole.
    c.a = shape.color.a;
    AddInstance(mesh, world, c, eye, forward);
  }
  if (model.shadow > 0) {
    // A soft dark disc on the floor under whatever stands or lies near it.
    Vector3 at{m.m[12], m.m[13], m.m[14]};
    if (at.y < 1.25f) {
      // The X column's length is the object's scale in x; together with the stretch it makes the
      // shadow follow the drawn width.
      float w = model.shadow * std::sqrt(m.m[0] * m.m[0] + m.m[1] * m.m[1] + m.m[2] * m.m[2]) * k.x;
      // The shadow weakens with height: at y 0.85 the factor is 1 - 0.68 * 0.5 = 0.66, so the
      // alpha is about 0.2. From 1.25 up there is no disc.
      float fade = 1 - at.y / 1.25f * 0.5f;
      // Built in world space and not from m, so it stays flat on the floor while the figure sways.
      // Its height, thinness and alpha let IsDecal sort it with the pads.
      Matrix4 disc = Matrix4::TRS({at.x, 0.012f, at.z}, Quaternion::Identity(), {w, 0.004f, w});
      AddInstance(kCylinderLow, disc, {0.1f, 0.08f, 0.06f, 0.3f * fade}, eye, forward);
    }
  }
}

// Walks the tree depth first. The gait is passed by value: an animator's state reaches its
// descendants, such as a body below the animated object, but not its siblings.
void SceneRenderer::Visit(Object* o, const Matrix4& parent, const Vector3& eye, const Vector3& forward, Gait gait) {
  // Returning here drops the whole subtree, since children are visited at the end of this method.
  if (!o->ActiveSelf() || o->IsDestroying()) return;
  Matrix4 m = parent * Matrix4::TRS(o->LocalPosition(), o->LocalRotation(), o->LocalScale());

  Shape* shape = nullptr;
  Animator* animator = nullptr;
  // The first shape and the first animator found on an object are the ones used; further ones are
  // ignored.
  for (const auto& c : o->Components()) {
    if (!shape) shape = dynamic_cast<Shape*>(c.get());
    if (!animator) animator = dynamic_cast<Animator*>(c.get());
  }
  if (animator && animator->Enabled()) {
    gait.carrying = animator->AnimationSet() == kCarrySet || animator->AnimationSet() == kItemSet;
    gait.walking = animator->GetBool(kIsMove);
    if (gait.walking) {
      // One step is half a turn of the phase. The hop uses the absolute sine and peaks in each
      // step, while the cosine changes sign from step to step and so leans the body to alternate
      // sides.
      float phase = animator->walkTime * kStepsPerSecond * kPi;
      gait.phase = phase;
      Vector3 hop{0, kBobHeight * std::fabs(std::sin(phase)), 0};
      // Multiplied on the right, the motion acts in the object's own space. Because m is also what
      // the children receive, whatever they carry hops and sways along.
      m = m * Matrix4::TRS(hop, Quaternion::AngleAxis(kSwayDegrees * std::cos(phase), Vector3::Forward()), Vector3::One());
    }
  }

  // A missing, disabled or fully transparent shape gets the plain look without asking the picker,
  // and the branch below then draws nothing. A hidden look matches neither branch; the children
  // are visited in all these cases.
  int look = shape && shape->Enabled() && shape->color.a > 0 ? ResolveLook(*o, *shape) : Shape::kLookPlain;
  if (look >= 0) {
    AddModel(*shape, look, m, eye, forward, gait);
  } else if (look == Shape::kLookPlain && shape && shape->Enabled() && shape->color.a > 0) {
    Item item{};
    item.data = nullptr;
    Matrix4 model = m;
    Vector3 s = shape->size;
    switch (shape->kind) {
      case Shape::Kind::Box: item.mesh = kBox; break;
      case Shape::Kind::Cylinder: item.mesh = kCylinder; break;
      case Shape::Kind::Sphere: item.mesh = kSphere; break;
      case Shape::Kind::Capsule:
        item.mesh = CapsuleMesh(s.y / std::max({std::fabs(s.x), std::fabs(s.z), 1e-6f}));
        break;
      case Shape::Kind::Plane:
        item.mesh = kPlane;
        s.y = 1;  // flat: its thickness in the data is only for the colliders made from it
        break;
      case Shape::Kind::Mesh:
        // An index of -1 marks a mesh owned by the shape; the data pointer then identifies it in
        // the cache and in batches.
        item.mesh = -1;
        item.data = shape->mesh.get();
        s = Vector3::One();  // the vertices are already in local units
        break;
    }
    bool drawable = item.mesh >= 0;
    if (item.mesh < 0 && shape->mesh && !shape->mesh->indices.empty()) {
      DynamicMesh& d = dynamic_[item.data];
      // A new mesh can be allocated at the address of one that is gone. Comparing the remembered
      // owner, and not just the key, tells them apart.
      bool fresh = !d.gpu.vao || d.source.lock() != shape->mesh;
      if (fresh || d.version != shape->mesh->version) {
        PrimitiveMesh pm;
        const MeshData& md = *shape->mesh;
        std::vector<Vector3> normals = Primitives::SmoothNormals(md.vertices, md.indices);
        pm.vertices.reserve(md.vertices.size());
        for (size_t i = 0; i < md.vertices.size(); ++i) pm.vertices.push_back({md.vertices[i], normals[i]});
        // Indices past the vertex list would read outside the buffer: drop those triangles.
        for (size_t t = 0; t + 2 < md.indices.size(); t += 3)
          if (md.indices[t] < md.vertices.size() && md.indices[t + 1] < md.vertices.size() &&
              md.indices[t + 2] < md.vertices.size())
            pm.indices.insert(pm.indices.end(), md.indices.begin() + static_cast<long>(t),
                              md.indices.begin() + static_cast<long>(t) + 3);
        if (fresh) {
          Free(d.gpu);
          d.gpu = Upload(pm, true, true);
        } else {
          // Same mesh with a newer version: its contents are replaced but its GL objects are kept.
          Update(d.gpu, pm);
        }
        d.source = shape->mesh;
        d.version = md.version;
      }
      // Marks the entry as used even when nothing was rebuilt, otherwise the sweep at the end of
      // Draw would free it.
      d.lastFrame = frame_;
      drawable = d.gpu.indexCount > 0;
    }
    // The size goes into a copy of the matrix, so it does not stretch the children.
    if (drawable) ScaleColumns(model, s);
    // The test assumes a mesh inside the unit box. A shape's own vertices may lie anywhere, so
    // those meshes skip it.
    if (drawable && item.mesh >= 0 && !InView(model)) drawable = false;
    if (drawable) {
      item.mirrored = Determinant3(model) < 0;
      Vector3 at{model.m[12], model.m[13], model.m[14]};
      item.depth = Dot(at - eye, forward);
      item.decal = IsDecal(model, shape->color.a, item.mesh == kPlane);
      std::copy(std::begin(model.m), std::end(model.m), item.instance.model);
      const Color& c = shape->color;
      item.instance.color[0] = c.r;
      item.instance.color[1] = c.g;
      item.instance.color[2] = c.b;
      item.instance.color[3] = std::min(c.a, 1.0f);
      (c.a < 1 ? blended_ : opaque_).push_back(item);
    }
  }

  for (Object* child : o->Children()) Visit(child, m, eye, forward, gait);
}

// Column lengths are the box's edges. At scale 1 the radius is 0.5 * sqrt(3), about 0.87. A box is
// rejected only if its sphere lies wholly outside one plane, so some near the corners are drawn in
// vain.
bool SceneRenderer::InView(const Matrix4& model) const {
  // A sphere round the unit box: half the length of its diagonal.
  const float* a = model.m;
  float r = 0.5f * std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[4] * a[4] + a[5] * a[5] + a[6] * a[6] +
                             a[8] * a[8] + a[9] * a[9] + a[10] * a[10]);
  for (const auto& p : planes_)
    if (p[0] * a[12] + p[1] * a[13] + p[2] * a[14] + p[3] < -r) return false;
  return true;
}

// The pointer is for immediate use: adding a mesh may move the elements of meshes_. During drawing
// nothing is added.
SceneRenderer::GpuMesh* SceneRenderer::Resolve(const Item& item) {
  if (item.mesh >= 0) return &meshes_[static_cast<size_t>(item.mesh)];
  auto it = dynamic_.find(item.data);
  return it == dynamic_.end() ? nullptr : &it->second.gpu;
}

// Points the instance attributes at the run's first element, since OpenGL 3.3 has no draw call
// that takes a base instance. The pointers go into the bound vertex array, so the mesh's must be
// bound first.
void SceneRenderer::BindInstances(size_t first) {
  glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
  size_t base = first * sizeof(Instance);
  for (GLuint col = 0; col < 4; ++col)
    glVertexAttribPointer(2 + col, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                          reinterpret_cast<void*>(base + col * 4 * sizeof(float)));
  glVertexAttribPointer(6, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                        reinterpret_cast<void*>(base + offsetof(Instance, color)));
}

// Expects a non-empty run that sameBatch accepts throughout, because the mesh and winding are
// taken from the first item.
void SceneRenderer::DrawRun(const Item* items, size_t count, size_t firstInstance) {
  GpuMesh* g = Resolve(items[0]);
  if (!g || g->indexCount == 0) return;
  glBindVertexArray(g->vao);
  BindInstances(firstInstance);
  glUniform1i(uTwoSided_, g->twoSided ? 1 : 0);
  // Without culling the winding does not matter here; the shader flips normals towards the eye
  // instead.
  if (g->twoSided) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    // A mirroring scale turns the triangles over.
    glFrontFace(items[0].mirrored ? GL_CW : GL_CCW);
  }
  glDrawElementsInstanced(GL_TRIANGLES, g->indexCount, GL_UNSIGNED_INT, nullptr, static_cast<GLsizei>(count));
  ++stats_.drawCalls;
}

// Renders one frame into the current target, leaving viewport and clearing to the caller. The
// steps depend on their order: collecting fills the lists, sorting fixes the instance positions,
// and the upload must follow the sort.
void SceneRenderer::Draw(World& world, const Camera& camera, float aspect) {
  // Advanced before collecting, because Visit stamps the meshes it uses with this number.
  ++frame_;
  stats_ = {};
  Collect(world, camera, aspect);

  auto sameBatch = [](const Item& a, const Item& b) {
    return a.mesh == b.mesh && a.data == b.data && a.mirrored == b.mirrored;
  };
  // Distance is ignored here: the depth test sorts out visibility, so grouping for few draw calls
  // is what counts.
  std::sort(opaque_.begin(), opaque_.end(), [](const Item& a, const Item& b) {
    if (a.mesh != b.mesh) return a.mesh < b.mesh;
    if (a.data != b.data) return a.data < b.data;
    return a.mirrored < b.mirrored;
  });
  // Decals come first, grouped by mesh, then the rest from far to near so that nearer colours
  // blend over farther ones. The stable sort keeps ties in tree order, which prevents flicker
  // between frames.
  std::stable_sort(blended_.begin(), blended_.end(), [](const Item& a, const Item& b) {
    if (a.decal != b.decal) return a.decal;
    if (a.decal) return a.mesh != b.mesh ? a.mesh < b.mesh : a.depth > b.depth;
    return a.depth > b.depth;
  });

  upload_.clear();
  upload_.reserve(opaque_.size() + blended_.size());
  for (const Item& i : opaque_) upload_.push_back(i.instance);
  for (const Item& i : blended_) upload_.push_back(i.instance);
  stats_.instances = static_cast<int>(upload_.size());

  glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer_);
  size_t bytes = upload_.size() * sizeof(Instance);
  // Grows at least twofold and never shrinks: with room for 1000 bytes, a need of 1100 allocates
  // 2000, so slow growth does not resize the store each frame.
  if (bytes > instanceCapacity_) instanceCapacity_ = std::max(bytes, instanceCapacity_ * 2);
  // A fresh store each frame, so the driver need not wait for last frame's draws to finish.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instanceCapacity_), nullptr, GL_STREAM_DRAW);
  if (bytes) glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), upload_.data());

  glUseProgram(program_);
  Matrix4 vp = camera.ViewProjection(aspect);
  glUniformMatrix4fv(uViewProjection_, 1, GL_FALSE, vp.m);
  Vector3 eye = camera.Position(), fwd = camera.Forward();
  glUniform3f(uEye_, eye.x, eye.y, eye.z);
  glUniform3f(uViewForward_, fwd.x, fwd.y, fwd.z);
  glUniform1i(uOrthographic_, camera.orthographic ? 1 : 0);
  Vector3 light = Vector3{-0.35f, 1.0f, -0.45f}.Normalized();
  glUniform3f(uLight_, light.x, light.y, light.z);

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  // Items were uploaded in list order, so the index of a run's first item is also its place in the
  // instance buffer.
  for (size_t i = 0; i < opaque_.size();) {
    size_t j = i + 1;
    while (j < opaque_.size() && sameBatch(opaque_[i], opaque_[j])) ++j;
    DrawRun(&opaque_[i], j - i, i);
    i = j;
  }

  if (!blended_.empty()) {
    glEnable(GL_BLEND);
    // Alpha uses factor one for the source, so blending over an opaque target leaves its alpha at
    // 1.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // See-through items are still hidden by opaque ones but write no depth, so they do not cut out
    // others drawn after them.
    glDepthMask(GL_FALSE);
    // Blended instances follow the opaque ones in the buffer, hence the offset.
    size_t base = opaque_.size();
    for (size_t i = 0; i < blended_.size();) {
      size_t j = i + 1;
      while (j < blended_.size() && sameBatch(blended_[i], blended_[j])) ++j;
      DrawRun(&blended_[i], j - i, base + i);
      i = j;
    }
    // Must be restored: clearing the depth buffer obeys this mask, so the next clear would
    // otherwise do nothing.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }
  // Puts culling and winding back to OpenGL's defaults for whatever draws next.
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  glBindVertexArray(0);

  // Meshes whose shapes are gone (their level ended) give their buffers back.
  for (auto it = dynamic_.begin(); it != dynamic_.end();) {
    // A mesh survives one frame without use. If last used in frame 10, it passes the check in
    // frame 11 and is freed at the end of frame 12; should its shape return, Visit uploads it
    // again.
    if (it->second.lastFrame + 1 < frame_) {
      Free(it->second.gpu);
      it = dynamic_.erase(it);
    } else {
      ++it;
    }
  }
}
