// Level data: building levels and templates, references, and the faults the loader reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/Level.h"
#include "platform/World.h"

namespace {

// Checks level loading by feeding it small JSON levels and templates, then comparing either the
// objects that come out or the text of the fault. Holder is a component with a field of each kind
// the data needs, a check across two fields and some operations that data can call. Loaded
// registers Holder, loads the data behind an empty boot level and keeps the outcome. A test that
// wants live objects must then give the library to the world and enter level 1, in that order. The
// test for gaps in the numbering loads real files from a temporary directory instead.
class Holder : public ComponentOf<Holder> {
 public:
  static constexpr const char* kTypeName = "TestHolder";
  int count = 1;
  float speed = 2;
  std::string label;
  Ref<Object> target;
  Ref<Holder> other;
  // A bare pointer to a template, not owned here. The tests that follow it keep the library in
  // Loaded alive for as long as they do.
  const Template* item = nullptr;
  std::vector<Ref<Object>> points;
  enum class Kind { Money, Wood, Plank } kind = Kind::Money;
  // The keys asked for here are the ones TestHolder accepts in level data: a misspelt one such as
  // "cuont" is reported as an unknown field. A new field therefore needs its line here before a
  // level can set it.
  void Read(FieldReader& r) override {
    r.Get("count", count);
    r.Get("speed", speed);
    r.Get("label", label);
    r.Get("target", target);
    r.Get("other", other);
    r.Get("item", item);
    r.Get("points", points);
    // The names stand in the order of the enumerators, so "Plank", the third name, gives
    // Kind::Plank. Keep the two lists in step when adding a kind; a name outside the list, such as
    // "Gold", is a fault.
    r.GetEnum("kind", kind, {"Money", "Wood", "Plank"});
    r.Get("calls", calls);
  }
  std::vector<Binding> calls;
  // Not read from the data, so it starts at 0 and counts nothing but calls to Ping.
  int pings = 0;
  void Ping() { ++pings; }
  // Adds rather than sets, so the result shows both the starting value and the argument: a count
  // of 1 bumped by 4 gives 5.
  void Bump(int by) { count += by; }
  void Rename(const std::string& to) { label = to; }
  // The strings are what "call" in level data is matched against, and the signature decides what
  // "arg" must be: Ping refuses one, Bump wants an int, Rename is given text. The faults quote
  // these names, as in "Bump takes an int".
  static void DeclareOperations(OperationTable<Holder>& ops) {
    ops.Add("Ping", &Holder::Ping);
    ops.Add("Bump", &Holder::Bump);
    ops.Add("Rename", &Holder::Rename);
  }
  // A rule over two fields, which can only be judged once both are in. The bound is strict: 100
  // passes without a label, 101 does not. The fault is pinned to "label", the field that has to be
  // filled in, and not to "count".
  void Validate(FieldReader& r) override {
    if (count > 100 && label.empty()) r.Fail("label", "a holder of more than 100 needs a label");
  }
};

// The default templates. "Lid" is looked up below the crate itself, and "." means the object that
// carries the component, so every copy of Crate should refer to its own parts.
const char* kTemplates = R"({"templates": [
  {"name": "Crate", "components": {"TestHolder": {"target": "Lid", "other": "."}},
   "children": [{"name": "Lid", "position": [0, 1, 0]}]}
]})";

// One load and its outcome. Construction never asserts, so the same helper serves tests that
// expect success and tests that expect a fault; each test checks ok and error itself.
struct Loaded {
  World world;
  std::shared_ptr<LevelLibrary> lib = std::make_shared<LevelLibrary>();
  std::string error;
  bool ok = false;
  explicit Loaded(const std::string& level, const std::string& templates = kTemplates) {
    // A static local is initialised once per process, so Holder is registered before the first
    // load and not again by the many Loaded objects that follow.
    static bool registered = [] {
      ComponentRegistry::Register<Holder>();
      return true;
    }();
    (void)registered;
    // The empty boot level takes index 0, which puts the level under test at index 1. That is why
    // the tests enter level 1 and why the faults start with "level1.json".
    ok = lib->LoadFromMemory({{"boot.json", R"({"objects": []})"}, {"level1.json", level}},
                            {{"templates/t.json", templates}}, world, &error);
  }
};

