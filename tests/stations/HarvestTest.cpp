// Harvest fields, their surface and the peeling tool: entering and leaving a field, pressing and
// rising back, paying out the bar, the carved layer's renewal, and who may work a field; and the
// whole road of level 1 from harvest to cash.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>

#include "GameHarness.h"
#include "app/GameSetup.h"
#include "characters/Packs.h"
#include "characters/Player.h"
#include "core/CameraManager.h"
#include "core/GameManager.h"
#include "core/LevelKeys.h"
#include "customers/Client.h"
#include "platform/CameraRig.h"
#include "platform/CarvedTerrain.h"
#include "platform/DeformMesh.h"
#include "platform/Input.h"
#include "platform/Level.h"
#include "platform/Physics.h"
#include "platform/Prefs.h"
#include "platform/Shape.h"
#include "platform/World.h"
#include "services/AdsController.h"
#include "stations/Cam.h"
#include "stations/DefMesh.h"
#include "stations/HarvestCarrier.h"
#include "stations/PeelingDraw.h"
#include "stations/Shelf.h"
#include "stations/SnowDrop.h"
#include "stations/SnowField.h"

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A hired harvester as the staff will bring it: a worker with its own tool and clipper.
class TestHarvester : public ComponentOf<TestHarvester>, public HarvestCarrier {
 public:
  static constexpr const char* kTypeName = "TestHarvester";
  Ref<PeelingDraw> tool;
  Ref<CircleClipper> clip;
  int combat = 0, peaceful = 0;
  PeelingDraw* HarvestTool() override { return tool.Get(); }
  CircleClipper* HarvestCutter() override { return clip.Get(); }
  void CombatMode() override { ++combat; }
  void PeacefullMode() override { ++peaceful; }
};

// A tool under the player's tool node: a ray point above the ground ahead, a roller with an
// outline, one ring, and chips that the field colours.
std::string Tool(const std::string& name, float peelRadius) {
  std::string at = "Player/PeelerPoint/" + name;
  return R"({"name": ")" + name + R"(", "components": {"PeelingDraw": {
      "rayPoint": ")" + at + R"(/Ray", "peelPercent": 0.002, "maxCount": 5, "roll": ")" + at + R"(/Roller",
      "roller": ")" + at + R"(/Roller", "ring": [")" + at + R"(/Ring"], "iceBallsPacks": "Player/Back",
      "p1": ")" + at + R"(/Chip", "peelRadius": )" + std::to_string(peelRadius) + R"(}},
    "children": [
      {"name": "Ray", "position": [0, 0.5, 0]},
      {"name": "Roller", "components": {"Shape": {"kind": "cylinder", "color": [1, 1, 1]}},
       "children": [{"name": "Outline", "components": {"Shape": {"kind": "cylinder", "color": [0, 0, 0]}}}]},
      {"name": "Ring", "scale": [1.2, 0.1, 1.2], "components": {"PeelRing": {"peels": [")" + at + R"(/Ring"]},
        "Shape": {"kind": "cylinder"}, "RingScript": {}, "SphereCollider": {"isTrigger": true, "radius": 0.5}}},
      {"name": "Chip", "components": {"Shape": {"kind": "box", "size": [0.1, 0.1, 0.1]}}}]})";
}

// A field yielding `kind`, whose goods end up sold as `sold`.
std::string Field(const std::string& name, float x, const std::string& kind, const std::string& sold, bool glass,
                  int ring) {
  return R"({"name": ")" + name + R"(", "position": [)" + std::to_string(x) + R"(, 0, 0],
    "components": {
      "SnowField": {"indPeeler": )" + std::to_string(ring) + R"(, "mat": ")" + name + R"(/Surface", "terrain": "#Snow",
                    "forTerrain": ")" + name + R"(/Terrain", "plane": ")" + name + R"(/Surface", "iceCream": "#)" + kind + R"(",
                    "clientLoot": ")" + sold + R"(", "particleCol": [0.2, 0.9, 0.3], "forGlass": )" +
         (glass ? "true" : "false") + R"(, "fx": "#Puff", "shelves": ["ChairShelf"]},
      "BoxCollider": {"isTrigger": true, "size": [6, 2, 6], "center": [0, 1, 0]}},
    "children": [
      {"name": "Surface", "components": {
        "DeformMesh": {"size": [6, 6], "columns": 30, "rows": 30},
        "DefMesh": {"radius": 0.6, "power": 0.3},
        "Shape": {"kind": "mesh", "color": [0.7, 0.5, 0.3]},
        "BoxCollider": {"size": [6, 0.1, 6], "center": [0, -0.05, 0]}}},
      {"name": "Terrain", "position": [0, 0.03, 0], "children": [{"name": "Old", "template": "#Snow"}]}]})";
}

