/*
 * Small functions build JSON descriptions of stations, and Shop joins them to a fixed manager,
 * floor and player, loads the whole as level 1 and lets the test drive it frame by frame. Objects
 * refer to each other by path strings such as "Counter/Cash", so the names and the paths have to
 * change together. A test passes its stations to the constructor, then places the player, fills
 * stacks and ticks the world. Some state is static, such as the prefs and the client and cash
 * settings; each Shop resets it on construction, so two should not be alive at once.
 */
#pragma once
// A small shop built from level data in the test: the game manager, a floor, a player standing
// wherever the test puts it, and the stations each test adds, with the real item and client
// templates of levels/templates. Time moves in 0.02 s frames, one physics step each.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/GameSetup.h"
#include "characters/Loot.h"
#include "characters/LootBehaviour.h"
#include "characters/Packs.h"
#include "characters/Player.h"
#include "core/GameManager.h"
#include "customers/Client.h"
#include "platform/Level.h"
#include "platform/Physics.h"
#include "platform/Prefs.h"
#include "platform/World.h"
#include "services/AnalyticsManager.h"
#include "services/MetricsComp.h"
#include "stations/CashPoints.h"

namespace shop {

using nlohmann::json;

inline json Vec(float x, float y, float z) { return json::array({x, y, z}); }

// A trigger volume relayed to its station.
inline json Zone(const std::string& name, json pos, json size) {
  // A braced list turns into a JSON object only when each element is a pair starting with a
  // string, so real arrays are spelled json::array and an empty component json::object(), since
  // plain {} would be null. The centre is raised by 1 so that the callers' height of 2 spans 0 to
  // 2 above the position.
  return {{"name", name},
          {"position", pos},
          {"components",
           {{"BoxCollider", {{"isTrigger", true}, {"size", size}, {"center", Vec(0, 1, 0)}}},
            {"ColliderTrigger", json::object()}}}};
}

// The game's cash pile, three notes wide, with its notes laid out from the pile's own centre.
inline json Pile(const std::string& name, json pos, const std::string& idName) {
  // Each pile gets its own idName from the caller: a shelf called "A" yields "ATips", while the
  // counter uses "CounterCash".
  return {{"name", name},
          {"template", "#CashPile"},
          {"position", pos},
          {"components", {{"CashPoints", {{"idName", idName}, {"xSize", 3}}}}},
          {"overrides", {{"Notes", {{"position", Vec(0, 0, 0)}}}}}};
}

// A shelf at `pos` with `points` standing points 1.2 apart on its far side (z + 1.5), its loading
// zone on the near side (z - 1.5) and its tip pile to the right (x + 3).
inline json ShelfObject(const std::string& name, json pos, int points = 3, const std::string& kind = "Chair",
                        int cap = 8) {
  json spots = json::array();
  // Spot names count from 1 but offsets from 0: three points give Spot1 to Spot3 at x 0, 1.2 and
  // 2.4.
  for (int i = 0; i < points; ++i)
    spots.push_back({{"name", name + "Spot" + std::to_string(i + 1)}, {"position", Vec(1.2f * static_cast<float>(i), 0, 0)}});
  json stock = {{"Packs", {{"neededLoot", json::array({kind})}, {"max", cap}, {"xSize", 4}, {"ySize", 1}}}};
  // The paths start at the shelf's own name, so it must be a root object with a name no other root
  // uses. With the default 3 points the take zone is 4.6 wide around x 1.2, from -1.1 to 3.5,
  // which covers all three spots. The same `kind` feeds storeType and the stock's neededLoot, so
  // the two cannot disagree.
  return {{"name", name},
          {"position", pos},
          {"components",
           {{"Shelf",
             {{"loadPlace", name + "/Load"}, {"takePlace", name + "/Take"}, {"counter", name + "/Label"},
              {"inventory", name + "/Stock"}, {"storeType", kind}, {"cash", name + "/Tips"}, {"shelfIncome", 2},
              {"pointToCome", name + "/Spots"}}}}},
          {"children", json::array({
                           {{"name", "Stock"}, {"position", Vec(0, 1, 0)}, {"components", stock}},
                           Zone("Load", Vec(0, 0, -1.5f), Vec(2.4f, 2, 1.2f)),
                           Zone("Take", Vec(1.2f, 0, 1.5f), Vec(1.2f * static_cast<float>(points) + 1, 2, 1.2f)),
                           {{"name", "Spots"}, {"position", Vec(0, 0.05f, 1.5f)}, {"children", spots}},
                           {{"name", "Label"}, {"components", {{"Text", {{"text", "shelf"}}}}}},
                           Pile("Tips", Vec(3, 0, 0), name + "Tips"),
                       })}};
}

// A machine that takes planks at its near end (z - 2) and gives chairs at its far end (z + 3),
// with both zones 2 to the right of their stacks. `max` goes to the conveyor itself; the stacks
// keep fixed limits of 20 planks and 6 chairs.
inline json ConveyorObject(const std::string& name, json pos, int max) {
  return {{"name", name},
          {"position", pos},
          {"components",
           {{"Conveyour",
             {{"loadPlace", name + "/Load"}, {"takePlace", name + "/Take"}, {"loadInventory", name + "/In"},
              {"takeInventory", name + "/Out"}, {"endPoint", name + "/End"}, {"spawnPoint", name + "/Spawn"},
              {"counter", name + "/Label"}, {"inType", "Plank"}, {"outType", "Chair"}, {"max", max}}}}},
          {"children", json::array({
                           {{"name", "In"},
                            {"position", Vec(0, 1, -2)},
                            {"components", {{"Packs", {{"neededLoot", json::array({"Plank"})}, {"max", 20}}}}}},
                           {{"name", "Out"},
                            {"position", Vec(0, 1, 3)},
                            {"components", {{"Packs", {{"neededLoot", json::array({"Chair"})}, {"max", 6}}}}}},
                           {{"name", "End"}, {"position", Vec(0, 1, 2)}},
                           {{"name", "Spawn"}, {"position", Vec(0, 1, 2.5f)}},
                           Zone("Load", Vec(2, 0, -2), Vec(1.6f, 2, 1.6f)),
                           Zone("Take", Vec(2, 0, 3), Vec(1.6f, 2, 1.6f)),
                           {{"name", "Label"}, {"components", {{"Text", {{"text", ""}}}}}},
                       })}};
}

// The counter at `pos` with its cashier's spot behind it (z + 1.5), its pile, and a line of
// `places` places in front (z - 1.5, going -x), and the client manager "Customers".
inline std::vector<json> CounterObjects(json pos, int places = 4, int maxClients = 3,
                                        std::vector<std::string> templates = {"#ClientA", "#ClientB"}) {
  // The same loop fills both lists, so each child of Line has its path in waitPoints, in the same
  // order. Four places give "Counter/Line/1" at x 0 through "Counter/Line/4" at x -3.6.
  json line = json::array(), waits = json::array();
  for (int i = 0; i < places; ++i) {
    line.push_back({{"name", std::to_string(i + 1)}, {"position", Vec(-1.2f * static_cast<float>(i), 0, 0)}});
    waits.push_back("Counter/Line/" + std::to_string(i + 1));
  }
  // The counter names the manager and the manager names the counter's pile and places, all by
  // fixed names, so a level can hold one such set and needs all three returned objects.
  json counter = {{"name", "Counter"},
                  {"position", pos},
                  {"components",
                   {{"Counter",
                     {{"workArea", "Counter/Spot"}, {"cashPoint", "Counter/Cash"}, {"clientManager", "Customers"},
                      {"AngryClient", "Counter/Hint"}}}}},
                  {"children", json::array({
                                   {{"name", "Spot"},
                                    {"position", Vec(0, 0, 1.5f)},
                                    {"components",
                                     {{"BoxCollider", {{"isTrigger", true}, {"size", Vec(1.4f, 2, 1.2f)}, {"center", Vec(0, 1, 0)}}},
                                      {"WorkArea", {{"sprite", "Counter/Spot/Marker"}, {"fxArea", "Counter/Spot/Fx"}}}}},
                                    {"children", json::array({{{"name", "Marker"}, {"components", {{"Shape", json::object()}}}},
                                                              {{"name", "Fx"}}})}},
                                   Pile("Cash", Vec(3, 0, 1.5f), "CounterCash"),
                                   {{"name", "Line"}, {"position", Vec(0, 0.05f, -1.5f)}, {"children", line}},
                                   {{"name", "Hint"}, {"active", false}},
                               })}};
  json manager = {{"name", "Customers"},
                  {"components",
                   {{"ClientManager",
                     {{"client", templates}, {"maxClients", maxClients}, {"spawnPoint", "Street/In"},
                      {"finishPoint", "Street/Out"}, {"waitPoints", waits}, {"cashPoint", "Counter/Cash"}}}}}};
  // Street is a root of its own, so the clients' way in and out stays at x 8 and -8, z 12,
  // wherever the counter is put.
  json street = {{"name", "Street"},
                 {"children", json::array({{{"name", "In"}, {"position", Vec(8, 0.05f, 12)}},
                                           {{"name", "Out"}, {"position", Vec(-8, 0.05f, 12)}}})}};
  return {counter, manager, street};
}

inline std::string TemplatesDir() { return std::string(PLANKSHOP_SOURCE_DIR) + "/levels/templates"; }

// The real template files, by file name, with their text.
inline std::vector<std::pair<std::string, std::string>> TemplateFiles() {
  std::vector<std::pair<std::string, std::string>> templates;
  // The order of a directory walk is unspecified, so no test may rely on which template comes
  // first. A missing directory throws here, before any level is loaded.
  for (auto& f : std::filesystem::directory_iterator(TemplatesDir())) {
    std::ifstream in(f.path());
    std::stringstream ss;
    ss << in.rdbuf();
    templates.emplace_back(f.path().filename().string(), ss.str());
  }
  return templates;
}

struct Shop {
  World w;
  std::shared_ptr<LevelLibrary> lib = std::make_shared<LevelLibrary>();
  // Belongs to the world, not to the fixture. It stays null when the level fails to load.
  Player* player = nullptr;