TEST(LevelTest, BuildsObjectsComponentsAndReferences) {
  // Shelf refers to "Shop/Spot", which comes after it in the data, so references have to work
  // whatever the order of the objects. The single number given for "scale" stands for all three
  // axes.
  Loaded l(R"({"objects": [
    {"name": "Shop", "position": [1, 0, 0], "children": [
      {"name": "Shelf", "tag": "Shelf", "layer": 3, "scale": 2,
       "components": {"TestHolder": {"count": 7, "speed": 1.5, "label": "hi", "kind": "Plank",
                                     "target": "Shop/Spot", "item": "#Crate",
                                     "points": ["Shop/Spot", "Shop"]}}},
      {"name": "Spot", "active": false}]},
    {"name": "Box", "template": "#Crate", "position": [0, 0, 5]}
  ]})");
  // A fatal check: after a failed load the objects looked up below would be missing, and the test
  // would go through null pointers.
  ASSERT_TRUE(l.ok) << l.error;
  l.world.SetLibrary(l.lib);
  l.world.LoadLevelNow(1);
  Object* shelf = l.world.FindPath("Shop/Shelf");
  ASSERT_NE(shelf, nullptr);
  auto* h = shelf->GetComponent<Holder>();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->count, 7);
  EXPECT_FLOAT_EQ(h->speed, 1.5f);
  EXPECT_EQ(h->label, "hi");
  EXPECT_EQ(h->kind, Holder::Kind::Plank);
  EXPECT_EQ(shelf->Layer(), 3);
  EXPECT_EQ(shelf->LocalScale(), Vector3(2, 2, 2));
  EXPECT_EQ(h->target.Get(), l.world.FindPath("Shop/Spot"));
  ASSERT_EQ(h->points.size(), 2u);
  EXPECT_EQ(h->points[1].Get(), l.world.FindPath("Shop"));
  // Spot is inactive, yet both the reference to it and the lookup by path find it.
  EXPECT_FALSE(l.world.FindPath("Shop/Spot")->ActiveSelf());
  ASSERT_NE(h->item, nullptr);

  // A template instance placed in the level, and copies made at run time: each copy's
  // references point into that copy, not into the template or another copy.
  Object* box = l.world.FindPath("Box");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetComponent<Holder>()->target.Get(), box->FindChild("Lid"));
  Object* a = l.world.Instantiate(*h->item, nullptr, {3, 0, 0}, Quaternion::Identity());
  // The second copy is hung below the first. Both now hold a "Lid", so a reference resolved in the
  // wrong copy would show.
  Object* b = l.world.Instantiate(*h->item, a);
  EXPECT_EQ(a->GetComponent<Holder>()->target.Get(), a->FindChild("Lid"));
  EXPECT_EQ(b->GetComponent<Holder>()->other.Get(), b->GetComponent<Holder>());
  // The copy was placed at y = 0 and its lid sits 1 above it, so the lid's world height is 0 + 1.
  EXPECT_NEAR(a->FindChild("Lid")->Position().y, 1, 1e-5);
  EXPECT_EQ(b->Parent(), a);
}