std::string Level() {
  return R"({"objects": [
    {"name": "GameManager", "components": {"GameManager": {"player": "Player", "spawnPosition": "Spawned",
      "ResourcesCurr": ["#Money", "#Wood", "#Plank", "#Glass", "#Chair", "#Sit", "#Vase"], "lb": "#Flyer"}}},
    {"name": "ShopCam", "components": {"VirtualCamera": {"priority": 10}}},
    {"name": "WorkCam", "active": false, "components": {"VirtualCamera": {"priority": 20}}},
    {"name": "CameraManager", "components": {"CameraManager": {"mainCam": "ShopCam", "greedCam": "WorkCam"}}},
    {"name": "Spawned"},
    {"name": "Player", "tag": "Player", "position": [0, 0, -10],
     "components": {
       "Player": {"inventory": "Player/Hand", "iceBalls": "Player/Back", "trashes": "Player/Cash",
                  "peelerPoint": "Player/PeelerPoint", "peeler": "Player/PeelerPoint/Tool0", "cutter": "Player/Cutter"},
       "Rigidbody": {}, "CapsuleCollider": {"radius": 0.45, "height": 2, "center": [0, 1, 0]}},
     "children": [
       {"name": "Hand", "position": [0, 1.1, 0.75], "components": {"Packs": {"max": 5, "neededLoot": ["Chair", "Sit", "Vase"]}}},
       {"name": "Back", "position": [0, 0.7, -0.65], "components": {"Packs": {"max": 20, "neededLoot": ["Wood", "Plank", "Glass"]}}},
       {"name": "Cash", "position": [0, 1.6, 0], "components": {"Packs": {"max": 100, "neededLoot": ["Money"]}}},
       {"name": "PeelerPoint", "position": [0, 0.9, 0.8], "children": [)" +
         Tool("Tool0", 1.0f) + ", " + Tool("Tool1", 1.6f) + R"(]},
       {"name": "Cutter", "position": [0, 0.9, 0.8], "components": {"CircleClipper": {"diameter": 0.5}}}]},
    {"name": "ChairShelf", "position": [-10, 0, 0], "components": {"Shelf": {"storeType": "Chair", "pointToCome": "ChairShelf/Points"}},
     "children": [{"name": "Points", "children": [{"name": "P1", "position": [0, 0, -1]}]}]},
    )" + Field("PlankField", 0, "Plank", "Chair", false, 0) + ", " +
             Field("GlassField", 20, "Glass", "Vase", true, 0) + R"(
  ]})";
}

const char* kFieldTemplates = R"({"templates": [
  {"name": "Snow", "components": {"CarvedTerrain": {"size": [6, 6], "cellSize": 0.1},
                                  "Shape": {"kind": "mesh", "color": [0.95, 0.95, 1, 0.6]}}},
  {"name": "Puff", "components": {"Shape": {"kind": "sphere", "size": [0.5, 0.5, 0.5]}}},
  {"name": "Marker", "tag": "RingTag", "components": {"SphereCollider": {"isTrigger": true, "radius": 1}}}
]})";

struct Harvest {
  World w;
  std::shared_ptr<LevelLibrary> lib = std::make_shared<LevelLibrary>();
  Player* player = nullptr;
  SnowField* plank = nullptr;
  SnowField* glass = nullptr;
  PeelingDraw* tool = nullptr;
  Packs* back = nullptr;
  Packs* hand = nullptr;
  DefMesh* surface = nullptr;

  explicit Harvest(bool start = true) {
    static bool registered = [] {
      RegisterAllComponents();
      RegisterTerrainComponents();
      return true;
    }();
    (void)registered;
    Prefs::DeleteAll();
    ResetGameGlobals();
    std::string error;
    bool ok = lib->LoadFromMemory({{"boot.json", R"({"objects": []})"}, {"level1.json", Level()}},
                                  {{"templates/items.json", ReadText(std::string(PLANKSHOP_SOURCE_DIR) + "/levels/templates/items.json")},
                                   {"templates/field.json", kFieldTemplates}},
                                  w, &error);
    // A broken fixture stops the test at once (gtest reports the exception).
    if (!ok) throw std::runtime_error(error);
    w.SetLibrary(lib);
    w.LoadLevelNow(1);
    player = w.FindPath("Player")->GetComponent<Player>();
    plank = w.FindPath("PlankField")->GetComponent<SnowField>();
    glass = w.FindPath("GlassField")->GetComponent<SnowField>();
    tool = player->peeler.Get();
    back = player->iceBalls.Get();
    hand = player->inventory.Get();
    surface = plank->plane.Get();
    Frames(1);
    if (start) {
      plank->Initialize();
      glass->Initialize();
      Frames(1);
    }
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) w.Tick(0.02f);
  }
  void Run(float seconds) { Frames(static_cast<int>(seconds / 0.02f + 0.5f)); }
  // Puts the player down at once, as if it had walked there.
  void Place(float x, float z) { player->GetObject().SetPosition({x, 0, z}); }
  int Raw(LootType k) const { return back->countTypeFill[static_cast<size_t>(k)]; }
  Object* Holder(SnowField* f) const { return f->forTerrain.Get(); }
};

TEST(HarvestTest, EnteringAFieldPreparesTheToolAndLeavingEndsToolMode) {
  Harvest h;
  ASSERT_NE(h.tool, nullptr);
  EXPECT_FALSE(h.tool->GetObject().ActiveSelf());
  // Three chairs in the hands are thrown away on the way in.
  for (int i = 0; i < 3; ++i) {
    h.w.Instantiate(*GameManager::Instance()->ResourcesCurr[4], h.hand->Anchor());
    ++h.hand->countTypeFill[static_cast<size_t>(LootType::Chair)];
  }
  h.Frames(2);
  EXPECT_TRUE(h.player->b);
  h.Place(0, 0);
  h.Frames(1);
  EXPECT_TRUE(h.player->insnow);
  EXPECT_TRUE(h.plank->inthisSnow);
  EXPECT_TRUE(h.player->work);
  EXPECT_TRUE(h.tool->GetObject().ActiveSelf());
  EXPECT_TRUE(CameraManager::Instance()->InWorkView());
  EXPECT_EQ(h.hand->Anchor()->ChildCount(), 0);
  EXPECT_EQ(h.hand->CountFill(), 0);
  // The tool took the field's settings; the clipper its terrain and the tool's width.
  EXPECT_EQ(h.tool->iceCream, h.plank->iceCream);
  EXPECT_FALSE(h.tool->crasher);
  EXPECT_EQ(h.tool->mat->color, h.plank->mat->color);
  EXPECT_EQ(h.tool->p1->color, Color(0.2f, 0.9f, 0.3f));
  CircleClipper* cutter = h.player->cutter.Get();
  EXPECT_TRUE(cutter->Enabled());
  EXPECT_FLOAT_EQ(cutter->diameter, h.tool->peelRadius);
  EXPECT_EQ(cutter->terrain.Get(), h.plank->CurrentTerrain());

  h.Place(0, -10);
  h.Frames(1);
  EXPECT_FALSE(h.player->insnow);
  EXPECT_FALSE(h.plank->inthisSnow);
  EXPECT_FALSE(h.player->work);
  EXPECT_FALSE(h.tool->GetObject().ActiveSelf());
  EXPECT_FALSE(cutter->Enabled());
  EXPECT_FALSE(CameraManager::Instance()->InWorkView());
  EXPECT_TRUE(h.surface->start);
}