  // `extraTemplates`: template files of the test's own (price lists, say), besides the real ones.
  explicit Shop(const std::vector<json>& stations,
                const std::vector<std::pair<std::string, std::string>>& extraTemplates = {}) {
    // Registration comes before loading because the level text names its components by string. The
    // resets after it clear what an earlier test in the same process may have left behind.
    RegisterAllComponents();
    ResetGameGlobals();
    CashPoints::multiplyerValue = 1;
    Client::angerSwitch = nullptr;
    Prefs::Close();
    Prefs::DeleteAll();
    // A fixed seed makes the world's random draws repeat from run to run.
    w.Seed(7);
    // Put indexes ResourcesCurr by LootType, so the order of that list must follow the enum. The
    // player's three stacks divide the kinds between them: finished goods in Hand, materials in
    // Back, money in Cash.
    json objects = json::array({
        {{"name", "GameManager"},
         {"components",
          {{"GameManager",
            {{"player", "Player"},
             {"spawnPosition", "Spawned"},
             {"ResourcesCurr", json::array({"#Money", "#Wood", "#Plank", "#Glass", "#Chair", "#Sit", "#Vase"})}}}}}},
        {{"name", "Floor"}, {"components", {{"NavFloor", {{"size", Vec(40, 0.1f, 40)}}}}}},
        {{"name", "Player"},
         {"tag", "Player"},
         {"layer", 3},
         {"position", Vec(0, 0.05f, -12)},
         {"components",
          {{"Player", {{"inventory", "Player/Hand"}, {"iceBalls", "Player/Back"}, {"trashes", "Player/Cash"}}},
           {"Rigidbody", {{"isKinematic", true}}},
           {"CapsuleCollider", {{"radius", 0.45f}, {"height", 2}, {"center", Vec(0, 1, 0)}}}}},
         {"children",
          json::array({{{"name", "Hand"},
                        {"components", {{"Packs", {{"max", 5}, {"neededLoot", json::array({"Chair", "Sit", "Vase"})}}}}}},
                       {{"name", "Back"},
                        {"components", {{"Packs", {{"max", 10}, {"neededLoot", json::array({"Wood", "Plank", "Glass"})}}}}}},
                       {{"name", "Cash"},
                        {"components", {{"Packs", {{"max", 1000}, {"neededLoot", json::array({"Money"})}}}}}}})}},
        {{"name", "Spawned"}},
    });
    for (const json& s : stations) objects.push_back(s);
    std::vector<std::pair<std::string, std::string>> templates = TemplateFiles();
    templates.insert(templates.end(), extraTemplates.begin(), extraTemplates.end());
    std::string error;
    // The objects are dumped to text and parsed again, so a built level goes through the loader as
    // text, just like the templates. The boot level is left empty.
    bool ok = lib->LoadFromMemory({{"boot.json", R"({"objects": []})"}, {"level1.json", json{{"objects", objects}}.dump()}},
                                  templates, w, &error);
    // A fatal gtest assertion cannot be used in a constructor, so a failed load is recorded and
    // the constructor returns early. The test body still runs, with `player` null.
    EXPECT_TRUE(ok) << error;
    if (!ok) return;
    w.SetLibrary(lib);
    w.LoadLevelNow(1);
    // The manager exists only once the level is loaded, and its own "player" reference gives the
    // pointer.
    player = GameManager::Instance()->player.Get();
    // The analytics service, as the boot level leaves it: the game's events go through it.
    Object* analytics = w.CreateObject("Analytics");
    // Both companion components are on the object before Init is called by hand.
    AnalyticsManager* am = analytics->AddComponent<AnalyticsManager>();
    analytics->AddComponent<MetricsComp>();
    analytics->AddComponent<AttributionComp>();
    am->Init();
  }
  // The static pointer outlives this world. The destructor body runs before the members go, so it
  // is cleared while whatever it points at still exists.
  ~Shop() { Client::angerSwitch = nullptr; }