// Each case holds a single fault and the start of the message it must give: the file, the path to
// the offending value, then the reason.
TEST(LevelTest, ReportsTheFileAndPathOfTheFirstFault) {
  struct Case {
    const char* level;
    const char* expected;
  };
  // The paths follow JSON Pointer: array items go by index from 0, and a "/" inside a key is
  // written "~1", so the override key "Lid/Knob" shows up as "Lid~1Knob". The number 3000000000 is
  // a valid JSON integer but lies above 2147483647, the largest 32-bit int, so it must be refused
  // and not wrapped. "../../B" climbs above the top of the level from a root object.
  const Case cases[] = {
      {R"({"objects": [{"name": "A", "components": {"TestHolder": {"count": "seven"}}}]})",
       "level1.json: /objects/0/components/TestHolder/count: expected a 32-bit int, found a string"},
      {R"({"objects": [{"name": "A", "components": {"TestHolder": {"count": 3000000000}}}]})",
       "level1.json: /objects/0/components/TestHolder/count: expected a 32-bit int"},
      {R"({"objects": [{"name": "A", "components": {"TestHolder": {"target": "Nowhere"}}}]})",
       "level1.json: /objects/0/components/TestHolder/target: no object at path \"Nowhere\""},
      {R"({"objects": [{"name": "A"}, {"name": "B", "components": {"TestHolder": {"other": "A"}}}]})",
       "level1.json: /objects/1/components/TestHolder/other: object \"A\" has no TestHolder"},
      {R"({"objects": [{"name": "A", "components": {"TestHolder": {"item": "#Nope"}}}]})",
       "level1.json: /objects/0/components/TestHolder/item: no template named \"#Nope\""},
      {R"({"objects": [{"name": "A", "components": {"TestHolder": {"kind": "Gold"}}}]})",
       "level1.json: /objects/0/components/TestHolder/kind: \"Gold\" is not one of the allowed names"},
      {R"({"objects": [{"name": "A", "components": {"TestHolder": {"cuont": 1}}}]})",
       "level1.json: /objects/0/components/TestHolder/cuont: unknown field of TestHolder"},
      {R"({"objects": [{"name": "A", "components": {"Spaceship": {}}}]})",
       "level1.json: /objects/0/components/Spaceship: unknown component type \"Spaceship\""},
      {R"({"objects": [{"name": "A", "children": [{"name": "B", "position": [1, 2]}]}]})",
       "level1.json: /objects/0/children/0/position: expected [x, y, z]"},
      {R"({"objects": [{"tag": "x"}]})", "level1.json: /objects/0/name: every object needs a name"},
      {R"({"objects": [{"name": "A", "colour": 1}]})", "level1.json: /objects/0/colour: unknown key"},
      {R"({"objects": [{"name": "A", "layer": 40}]})", "level1.json: /objects/0/layer: a layer is 0..31"},
      {R"({"objects": [{"name": "A", "template": "#Crate", "overrides": {"Lid/Knob": {"active": false}}}]})",
       "level1.json: /objects/0/overrides/Lid~1Knob: no object \"Lid/Knob\" inside \"#Crate\""},
      {R"({"objects": [{"name": "A", "template": "#Crate",
                         "overrides": {"Lid": {"components": {"TestHolder": {"cuont": 2}}}}}]})",
       "level1.json: /objects/0/overrides/Lid/components/TestHolder/cuont: unknown field of TestHolder"},
      {R"({"objects": [{"name": "A", "template": "#Crate", "overrides": {"Lid": {"name": "Top"}}}]})",
       "level1.json: /objects/0/overrides/Lid/name: not a field an override may set"},
      {R"({"objects": [{"name": "A", "template": "#Crate", "overrides": {"Lid": {"scale": "big"}}}]})",
       "level1.json: /objects/0/overrides/Lid/scale: expected [x, y, z]"},
      {R"({"objects": [{"name": "A", "overrides": {"B": {}}}]})",
       "level1.json: /objects/0/overrides: only an instance of a template has objects to override"},
      {R"({"objects": [{"name": "A", "components": {"TestHolder": {"target": "../../B"}}}]})",
       "level1.json: /objects/0/components/TestHolder/target: no object at path \"../../B\""},
      {R"({"objects": {}})", "level1.json: /: expected {\"objects\": [ ... ]}"},
      {R"({"objects": [)", "level1.json: malformed JSON"},
  };
  for (const Case& c : cases) {
    Loaded l(c.level);
    EXPECT_FALSE(l.ok) << c.level;
    // Searching backwards from position 0 can only match at the very start, so this is a "starts
    // with" test. Whatever the loader adds after the expected text, such as a parser's own
    // details, is left open.
    EXPECT_EQ(l.error.rfind(c.expected, 0), 0u) << "got: " << l.error;
  }
}