TEST(HarvestTest, AFullBarPaysMaxCountAndLeavingHandsOverTheRest) {
  Harvest h;
  h.Place(0, 0);
  h.Frames(1);
  h.tool->percent = 1;
  h.Frames(1);
  EXPECT_LT(h.tool->percent, 1);
  h.Run(0.5f);
  EXPECT_EQ(h.Raw(LootType::Plank), 5);
  EXPECT_EQ(h.back->CountFill(), 5);
  // Half a bar, handed over on the way out: 0.5 * 4 + 1 = 3.
  h.tool->percent = 0.5f;
  h.Place(0, -10);
  h.Run(0.5f);
  EXPECT_EQ(h.Raw(LootType::Plank), 8);
  EXPECT_FLOAT_EQ(h.tool->percent, 0);
}

TEST(HarvestTest, PayOutCountsAndTheRoomLeft) {
  struct Case {
    float perc;
    int max, before;  // stack capacity and what it holds already
    int paid;
  };
  for (const Case& c : {Case{1, 20, 0, 5}, Case{0.5f, 20, 0, 3}, Case{0.1f, 20, 0, 1}, Case{0.25f, 20, 0, 2},
                        Case{0.01f, 20, 0, 1}, Case{0, 20, 0, 0}, Case{1, 20, 17, 3}, Case{1, 20, 20, 0},
                        Case{3, 20, 0, 5}}) {
    Harvest h;
    h.back->max = c.max;
    for (int i = 0; i < c.before; ++i) {
      h.w.Instantiate(*GameManager::Instance()->ResourcesCurr[2], h.back->Anchor());
      ++h.back->countTypeFill[static_cast<size_t>(LootType::Plank)];
    }
    h.tool->iceCream = h.plank->iceCream;
    EXPECT_EQ(h.tool->SpawnIceCream(c.perc), c.paid) << c.perc << " " << c.before;
    h.Run(0.4f);
    EXPECT_EQ(h.back->CountFill(), c.before + c.paid) << c.perc << " " << c.before;
  }
}

TEST(HarvestTest, GlassPaysOneItemPerTenthAndTheRollerStandsStill) {
  Harvest h;
  h.Place(20, 0);
  h.Frames(1);
  ASSERT_TRUE(h.glass->inthisSnow);
  EXPECT_TRUE(h.tool->crasher);
  for (int tenth = 0; tenth < 10; ++tenth) {
    h.tool->percent = 0.1f;
    h.Frames(1);
    EXPECT_LT(h.tool->percent, 0.1f);
    EXPECT_FLOAT_EQ(h.tool->RollPercent(), 0);
  }
  h.Run(0.5f);
  EXPECT_EQ(h.Raw(LootType::Glass), 10);
  // On a plank field the roller shows the bar.
  h.Place(20, -10);
  h.Frames(1);
  h.Place(0, 0);
  h.Frames(1);
  EXPECT_FALSE(h.tool->crasher);
  h.tool->percent = 0.4f;
  h.Frames(1);
  EXPECT_NEAR(h.tool->RollPercent(), 0.4f, 0.01f);
  EXPECT_GE(h.tool->percent, 0.4f);
}

TEST(HarvestTest, AFullStackTakesNothingResetsTheBarAndEndsToolMode) {
  Harvest h;
  h.back->max = 2;
  h.Place(0, 0);
  h.Frames(1);
  h.tool->percent = 1;
  h.Frames(1);
  // Only the room left was sent; the bar is empty all the same and the full stack sent the
  // player out of tool mode, still standing on the field.
  EXPECT_EQ(h.back->CountFill(), 2);
  h.Run(0.5f);
  EXPECT_EQ(h.Raw(LootType::Plank), 2);
  EXPECT_FALSE(h.player->work);
  EXPECT_FALSE(h.tool->GetObject().ActiveSelf());
  EXPECT_TRUE(h.player->insnow);
  EXPECT_FLOAT_EQ(h.tool->percent, 0);
  EXPECT_EQ(h.tool->SpawnIceCream(1), 0);
  h.Run(0.5f);
  EXPECT_EQ(h.back->CountFill(), 2);
}

TEST(HarvestTest, PressingCountsFreshPointsOnce) {
  Harvest h;
  DefMesh* s = h.surface;
  ASSERT_EQ(s->verts.size(), 31u * 31u);
  size_t under = static_cast<size_t>(19 * 31 + 15);  // (0, 0.8): column 15, row 19
  int first = s->DeformMeshPlane({0, 0, 0.8f});
  EXPECT_GT(first, 20);
  EXPECT_EQ(s->PressedCount(), first);
  EXPECT_FLOAT_EQ(s->verts[under].y, -0.3f);
  EXPECT_FLOAT_EQ(s->meshFilter->Vertices()[under].y, -0.3f);  // written back for drawing
  uint64_t drawn = s->meshFilter->Version();
  EXPECT_EQ(s->DeformMeshPlane({0, 0, 0.8f}), 0);
  EXPECT_EQ(s->meshFilter->Version(), drawn);
  // A press overlapping the first counts only what is new.
  int second = s->DeformMeshPlane({0.4f, 0, 0.8f});
  EXPECT_GT(second, 0);
  EXPECT_LT(second, first);
  EXPECT_EQ(s->PressedCount(), first + second);
  // A press that leaves the points at rest counts them, and they stay fresh.
  s->power = 0;
  int still = s->DeformMeshPlane({-2, 0, -2});
  EXPECT_GT(still, 0);
  EXPECT_EQ(s->DeformMeshPlane({-2, 0, -2}), still);
  EXPECT_EQ(s->PressedCount(), first + second);

  // The tool standing still presses once: the bar grows in the first frame only.
  Harvest t;
  t.Place(0, 0);
  t.Frames(1);
  float bar = t.tool->percent;
  EXPECT_NEAR(bar, 0.002f * static_cast<float>(t.surface->PressedCount()), 1e-5);
  EXPECT_GT(bar, 0);
  t.Frames(5);
  EXPECT_FLOAT_EQ(t.tool->percent, bar);
  // The press radius follows the ring of the field: half its x scale.
  EXPECT_FLOAT_EQ(t.surface->radius, 0.6f);
}