  void Frames(int n = 1) {
    for (int i = 0; i < n; ++i) w.Tick(0.02f);
  }
  // Adding 0.5 before the cut rounds to the nearest frame: 1 s is 50 frames, and 0.005 s is none.
  void Run(float seconds) { Frames(static_cast<int>(seconds / 0.02f + 0.5f)); }
  template <class T>
  T* Get(const std::string& path) {
    // Gives null both for a missing path and for an object without the component, so a test can
    // check for either.
    Object* o = w.FindPath(path);
    return o ? o->GetComponent<T>() : nullptr;
  }
  void PlayerTo(Object* where) { PlayerAt(where->Position()); }
  void PlayerAt(Vector3 p) {
    // Only x and z come from the target; the height is always his starting 0.05, so sending him to
    // a stack at y 1 still leaves him on the floor.
    player->GetObject().SetPosition({p.x, 0.05f, p.z});
    // Clearing the velocity keeps movement from before the jump from carrying him off the new
    // place.
    player->GetObject().GetComponent<Rigidbody>()->velocity = {};
  }
  // Items of a kind, made in the level and put straight into a stack as if they had flown there.
  void Put(Packs* stack, LootType kind, int n) {
    // Neither `max` nor neededLoot is consulted here, so the caller must pick a kind and number
    // the stack accepts.
    const Template* t = GameManager::Instance()->ResourcesCurr[static_cast<size_t>(kind)];
    for (int i = 0; i < n; ++i) {
      Object* item = w.Instantiate(*t, stack->Anchor());
      // The new item is already a child of the anchor, so its own index is the child count less
      // one: 0 for the first item in an empty stack.
      item->SetLocalPosition(stack->PositionCalculation(stack->Anchor()->ChildCount() - 1));
      // The per-kind count is raised by hand, because the item did not arrive by the usual route.
      // Without this the count would disagree with the items in the stack.
      ++stack->countTypeFill[static_cast<size_t>(kind)];
    }
  }
};

}  // namespace shop