TEST(LevelTest, AnInstanceSetsFieldsInsideItsTemplateAndPathsCanStartAtTheirHolder) {
  // Shelf contains an instance of Crate and already overrides its lid, so the level's overrides
  // come on top of a template's own. A path starting with "." or ".." is taken from the object
  // that holds the component.
  const char* templates = R"({"templates": [
    {"name": "Crate", "components": {"TestHolder": {"target": "Lid", "other": "."}},
     "children": [{"name": "Lid", "position": [0, 1, 0]}]},
    {"name": "Shelf", "components": {"TestHolder": {"target": "./Stock/Pile"}},
     "children": [
      {"name": "Stock", "components": {"TestHolder": {"label": "stock", "count": 8, "other": ".."}},
       "children": [{"name": "Pile"}]},
      {"name": "Cash", "template": "#Crate", "position": [2, 0, 0],
       "overrides": {"Lid": {"position": [0, 2, 0]}}}]}
  ]})";
  // Override keys are paths below the instance. Stock's "../../Door" goes up to ChairShelf, then
  // to Shop, then down to Door, so it leaves the template; that works because it is written in the
  // level, where Door exists.
  Loaded l(R"({"objects": [
    {"name": "Shop", "children": [
      {"name": "ChairShelf", "template": "#Shelf", "position": [5, 0, 0],
       "overrides": {
        "Stock": {"components": {"TestHolder": {"label": "chairs", "target": "../../Door"}}},
        "Cash/Lid": {"active": false, "components": {"TestHolder": {"count": 3, "target": ".."}}}}},
      {"name": "Door", "components": {"TestHolder": {"target": "../ChairShelf/Stock"}}}]}
  ]})", templates);
  ASSERT_TRUE(l.ok) << l.error;
  l.world.SetLibrary(l.lib);
  l.world.LoadLevelNow(1);
  Object* shelf = l.world.FindPath("Shop/ChairShelf");
  ASSERT_NE(shelf, nullptr);
  Object* stock = shelf->FindChild("Stock");
  Object* lid = shelf->FindChild("Cash/Lid");
  // What the instance did not say is the template's; what it said is its own.
  EXPECT_EQ(shelf->GetComponent<Holder>()->target.Get(), shelf->FindChild("Stock/Pile"));
  EXPECT_EQ(stock->GetComponent<Holder>()->label, "chairs");
  // The instance set only the label and target of this component, so the count of 8 must survive
  // from the template.
  EXPECT_EQ(stock->GetComponent<Holder>()->count, 8);
  // Stock's ".." is its parent, which in this instance is ChairShelf; the field is a reference to
  // a component, so it ends at the Holder on that object.
  EXPECT_EQ(stock->GetComponent<Holder>()->other.Get(), shelf->GetComponent<Holder>());
  EXPECT_EQ(stock->GetComponent<Holder>()->target.Get(), l.world.FindPath("Shop/Door"));
  EXPECT_EQ(l.world.FindPath("Shop/Door")->GetComponent<Holder>()->target.Get(), stock);
  // An override reaches into a template nested in the template, and may add a component.
  EXPECT_FALSE(lid->ActiveSelf());
  // Three layers meet here: Crate puts the lid at y = 1, Shelf overrides that with 2, and the
  // level changes only the active flag and the components, so 2 stands.
  EXPECT_NEAR(lid->LocalPosition().y, 2, 1e-5);
  // Crate's lid has no component of its own, so this one exists only through the level's override.
  ASSERT_NE(lid->GetComponent<Holder>(), nullptr);
  EXPECT_EQ(lid->GetComponent<Holder>()->count, 3);
  EXPECT_EQ(lid->GetComponent<Holder>()->target.Get(), shelf->FindChild("Cash"));
  // The template itself is untouched: a fresh copy has its own values.
  Object* copy = l.world.Instantiate(*l.lib->FindTemplate("#Shelf"), nullptr, {0, 0, 0}, Quaternion::Identity());
  // If the overrides had been written into the shared template, this copy would say "chairs", its
  // lid would be inactive and it would carry a Holder.
  EXPECT_EQ(copy->FindChild("Stock")->GetComponent<Holder>()->label, "stock");
  EXPECT_TRUE(copy->FindChild("Cash/Lid")->ActiveSelf());
  EXPECT_EQ(copy->FindChild("Cash/Lid")->GetComponent<Holder>(), nullptr);
}