TEST(HarvestTest, APressTakesEveryVertexAtRestWithinReachAndTheHolderDrawsIt) {
  struct Case {
    float x, z, radius;
  };
  // Middle, edges and corners, off the surface, nothing in reach, reaches that end on grid points
  // (0.2 apart), scattered presses, all of it; the glass field's surface stands 20 to the side, so
  // its presses are mapped into its own coordinates.
  std::vector<Case> cases = {{0, 0.8f, 0.6f},   {0.37f, -1.21f, 0.36f}, {3, 3, 0.6f},      {-3, 0.1f, 0.6f},
                             {2.9f, -3.1f, 1},  {4.5f, 0, 0.6f},        {0, 0, 0.0001f},   {0, 0, 0},
                             {0, 0, -1},        {0.2f, 0.4f, 0.04f},    {-1.1f, 1.3f, 0.02f}, {1.6f, 2, 0.16f}};
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> at(-3.5f, 3.5f), reach(0.001f, 0.5f);
  for (int i = 0; i < 30; ++i) cases.push_back({at(rng), at(rng), reach(rng)});
  cases.insert(cases.end(), {{1, 1, 100}, {-3.4f, 2, 0.3f}});
  Harvest h;
  for (SnowField* field : {h.plank, h.glass}) {
    DefMesh* s = field->plane.Get();
    DeformMesh* holder = s->meshFilter.Get();
    ASSERT_NE(holder, nullptr);
    float side = field->GetObject().Position().x;
    for (const Case& c : cases) {
      s->radius = c.radius;
      for (float y : {0.0f, -0.1f}) {  // pressed twice: the second press finds some already down
        std::vector<Vector3> before = s->verts;
        Vector3 at{side + c.x, y, c.z};
        int pressed = s->DeformMeshPlane(at);
        Vector3 local = s->GetObject().InverseTransformPoint(at);
        int expected = 0;
        for (size_t i = 0; i < before.size(); ++i) {
          bool rest = (before[i] - s->startedPoints[i]).SqrLength() < DefMesh::kRestEpsilon;
          bool takes = rest && (before[i] - local).SqrLength() < c.radius;
          expected += takes ? 1 : 0;
          ASSERT_FLOAT_EQ(s->verts[i].y, takes ? before[i].y - s->power : before[i].y) << i << " at " << c.x << "," << c.z;
        }
        EXPECT_EQ(pressed, expected) << c.x << "," << c.z << " r " << c.radius;
        ASSERT_EQ(holder->Vertices(), s->verts);
      }
    }
    EXPECT_EQ(s->PressedCount(), static_cast<int>(s->verts.size()));  // the last case took everything
  }
}

TEST(HarvestTest, TheRiseMovesExactlyThePressedVerticesAndARestedSurfaceStaysUntouched) {
  Harvest h;
  DefMesh* s = h.surface;
  DeformMesh* holder = s->meshFilter.Get();
  // What the rise does, the plain way: every vertex away from rest goes to rest height - 1 + n.
  std::vector<Vector3> model = s->verts;
  auto rise = [&](float n) {
    for (size_t i = 0; i < model.size(); ++i)
      if ((model[i] - s->startedPoints[i]).SqrLength() >= DefMesh::kRestEpsilon) {
        const Vector3& rest = s->startedPoints[i];
        model[i] = n >= 1 ? rest : Vector3{rest.x, rest.y - 1 + n, rest.z};
      }
  };
  auto sync = [&] { model = s->verts; };
  s->DeformMeshPlane({0, 0, 0.8f});
  s->DeformMeshPlane({-2, 0, -2});
  sync();
  for (float n : {0.0f, 0.25f, 0.5f}) {
    s->ClearPlane(n);
    rise(n);
    ASSERT_EQ(s->verts, model) << n;
    ASSERT_EQ(holder->Vertices(), s->verts);
  }
  // Fresh presses and mended points during the rise join and leave it.
  ASSERT_GT(s->DeformMeshPlane({1.5f, 0, 1.5f}), 0);
  s->snowdropRadius = 0.1f;
  s->ReturnMeshPlane({0, -0.5f, 0.8f});  // where the risen surface is now
  EXPECT_TRUE(s->AtRest(static_cast<size_t>(19 * 31 + 15)));
  ASSERT_EQ(holder->Vertices(), s->verts);
  sync();
  // A step a hair below the top already counts as rest; the last step then has nothing to do.
  for (float n : {0.6f, 0.9f, 0.999999f, 1.0f}) {
    s->ClearPlane(n);
    rise(n);
    ASSERT_EQ(s->verts, model) << n;
    ASSERT_EQ(holder->Vertices(), s->verts);
  }
  EXPECT_EQ(s->PressedCount(), 0);
  EXPECT_NE(s->verts, s->startedPoints);
  // Back at rest, further steps of the rise change nothing and are not drawn again.
  std::vector<Vector3> rested = s->verts;
  uint64_t drawn = holder->Version();
  for (float n : {0.0f, 0.5f, 1.0f}) s->ClearPlane(n);
  EXPECT_EQ(holder->Version(), drawn);
  EXPECT_EQ(s->verts, rested);
  // And the whole surface is fresh again.
  s->radius = 0.6f;
  EXPECT_GT(s->DeformMeshPlane({0, 0, 0.8f}), 20);
}

