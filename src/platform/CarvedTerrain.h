#pragma once
// A destructible 2D layer and the circle clipper that carves it.
//
// CarvedTerrain is a mask of square cells over a rectangle of its own plane, `size` wide and
// centred on the plane's origin: plane x runs from -size.x / 2 to size.x / 2, plane y likewise
// over size.y. A cell is solid until a circle or a capsule covers its centre; then it is carved
// for the rest of this copy's life (a fresh copy of the template is a whole layer again).
//
// The layer is drawn as a flat mesh in the object's local x-z plane at y = 0, made of the solid
// cells only, so a carved trail shows as a hole through which whatever lies below is seen. A
// plane point (px, py) sits at local (py, 0, -px): plane x runs along local -z, plane y along
// local +x. That is the clipper's mapping read backwards, so an unrotated, unscaled layer under a
// clipper with a zero offset is carved exactly below the clipper. Solid cells of a row are merged
// into one quad per run, and the mesh is rebuilt at most once a frame, after the frame's carving,
// and only when the frame carved something; then only the rows that changed are walked again.
//
// CircleClipper sits on a carrier. Every physics step it looks straight down from its ray point
// (500 units along the point's own down axis); where the ray hits, the hit point is mapped into
// the terrain's plane:
//     plane x = offset.x - (hit z - terrain z),   plane y = (hit x - terrain x) + offset.y
// with terrain x and z the terrain object's world position. Right after StartCarving it carves
// one circle of `diameter` there and remembers the point; after that it carves the stretch from
// the remembered point to the new one (a capsule of the same diameter) whenever the two lie more
// than `minMoveDistance` apart, and remembers the new point. A clipper pointing at no terrain, or
// at a copy that has been destroyed, carves nothing.
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Math.h"
#include "platform/Object.h"

struct MeshData;

class CarvedTerrain : public ComponentOf<CarvedTerrain> {
 public:
  static constexpr const char* kTypeName = "CarvedTerrain";
  static constexpr int kMaxCells = 1 << 20;

  Vector2 size{10, 10};   // plane extent
  float cellSize = 0.1f;  // side of one mask cell, in plane units
  // What this copy belongs to (the station that made it); nothing in the engine reads it.
  Ref<Object> owner;

  int Columns() const { return columns_; }  // cells along plane x
  int Rows() const { return rows_; }        // cells along plane y
  // Carve every cell whose centre the shape covers; the number of cells newly carved.
  int CarveCircle(Vector2 center, float diameter);
  int CarveCapsule(Vector2 a, Vector2 b, float diameter);
  // The cell under a plane point is carved (points outside the layer: false).
  bool IsCarved(Vector2 planePoint) const;
  bool CellCarved(int column, int row) const;
  int CarvedCount() const { return carved_; }
  int SolidCount() const { return columns_ * rows_ - carved_; }
  // Whole again.
  void Reset();
  // Bumped by every change of the mask.
  uint64_t Version() const { return version_; }
  // The drawn layer, as it stands after the last rebuild (up to date after the frame).
  const std::shared_ptr<MeshData>& Mesh() const { return mesh_; }
  // Brings the drawn layer up to the mask now (the frame does it by itself).
  void RebuildMesh();

  void OnCreate() override;
  void OnAfterFrame() override;
  void Read(FieldReader& r) override;

 private:
  void Allocate();
  // Cell range covered by a box of the plane, clamped to the layer.
  bool CellRange(Vector2 lo, Vector2 hi, int* c0, int* c1, int* r0, int* r1) const;
  void MarkDirty(int lo, int hi);
  // Appends the solid runs of one row as quads.
  void RowQuads(int row, std::vector<uint32_t>& out) const;

  int columns_ = 0, rows_ = 0;
  std::vector<uint8_t> cells_;  // 1 = carved, row by row
  int carved_ = 0;
  uint64_t version_ = 1;
  uint64_t meshVersion_ = 0;
  std::shared_ptr<MeshData> mesh_;
  // Each row's quads as last drawn; the mesh's index list is these one after the other, row r's
  // starting at rowStart_[r].
  std::vector<std::vector<uint32_t>> rowQuads_;
  std::vector<size_t> rowStart_;
  int dirtyLo_ = INT_MAX, dirtyHi_ = -1;  // rows whose quads are older than the mask (lo > hi: none)
};

class CircleClipper : public ComponentOf<CircleClipper> {
 public:
  static constexpr const char* kTypeName = "CircleClipper";
  static constexpr float kRayLength = 500;

  float diameter = 1;
  Vector2 offset;
  float minMoveDistance = 0.05f;
  Ref<Object> rayPoint;  // where the downward look starts; the clipper's own object when unset
  Ref<CarvedTerrain> terrain;

  // Points the clipper at a terrain copy (null: none). The next carve starts afresh.
  void SetTerrain(CarvedTerrain* t);
  // The next step carves a circle where the clipper stands, then follows its path.
  void StartCarving();
  // Where a world point falls in the plane of `t` for this clipper.
  Vector2 PlanePoint(Vector3 world, const CarvedTerrain& t) const;
  // The remembered point, valid after the first carve since StartCarving.
  bool HasLastPoint() const { return hasLast_; }
  Vector2 LastPoint() const { return last_; }
  // One look down and carve (what every physics step does).
  void Step();

  void OnPhysicsStep() override { Step(); }
  void Read(FieldReader& r) override;

 private:
  bool start_ = false;
  bool hasLast_ = false;
  Vector2 last_;
};

// Makes DeformMesh, CarvedTerrain and CircleClipper known to the level loader.
void RegisterTerrainComponents();