TEST(LevelTest, WhatAnInstanceMustSayIsCheckedOnceItsOverridesAreIn) {
  // A template that only levels place may leave a field to its instances...
  const char* templates = R"({"templates": [
    {"name": "Bin", "children": [{"name": "Box", "components": {"TestHolder": {"count": 200}}}]}]})";
  // Alone, Bin breaks Holder's rule, with a count of 200 and no label. The override supplies the
  // label, so the check passes only if it runs on the merged values.
  Loaded good(R"({"objects": [{"name": "A", "template": "#Bin",
                                "overrides": {"Box": {"components": {"TestHolder": {"label": "planks"}}}}}]})",
              templates);
  EXPECT_TRUE(good.ok) << good.error;
  // ...and an instance that does not say it is told where to.
  Loaded bad(R"({"objects": [{"name": "A"}, {"name": "B", "template": "#Bin"}]})", templates);
  EXPECT_FALSE(bad.ok);
  // The instance has no "overrides" at all, yet the path leads to where one would have to be
  // written. B is the second object, hence index 1.
  EXPECT_EQ(bad.error, "level1.json: /objects/1/overrides/Box/components/TestHolder/label: "
                       "a holder of more than 100 needs a label");
  // A template that is copied while playing must be whole by itself.
  Loaded copied(R"({"objects": [{"name": "A", "components": {"TestHolder": {"item": "#Bin"}}}]})", templates);
  // Naming Bin in a field lets it be copied with no instance around to fill the label in, so the
  // fault lies with the template and carries the template's file and path.
  EXPECT_FALSE(copied.ok);
  EXPECT_EQ(copied.error.rfind("templates/t.json: /templates/0/children/0/components/TestHolder/label: ", 0), 0u)
      << copied.error;
}

TEST(LevelTest, ACallNamesAnOperationThatItsComponentDeclares) {
  // Covers the ways to name the object of a call: a path from the top of the level, a path up from
  // the caller, and "." for the caller itself. Caller is a root object, so ".." takes it to the
  // level's top.
  Loaded l(R"({"objects": [
    {"name": "Target", "components": {"TestHolder": {"count": 1}}},
    {"name": "Caller", "components": {"TestHolder": {"calls": [
      {"object": "Target", "call": "Ping"}, {"object": "Target", "call": "Bump", "arg": 4},
      {"object": "../Target", "call": "Rename", "arg": "crate"}, {"object": ".", "call": "Ping"}]}}}
  ]})");
  ASSERT_TRUE(l.ok) << l.error;
  l.world.SetLibrary(l.lib);
  l.world.LoadLevelNow(1);
  auto* target = l.world.FindPath("Target")->GetComponent<Holder>();
  auto* caller = l.world.FindPath("Caller")->GetComponent<Holder>();
  // The calls run in the order of the data. Target's count goes from 1 to 1 + 4 = 5.
  for (const Binding& b : caller->calls) b.Invoke();
  EXPECT_EQ(target->pings, 1);
  EXPECT_EQ(target->count, 5);
  EXPECT_EQ(target->label, "crate");
  EXPECT_EQ(caller->pings, 1);
  // A call to an object that is gone does nothing.
  l.world.Destroy(&target->GetObject());
  // The tick lets the destruction take effect. From here on `target` must not be followed, so the
  // rest of the test looks at the caller alone.
  l.world.Tick(0.02f);
  for (const Binding& b : caller->calls) b.Invoke();
  // Three of the four calls name the destroyed object and have no effect; the fourth pings the
  // caller, taking it from 1 to 2.
  EXPECT_EQ(caller->pings, 2);
}