TEST(HarvestTest, TheHolderTakesEveryStepOfTheRiseWhoeverWroteItLast) {
  enum class Before { Nothing, HolderWrittenElsewhere, ListsRefused, ListsReplaced };
  for (Before before : {Before::Nothing, Before::HolderWrittenElsewhere, Before::ListsRefused, Before::ListsReplaced}) {
    SCOPED_TRACE(static_cast<int>(before));
    Harvest h;
    DefMesh* s = h.surface;
    DeformMesh* holder = s->meshFilter.Get();
    ASSERT_GT(s->DeformMeshPlane({0, 0, 0.8f}), 0);
    ASSERT_GT(s->DeformMeshPlane({-2, 0, -2}), 0);
    s->ClearPlane(0);
    std::vector<Vector3> rest = s->startedPoints;
    if (before == Before::HolderWrittenElsewhere) {
      std::vector<Vector3> other = holder->Vertices();
      for (Vector3& v : other) v.y = 5;
      ASSERT_TRUE(holder->SetVertices(other));
    } else if (before == Before::ListsRefused) {
      // Shorter lists, which the holder refuses, then lists of its size again: all of them at rest,
      // but a hair off their rest points' x, and a stretch pressed anew.
      s->verts.pop_back();
      s->startedPoints.pop_back();
      s->ClearPlane(0.1f);
      s->startedPoints = rest;
      s->verts = rest;
      for (Vector3& v : s->verts) v.x += 4e-6f;
      ASSERT_GT(s->DeformMeshPlane({1, 0, 1}), 0);
    } else if (before == Before::ListsReplaced) {
      // The same with nothing written in between, rest points at uneven heights, and a share of
      // the new lists pressed by hand.
      s->verts.pop_back();
      s->startedPoints.pop_back();
      ASSERT_EQ(s->DeformMeshPlane({40, 0, 40}), 0);
      for (size_t i = 0; i < rest.size(); ++i) rest[i].y = 0.125f * static_cast<float>(i % 5);
      s->startedPoints = rest;
      s->verts = rest;
      for (size_t i = 0; i < rest.size(); i += 3) s->verts[i].y -= 0.5f;
    }
    std::vector<Vector3> model = s->verts;
    for (float n : {0.2f, 0.5f, 0.9f, 0.999999f, 1.0f}) {
      for (size_t i = 0; i < model.size(); ++i)
        if ((model[i] - s->startedPoints[i]).SqrLength() >= DefMesh::kRestEpsilon) {
          const Vector3& rest = s->startedPoints[i];
          model[i] = n >= 1 ? rest : Vector3{rest.x, rest.y - 1 + n, rest.z};
        }
      uint64_t drawn = holder->Version();
      s->ClearPlane(n);
      ASSERT_EQ(s->verts, model) << n;
      ASSERT_EQ(holder->Vertices(), s->verts) << n;
      EXPECT_EQ(holder->Version(), drawn + (n < 1 ? 1 : 0)) << n;
    }
    EXPECT_EQ(s->PressedCount(), 0);
  }
}

TEST(HarvestTest, TheSurfaceRisesBackOverTwoSecondsAndIsNotFreshMeanwhile) {
  Harvest h;
  DefMesh* s = h.surface;
  size_t under = static_cast<size_t>(19 * 31 + 15);
  size_t far = 0;  // a corner, never pressed
  h.Place(0, 0);
  h.Frames(1);
  ASSERT_GT(s->PressedCount(), 0);
  // Off and straight back on: the stretch under the tool is below rest and yields nothing.
  h.Place(0, -10);
  h.Frames(1);
  EXPECT_TRUE(s->start);
  EXPECT_FLOAT_EQ(s->verts[under].y, -1);  // the first step drops it one unit below rest
  EXPECT_FLOAT_EQ(s->verts[far].y, 0);
  EXPECT_EQ(h.back->CountFill(), 1);  // the first press, handed over on leaving
  h.Place(0, 0);
  h.Frames(10);
  EXPECT_TRUE(h.player->work);
  EXPECT_FLOAT_EQ(h.tool->percent, 0);
  h.Run(0.8f);
  EXPECT_FLOAT_EQ(h.tool->percent, 0);
  EXPECT_NEAR(s->verts[under].y, -0.5f, 0.02f);
  EXPECT_TRUE(s->start);
  // Once risen back fully, the same stretch is fresh again.
  h.Run(1.3f);
  EXPECT_FALSE(s->start);
  EXPECT_GT(h.tool->percent, 0);
  EXPECT_FLOAT_EQ(s->verts[far].y, 0);
}

TEST(HarvestTest, WhilePausedNothingIsPressedButAPendingPayOutHappens) {
  Harvest h;
  h.Place(0, 0);
  h.Frames(1);
  int pressed = h.surface->PressedCount();
  h.w.SetTimeScale(0);
  h.tool->percent = 1;
  h.Place(1.5f, 1.5f);
  h.Frames(3);
  EXPECT_EQ(h.back->CountFill(), 5);
  EXPECT_EQ(h.surface->PressedCount(), pressed);
  h.w.SetTimeScale(1);
  h.Frames(1);
  EXPECT_GT(h.surface->PressedCount(), pressed);
}

TEST(HarvestTest, TheTerrainLayerIsCarvedAndRenewedWithoutStaleCopies) {
  Harvest h;
  Object* holder = h.Holder(h.plank);
  // The copy that the level data left in the holder went with the first renewal.
  ASSERT_EQ(holder->ChildCount(), 1);
  CarvedTerrain* first = h.plank->CurrentTerrain();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(holder->GetChild(0), &first->GetObject());
  EXPECT_EQ(first->owner.Get(), &h.plank->GetObject());
  // Two renewals in one frame leave one copy, the newest.
  h.plank->RespawnTerra();
  h.plank->RespawnTerra();
  h.Frames(1);
  ASSERT_EQ(holder->ChildCount(), 1);
  EXPECT_EQ(holder->GetChild(0)->GetComponent<CarvedTerrain>(), h.plank->CurrentTerrain());

  // The player carves the copy it stands on; a renewal under it moves its clipper to the new copy.
  h.Place(0, 0);
  h.Frames(2);
  CarvedTerrain* worked = h.plank->CurrentTerrain();
  CircleClipper* cutter = h.player->cutter.Get();
  EXPECT_EQ(cutter->terrain.Get(), worked);
  EXPECT_GT(worked->CarvedCount(), 0);
  EXPECT_TRUE(worked->IsCarved(cutter->PlanePoint({0, 0, 0.8f}, *worked)));
  Ref<CarvedTerrain> old(worked);
  h.plank->RespawnTerra();
  CarvedTerrain* renewed = h.plank->CurrentTerrain();
  ASSERT_NE(renewed, worked);
  EXPECT_EQ(cutter->terrain.Get(), renewed);
  h.Frames(1);
  EXPECT_FALSE(old);
  EXPECT_GT(renewed->CarvedCount(), 0);  // carved again from where the player stands
  h.Place(1, 1);
  h.Frames(2);
  EXPECT_TRUE(renewed->IsCarved(cutter->PlanePoint({1, 0, 1.8f}, *renewed)));
  // Leaving lets go of the field's copy at once, and the layer is whole again.
  h.Place(0, -10);
  h.Frames(1);
  EXPECT_FALSE(cutter->terrain);
  EXPECT_EQ(h.plank->CurrentTerrain()->CarvedCount(), 0);
  EXPECT_EQ(holder->ChildCount(), 1);
}

TEST(HarvestTest, StayingRenewsHalfASecondAfterTheLastReport) {
  Harvest h;
  h.Place(0, 0);
  h.Frames(1);
  CarvedTerrain* onEntry = h.plank->CurrentTerrain();
  h.Run(1.0f);
  EXPECT_EQ(h.plank->CurrentTerrain(), onEntry);  // reported every step: no renewal under the player
  EXPECT_TRUE(h.plank->spawn);
  h.Place(0, -10);
  h.Frames(1);
  CarvedTerrain* onExit = h.plank->CurrentTerrain();
  EXPECT_NE(onExit, onEntry);
  h.Run(0.4f);
  EXPECT_EQ(h.plank->CurrentTerrain(), onExit);
  h.Run(0.2f);
  EXPECT_NE(h.plank->CurrentTerrain(), onExit);
  EXPECT_FALSE(h.plank->spawn);
  // Every renewal plays the field's effect once.
  auto puffs = [&] {
    int n = 0;
    for (Object* r : h.w.Roots()) n += r->name == "Puff" && !r->IsDestroying() ? 1 : 0;
    return n;
  };
  EXPECT_GT(puffs(), 0);
  h.Run(SnowField::kFxLifetime + 0.1f);
  EXPECT_EQ(puffs(), 0);
}

TEST(HarvestTest, OnlyOneFieldHoldsThePlayer) {
  Harvest h;
  h.player->insnow = true;  // marked as on another field
  h.Place(20, 0);
  h.Frames(2);
  EXPECT_FALSE(h.glass->inthisSnow);
  EXPECT_FALSE(h.player->work);
  EXPECT_FALSE(h.tool->crasher);
}

TEST(HarvestTest, LeavingRequestsAnInterstitialOnceTheCounterIsBought) {
  Harvest h;
  AdsController::ShowInterstitial("before");
  h.Place(0, 0);
  h.Frames(1);
  h.Place(0, -10);
  h.Frames(1);
  EXPECT_EQ(AdsController::LastPlacement(), "before");
  Prefs::SetInt(LevelKey("SellCounter"), 1);
  h.Place(20, 0);
  h.Frames(1);
  EXPECT_EQ(AdsController::LastPlacement(), "before");
  h.Place(20, -10);
  h.Frames(1);
  EXPECT_EQ(AdsController::LastPlacement(), "exit_room_Vase");
  h.Place(0, 0);
  h.Frames(1);
  h.Place(0, -10);
  h.Frames(1);
  EXPECT_EQ(AdsController::LastPlacement(), "exit_room_Chair");
}

TEST(HarvestTest, StartedFieldsAddTheirKindsToWhatClientsOrder) {
  Harvest h(false);
  GameManager* gm = GameManager::Instance();
  EXPECT_TRUE(gm->clientOrders.empty());
  // Not started, a field ignores the player.
  h.Place(0, 0);
  h.Frames(2);
  EXPECT_FALSE(h.player->work);
  h.Place(0, -10);
  h.Frames(1);
  h.plank->Initialize();
  h.glass->Initialize();
  h.plank->Initialize();  // a site may start its building twice
  EXPECT_EQ(gm->clientOrders, (std::vector<LootType>{LootType::Chair, LootType::Vase}));
  EXPECT_TRUE(h.w.FindPath("ChairShelf")->GetComponent<Shelf>()->canGather);
  EXPECT_EQ(h.plank->player.Get(), h.player);

  // A client that comes afterwards, to a shelf of its own, takes both kinds.
  h.w.FindPath("ChairShelf")->GetComponent<Shelf>()->Initialize();
  Object* c = h.w.CreateObject("Client", h.w.FindPath("Spawned"));
  c->tag = "Client";
  Packs* bag = h.w.CreateObject("Bag", c)->AddComponent<Packs>();
  Client* client = c->AddComponent<Client>();
  client->inventory.Set(bag);
  h.Frames(3);
  ASSERT_EQ(client->target.Get(), h.w.FindPath("ChairShelf/Points/P1"));
  EXPECT_TRUE(Packs::CheckNeededLoot(LootType::Chair, bag));
  EXPECT_TRUE(Packs::CheckNeededLoot(LootType::Vase, bag));
}