TEST(LevelTest, ACallThatCannotBeMadeIsRefusedAtLoad) {
  struct Case {
    const char* call;
    const char* expected;
  };
  // The path points at the part to mend: a wrong operation at "call", a bad argument at "arg". An
  // argument that is absent has no place of its own, so that fault points at the whole call,
  // "calls/0".
  const Case cases[] = {
      {R"({"object": "Target", "call": "Explode"})",
       "/objects/1/components/TestHolder/calls/0/call: no component of \"Target\" has an operation \"Explode\" to call"},
      {R"({"object": "Nowhere", "call": "Ping"})",
       "/objects/1/components/TestHolder/calls/0/object: no object at path \"Nowhere\""},
      {R"({"object": "Target", "call": "Bump"})", "/objects/1/components/TestHolder/calls/0: Bump takes an int"},
      {R"({"object": "Target", "call": "Bump", "arg": "four"})",
       "/objects/1/components/TestHolder/calls/0/arg: Bump takes an int"},
      {R"({"object": "Target", "call": "Ping", "arg": 1})",
       "/objects/1/components/TestHolder/calls/0/arg: Ping takes no argument"},
      {R"({"object": "Target", "call": "Ping", "args": [1]})", "/objects/1/components/TestHolder/calls/0/args: unknown key"},
      {R"({"call": "Ping"})", "/objects/1/components/TestHolder/calls/0: expected {\"object\": path, \"call\": name}"},
  };
  for (const Case& c : cases) {
    // The case's call is spliced into an open "calls" array, and the closing text ends in turn
    // that array, the component, the components, Caller, the object list and the level. Target
    // comes first, which makes Caller object 1 in the expected paths.
    Loaded l(std::string(R"({"objects": [{"name": "Target", "components": {"TestHolder": {}}},
                                          {"name": "Caller", "components": {"TestHolder": {"calls": [)") +
             c.call + "]}}}]}");
    EXPECT_FALSE(l.ok) << c.call;
    // The whole message is compared here, so text added after the reason would fail the test too.
    EXPECT_EQ(l.error, std::string("level1.json: ") + c.expected);
  }
}

// At the template's root, ".." would depend on where each copy is placed. The path is refused even
// with an instance in the level, and the fault names the template's file, not the level's.
TEST(LevelTest, APathFromTheHolderMayNotLeaveItsTemplate) {
  Loaded l(R"({"objects": [{"name": "I", "template": "#A"}]})",
           R"({"templates": [{"name": "A", "components": {"TestHolder": {"target": "../Outside"}}}]})");
  EXPECT_FALSE(l.ok);
  EXPECT_EQ(l.error.rfind("templates/t.json: /templates/0/components/TestHolder/target: no object at path", 0), 0u)
      << l.error;
}

TEST(LevelTest, AGapInTheLevelNumbersIsAFault) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("plankshop-levels-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // before the loader reads them.
  for (const char* name : {"boot.json", "level1.json", "level3.json"})
    std::ofstream(dir / name) << R"({"objects": []})";
  World world;
  LevelLibrary lib;
  std::string error;
  EXPECT_FALSE(lib.Load(dir.string(), world, &error));
  // The path in front is that of level3.json, the file found after the gap, while the text names
  // the one that is missing.
  EXPECT_EQ(error, (dir / "level3.json").string() + ": level2.json is missing; levels are numbered from 1 without gaps");
  std::ofstream(dir / "level2.json") << R"({"objects": []})";
  // The same library is loaded again after its failure, so a failed load must leave nothing behind
  // that spoils the next one.
  EXPECT_TRUE(lib.Load(dir.string(), world, &error)) << error;
  // The boot level counts as well: boot, 1, 2 and 3 make four.
  EXPECT_EQ(lib.LevelCount(), 4);
  // The checks above are all non-fatal, so this cleanup is reached even when one of them fails.
  fs::remove_all(dir);
}

TEST(LevelTest, TemplateFaultsAreFoundBeforeAnyCopyIsMade) {
  // The level places nothing, so the clash of names must be noticed without any instance of "A".
  Loaded dup(R"({"objects": []})", R"({"templates": [{"name": "A"}, {"name": "A"}]})");
  EXPECT_FALSE(dup.ok);
  EXPECT_NE(dup.error.find("template \"A\" is defined twice"), std::string::npos) << dup.error;
  // A template that contains itself would expand for ever; a limit on nesting turns that into a
  // fault.
  Loaded self(R"({"objects": [{"template": "#A"}]})", R"({"templates": [{"name": "A", "template": "#A"}]})");
  EXPECT_FALSE(self.ok);
  EXPECT_NE(self.error.find("nest too deep"), std::string::npos) << self.error;
  Loaded bad(R"({"objects": [{"template": "#A"}]})",
             R"({"templates": [{"name": "A", "components": {"TestHolder": {"target": "Missing"}}}]})");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error.rfind("templates/t.json: /templates/0/components/TestHolder/target", 0), 0u) << bad.error;
  // A template that only a field names (spawned at run time) is checked as well.
  Loaded named(R"({"objects": [{"name": "Spawner", "components": {"TestHolder": {"item": "#A"}}}]})",
               R"({"templates": [{"name": "A", "components": {"TestHolder": {"target": "Missing"}}}]})");
  EXPECT_FALSE(named.ok);
  EXPECT_EQ(named.error.rfind("templates/t.json: /templates/0/components/TestHolder/target", 0), 0u) << named.error;
}

TEST(LevelTest, ABuildMakesAtMostItsBoundOfObjects) {
  // A placed "Big" makes 1 + 100 per row + the loose leaves: the bound exactly, then one more.
  auto big = [](int leaves) {
    // A Row is itself plus 99 leaves, 100 objects in all.
    nlohmann::json row{{"name", "Row"}, {"children", nlohmann::json::array()}};
    for (int i = 0; i < 99; ++i) row["children"].push_back({{"name", "leaf"}});
    nlohmann::json bigT{{"name", "Big"}, {"children", nlohmann::json::array()}};
    // 499 rows of 100 give 49900 objects; with Big itself that is 49901, which leaves room for 99
    // loose leaves.
    for (int i = 0; i < 499; ++i) bigT["children"].push_back({{"name", "r"}, {"template", "#Row"}});
    for (int i = 0; i < leaves; ++i) bigT["children"].push_back({{"name", "loose"}});
    return nlohmann::json{{"templates", {row, bigT}}}.dump();
  };
  // Ties the shape built above to the limit: 1 + 49900 + 99 = 50000. If the limit changes, the
  // test stops compiling until the row and leaf counts are worked out anew.
  static_assert(Limits::kObjectsPerBuild == 1 + 100 * 499 + 99);
  // The placed object has no name of its own, which is accepted for an instance of a template.
  Loaded atBound(R"({"objects": [{"template": "#Big"}]})", big(99));
  EXPECT_TRUE(atBound.ok) << atBound.error;
  // One leaf more makes 50001, the smallest build that must be refused.
  Loaded over(R"({"objects": [{"template": "#Big"}]})", big(100));
  EXPECT_FALSE(over.ok);
  EXPECT_NE(over.error.find("makes more than 50000 objects"), std::string::npos) << over.error;
}

TEST(LevelTest, ATemplateNoLevelUsesIsNeitherBuiltNorChecked) {
  // A million objects that nothing places: loading must not build them.
  Loaded l(R"({"objects": [{"template": "#Crate"}]})", R"({"templates": [
    {"name": "Crate", "children": [{"name": "Lid"}]},
    {"name": "Broken", "components": {"TestHolder": {"target": "Missing"}}},
    {"name": "T0", "children": [{"name": "a", "template": "#T1"}, {"name": "b", "template": "#T1"}, {"name": "c", "template": "#T1"}, {"name": "d", "template": "#T1"}, {"name": "e", "template": "#T1"}, {"name": "f", "template": "#T1"}, {"name": "g", "template": "#T1"}, {"name": "h", "template": "#T1"}, {"name": "i", "template": "#T1"}, {"name": "j", "template": "#T1"}]},
    {"name": "T1", "children": [{"name": "a", "template": "#T2"}, {"name": "b", "template": "#T2"}, {"name": "c", "template": "#T2"}, {"name": "d", "template": "#T2"}, {"name": "e", "template": "#T2"}, {"name": "f", "template": "#T2"}, {"name": "g", "template": "#T2"}, {"name": "h", "template": "#T2"}, {"name": "i", "template": "#T2"}, {"name": "j", "template": "#T2"}]},
    {"name": "T2", "children": [{"name": "a", "template": "#T3"}, {"name": "b", "template": "#T3"}, {"name": "c", "template": "#T3"}, {"name": "d", "template": "#T3"}, {"name": "e", "template": "#T3"}, {"name": "f", "template": "#T3"}, {"name": "g", "template": "#T3"}, {"name": "h", "template": "#T3"}, {"name": "i", "template": "#T3"}, {"name": "j", "template": "#T3"}]},
    {"name": "T3", "children": [{"name": "a", "template": "#T4"}, {"name": "b", "template": "#T4"}, {"name": "c", "template": "#T4"}, {"name": "d", "template": "#T4"}, {"name": "e", "template": "#T4"}, {"name": "f", "template": "#T4"}, {"name": "g", "template": "#T4"}, {"name": "h", "template": "#T4"}, {"name": "i", "template": "#T4"}, {"name": "j", "template": "#T4"}]},
    {"name": "T4", "children": [{"name": "a", "template": "#T5"}, {"name": "b", "template": "#T5"}, {"name": "c", "template": "#T5"}, {"name": "d", "template": "#T5"}, {"name": "e", "template": "#T5"}, {"name": "f", "template": "#T5"}, {"name": "g", "template": "#T5"}, {"name": "h", "template": "#T5"}, {"name": "i", "template": "#T5"}, {"name": "j", "template": "#T5"}]},
    {"name": "T5", "children": [{"name": "x"}]}
  ]})");
  // Two things would spoil this load if unused templates were expanded: Broken has a target that
  // does not exist, and T0 leads to 10 x 10 x 10 x 10 x 10 = 100000 copies of T5, beyond the bound
  // of 50000 objects.
  EXPECT_TRUE(l.ok) << l.error;
}

TEST(LevelTest, LevelChangeKeepsSurvivorsAndRemovesTheRest) {
  Loaded l(R"({"objects": [{"name": "Floor"}]})");
  ASSERT_TRUE(l.ok) << l.error;
  l.world.SetLibrary(l.lib);
  // Starts in the boot level, so that the later change to level 1 is a real move from one level to
  // another.
  l.world.LoadLevelNow(0);
  Object* keeper = l.world.CreateObject("Keeper");
  l.world.DontDestroyOnLoad(keeper);
  Object* temp = l.world.CreateObject("Temp");
  // References are taken because the raw `temp` pointer may not be used once the level has
  // changed, whereas a Ref can be asked whether its object is still there.
  Ref<Object> tempRef(temp), keeperRef(keeper);
  // Only asks for the change; the tick below carries it out, so code running within a frame does
  // not lose its objects midway. LoadLevelNow, used above, does not wait.
  l.world.LoadLevel(1);
  EXPECT_EQ(l.world.LevelIndex(), 0);  // not before the frame ends
  l.world.Tick(0.02f);
  EXPECT_EQ(l.world.LevelIndex(), 1);
  EXPECT_TRUE(keeperRef);
  EXPECT_FALSE(tempRef);
  EXPECT_NE(l.world.FindPath("Floor"), nullptr);
}

}  // namespace