struct WorkerOnField {
  Object* worker;
  TestHarvester* carrier;
  PeelingDraw* tool = nullptr;
  CircleClipper* clip = nullptr;
  WorkerOnField(Harvest& h, bool withCarrier, bool withTool) {
    worker = h.w.CreateObject("Worker", h.w.FindPath("Spawned"));
    worker->tag = "Worker";
    worker->SetLocalPosition({10, 0, -10});
    worker->AddComponent<Rigidbody>()->isKinematic = true;
    worker->AddComponent<CapsuleCollider>()->SetCenter({0, 1, 0});
    carrier = withCarrier ? worker->AddComponent<TestHarvester>() : nullptr;
    if (withTool) {
      tool = h.w.CreateObject("Tool", worker)->AddComponent<PeelingDraw>();
      clip = h.w.CreateObject("Clip", worker)->AddComponent<CircleClipper>();
      carrier->tool.Set(tool);
      carrier->clip.Set(clip);
    }
  }
  void At(float x, float z) { worker->SetPosition({x, 0, z}); }
};

TEST(HarvestTest, WorkersWithoutAHarvestingToolChangeNothing) {
  for (bool withCarrier : {false, true}) {
    Harvest h;
    WorkerOnField passer(h, withCarrier, false);
    // Across the field alone: no rise, no renewal.
    CarvedTerrain* copy = h.plank->CurrentTerrain();
    passer.At(0, 2);
    h.Frames(3);
    passer.At(10, -10);
    h.Run(1.0f);
    EXPECT_EQ(h.plank->CurrentTerrain(), copy);
    EXPECT_FALSE(h.surface->start);
    EXPECT_FALSE(h.plank->spawn);
    EXPECT_EQ(h.plank->WorkersOnField(), 0);
    EXPECT_FALSE(h.plank->tmpWorker);
    // Across the field while the player works it: the player's work goes on untouched.
    h.Place(0, 0);
    h.Frames(1);
    copy = h.plank->CurrentTerrain();
    passer.At(1, 2);
    h.Frames(3);
    passer.At(10, -10);
    h.Frames(3);
    EXPECT_TRUE(h.player->work);
    EXPECT_TRUE(h.tool->GetObject().ActiveSelf());
    EXPECT_EQ(h.plank->CurrentTerrain(), copy);
    EXPECT_EQ(h.player->cutter->terrain.Get(), copy);
    EXPECT_FALSE(h.surface->start);
    if (passer.carrier) {
      EXPECT_EQ(passer.carrier->combat + passer.carrier->peaceful, 0);
    }
  }
}

TEST(HarvestTest, AHarvesterWorksTheFieldAndItsLeavingMovesThePlayerToTheNewCopy) {
  Harvest h;
  WorkerOnField w(h, true, true);
  h.Place(0, 0);
  h.Frames(1);
  w.At(2, 2);
  h.Frames(1);
  EXPECT_EQ(w.carrier->combat, 1);
  EXPECT_EQ(h.plank->tmpWorker.Get(), w.carrier);
  EXPECT_EQ(h.plank->WorkersOnField(), 1);
  EXPECT_EQ(w.tool->iceCream, h.plank->iceCream);
  EXPECT_EQ(w.tool->indPeeler, 0);
  EXPECT_FALSE(w.tool->crasher);
  EXPECT_EQ(w.clip->terrain.Get(), h.plank->CurrentTerrain());
  CarvedTerrain* before = h.plank->CurrentTerrain();
  w.At(10, -10);
  h.Frames(1);
  EXPECT_EQ(w.carrier->peaceful, 1);
  EXPECT_EQ(h.plank->WorkersOnField(), 0);
  EXPECT_TRUE(h.surface->start);
  // Renewed while the player still stands on the field: the player carves the new copy, the
  // harvester that left points at none.
  CarvedTerrain* now = h.plank->CurrentTerrain();
  EXPECT_NE(now, before);
  EXPECT_EQ(h.player->cutter->terrain.Get(), now);
  EXPECT_FALSE(w.clip->terrain);
  h.Frames(1);
  EXPECT_EQ(h.Holder(h.plank)->ChildCount(), 1);
  EXPECT_TRUE(h.player->work);
}

TEST(HarvestTest, FlakesMendAndThePointerPresses) {
  Harvest h;
  DefMesh* s = h.surface;
  s->power = 0.1f;
  s->radius = 0.6f;
  ASSERT_GT(s->DeformMeshPlane({1, 0, 1}), 0);
  int pressed = s->PressedCount();
  // A flake lands just above (1, 1): the pressed points within its reach come back.
  Object* flakes = h.w.CreateObject("Flakes");
  SnowDrop* drop = flakes->AddComponent<SnowDrop>();
  drop->OnParticleCollision(&s->GetObject(), {ParticleCollisionEvent{{1, 0.5f, 1}, {0, 1, 0}}});
  EXPECT_LT(s->PressedCount(), pressed);
  EXPECT_TRUE(s->AtRest(static_cast<size_t>(20 * 31 + 20)));
  int mended = s->PressedCount();
  drop->OnParticleCollision(h.w.FindPath("Player"), {ParticleCollisionEvent{{1, 0.5f, 1}, {0, 1, 0}}});
  EXPECT_EQ(s->PressedCount(), mended);  // landed on something without a surface: nothing

  // The pointer probe presses where the pointer points and leaves a marker there.
  Object* eye = h.w.CreateObject("Eye");
  eye->SetLocalPosition({-2, 10, -2});
  eye->SetLocalRotation(Quaternion::Euler(90, 0, 0));
  eye->AddComponent<Camera>();
  Cam* probe = eye->AddComponent<Cam>();
  probe->ring = h.lib->FindTemplate("Marker");
  h.Frames(2);
  EXPECT_EQ(s->PressedCount(), mended);  // no pointer down
  h.w.Input().pointerDown = true;
  h.w.Input().thumbPoint = {540, 960};
  h.Frames(1);
  h.w.Input().pointerDown = false;
  EXPECT_GT(s->PressedCount(), mended);
  EXPECT_FALSE(s->AtRest(static_cast<size_t>(5 * 31 + 5)));  // (-2, -2)
  Object* marker = nullptr;
  for (Object* o : h.w.FindPath("Spawned")->Children())
    if (o->tag == "RingTag") marker = o;
  ASSERT_NE(marker, nullptr);
  EXPECT_NEAR(marker->Position().x, -2, 1e-3);
  EXPECT_NEAR(marker->Position().z, -2, 1e-3);
  // The tool's ring sweeps markers away as it passes.
  Ref<Object> m(marker);
  h.Place(-2, -2.8f);
  h.Frames(5);
  EXPECT_FALSE(m);
}

}  // namespace

// ---- the whole loop in level 1 -----------------------------------------------------------------

namespace {

using nlohmann::json;

// The game's levels in a folder of their own, for the test to add its route points to.
void WriteHarvestLevels(const std::string& dir) {
  namespace fs = std::filesystem;
  fs::path src = fs::path(PLANKSHOP_SOURCE_DIR) / "levels";
  fs::copy(src, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

}  // namespace

TEST(HarvestLoopTest, HarvestedPlanksBecomeChairsThatSellForCash) {
  RegisterTerrainComponents();
  TempDir levels;
  WriteHarvestLevels(levels.path);
  {
    // Points to steer by, so the walk goes round the shelf and the goods left lying about.
    json level = json::parse(ReadText(levels / "level1.json"));
    for (auto [name, x, z] : {std::tuple{"RouteA", 5.5f, -2.0f}, {"RouteB", 7.8f, 2.5f}, {"RouteC", 7.8f, 6.5f},
                              {"RouteD", 3.0f, 11.5f}})
      level["objects"].push_back({{"name", name}, {"position", {x, 0, z}}});
    // Goods lying about, which the loop must not need.
    json lying = json::parse(ReadText(std::string(PLANKSHOP_SOURCE_DIR) + "/tests/characters/FreeItems.json"));
    for (const json& o : lying["objects"]) level["objects"].push_back(o);
    WriteFile(levels / "level1.json", level.dump(1));
  }
  WriteFile(levels / "script.jsonl", R"(
{"at": 3.0, "goto": "PlankFieldStart"}
{"at": 5.5, "stick": [1, 0]}
{"at": 6.3, "stick": [0, 1]}
{"at": 6.5, "stick": [-1, 0]}
{"at": 7.3, "stick": [0, 1]}
{"at": 7.5, "stick": [1, 0]}
{"at": 8.3, "stick": [0, 1]}
{"at": 8.5, "stick": [-1, 0]}
{"at": 9.3, "stick": [0, 1]}
{"at": 9.5, "stick": [1, 0]}
{"at": 10.3, "stick": null}
{"at": 10.3, "goto": "ConveyorLoad"}
{"at": 13.0, "stick": null}
{"at": 13.0, "goto": "ConveyorTake"}
{"at": 19.0, "stick": null}
{"at": 19.0, "goto": "RouteA"}
{"at": 22.0, "stick": null}
{"at": 22.0, "goto": "ShelfLoad"}
{"at": 25.0, "stick": null}
{"at": 25.0, "goto": "RouteB"}
{"at": 26.0, "stick": null}
{"at": 26.0, "goto": "RouteC"}
{"at": 27.5, "stick": null}
{"at": 27.5, "goto": "RouteD"}
{"at": 29.5, "stick": null}
{"at": 29.5, "goto": "CashierSpot"}
{"at": 70.0, "stick": null}
{"at": 70.0, "goto": "CounterCash"}
)");
  GameRun run;
  std::vector<std::string> args = {"--levels", levels.path, "--script", levels / "script.jsonl", "--dump", levels / "dump.json"};
  for (const std::string& a : FirstShopBought()) args.push_back(a);
  ASSERT_TRUE(run.Start(args));
  run.Run(0.5);
  ASSERT_EQ(run.world().LevelIndex(), 1);
  // What lies about in the level by hand must still lie there at the end: every chair sold was
  // made on the conveyor from planks harvested on the field.
  Ref<Object> freeItems(run.world().FindPath("FreeItems"));
  ASSERT_TRUE(freeItems);
  int lying = freeItems->ChildCount();
  for (Object* o : freeItems->Children()) EXPECT_EQ(o->name.rfind("FreePlank", 0), std::string::npos) << o->name;
  int mostPlanks = 0, mostChairs = 0;
  bool paidOnStopping = false;  // standing still on the field hands the bar over
  for (int i = 0; i < 745; ++i) {
    run.Run(0.1);
    Player* p = GameManager::Instance()->player.Get();
    ASSERT_NE(p, nullptr);
    mostPlanks = std::max(mostPlanks, p->iceBalls->countTypeFill[static_cast<size_t>(LootType::Plank)]);
    mostChairs = std::max(mostChairs, p->inventory->countTypeFill[static_cast<size_t>(LootType::Chair)]);
    if (p->work && !p->isMoving && p->iceBalls->CountFill() > 0 && p->peeler->percent == 0) paidOnStopping = true;
  }
  EXPECT_TRUE(paidOnStopping);
  EXPECT_GE(mostPlanks, 9);
  EXPECT_GE(mostChairs, 3);
  EXPECT_EQ(freeItems->ChildCount(), lying);
  for (Object* o : freeItems->Children()) EXPECT_EQ(o->ChildCount(), 1) << o->name << " was taken";
  run.Stop();
  nlohmann::json dump = ReadJson(levels / "dump.json");
  ASSERT_TRUE(dump.is_object());
  EXPECT_GT(dump["cash"].get<int>(), 0);
  EXPECT_EQ(dump["prefs"]["Cash"]["value"], dump["cash"]);
}
