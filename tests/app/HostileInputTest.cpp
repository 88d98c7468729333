// Level files and stored values as a hostile user or a damaged phone would leave them: each ends
// in one line and exit status 2, or in a game that starts and plays with the value clamped.
// Never a crash, a hang, or a run that grows without bound (the live objects are counted).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "GameHarness.h"
#include "characters/Packs.h"
#include "characters/Player.h"
#include "construction/ConstructionSite.h"
#include "core/GameManager.h"
#include "platform/FileSizeLimit.h"
#include "platform/Limits.h"
#include "platform/Log.h"
#include "platform/Prefs.h"
#include "platform/Widgets.h"
#include "progression/ProgressBar.h"
#include "stations/CashPoints.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// ---- level files -------------------------------------------------------------------------------

// A copy of the real level folder, with one change made to it.
struct LevelCopy {
  TempDir dir;
  LevelCopy() { fs::copy(std::string(PLANKSHOP_SOURCE_DIR) + "/levels", dir.path, fs::copy_options::recursive); }
  std::string File(const std::string& name) const { return (fs::path(dir.path) / name).string(); }
  json Read(const std::string& name) const { return json::parse(ReadFile(File(name))); }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(File(name), std::ios::binary | std::ios::trunc) << text;
  }
  // Every level and template file, level1.json first.
  std::vector<std::string> Files() const {
    std::vector<std::string> out = {"level1.json"};
    for (auto& e : fs::directory_iterator(fs::path(dir.path) / "templates"))
      out.push_back("templates/" + e.path().filename().string());
    std::sort(out.begin() + 1, out.end());
    return out;
  }
  // Sets `field` of the first (or the nth, from 0) `type` component found in the data, whichever
  // file holds it; returns the file and the JSON path of the field.
  std::pair<std::string, std::string> SetField(const std::string& type, const std::string& field, const json& value,
                                               int nth = 0) {
    for (const std::string& f : Files()) {
      json j = Read(f);
      std::string at;
      std::function<bool(json&, const std::string&)> find = [&](json& n, const std::string& path) {
        if (n.is_object() && n.contains("components") && n["components"].is_object() &&
            n["components"].contains(type) && nth-- == 0) {
          n["components"][type][field] = value;
          at = path + "/components/" + type + "/" + field;
          return true;
        }
        if (n.is_structured()) {
          if (n.is_array()) {
            for (size_t i = 0; i < n.size(); ++i)
              if (find(n[i], path + "/" + std::to_string(i))) return true;
          } else {
            for (auto it = n.begin(); it != n.end(); ++it)
              if (find(it.value(), path + "/" + it.key())) return true;
          }
        }
        return false;
      };
      if (find(j, "")) {
        Write(f, j.dump(1));
        return {f, at};
      }
    }
    ADD_FAILURE() << "no " << type << " in the level data";
    return {};
  }
  // Adds `text` (an object, written out by hand: the nesting may be deeper than any JSON
  // library would write) as the last top-level object of level 1.
  void AddObject(const std::string& text) {
    json j = Read("level1.json");
    j["objects"].push_back(json{{"name", "__placeholder__"}});
    std::string out = j.dump();
    const std::string mark = R"({"name":"__placeholder__"})";
    out.replace(out.find(mark), mark.size(), text);
    Write("level1.json", out);
  }
  void AddTemplates(const std::string& file, const std::string& text) { Write("templates/" + file, text); }
};

// `depth` objects, each the only child of the one before.
std::string Chain(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += R"({"name":"n)" + std::to_string(i) + R"(","children":[)";
  s += R"({"name":"leaf"})";
  for (int i = 0; i < depth; ++i) s += "]}";
  return s;
}

// Templates T0..T{levels-1}, each holding ten copies of the next: 10^levels objects in the last.
std::string FanOut(int levels) {
  json list = json::array();
  for (int t = 0; t < levels; ++t) {
    json children = json::array();
    for (int c = 0; c < 10; ++c) {
      json child{{"name", "c" + std::to_string(c)}};
      if (t + 1 < levels) child["template"] = "#T" + std::to_string(t + 1);
      children.push_back(child);
    }
    list.push_back(json{{"name", "T" + std::to_string(t)}, {"children", children}});
  }
  return json{{"templates", list}}.dump();
}

struct LevelCase {
  const char* name;
  std::function<std::pair<std::string, std::string>(LevelCopy&)> change;  // -> file, JSON path
  const char* fault;  // part of the one line; nullptr: the game starts and plays
};

int Lines(const std::string& out) {
  int n = 0;
  for (char c : out) n += c == '\n';
  return n;
}

const LevelCase kLevelCases[] = {
    {"ten thousand nested children",
     [](LevelCopy& l) { l.AddObject(Chain(10000)); return std::pair<std::string, std::string>{"level1.json", "/objects/"}; },
     "nested more than"},
    // Lists in a comment, which the loader otherwise leaves alone: the innermost at depth 255 of
    // the file, then one deeper.
    {"lists as deep as they may go",
     [](LevelCopy& l) {
       l.AddObject(R"({"name":"Note","comment":)" + std::string(253, '[') + std::string(253, ']') + "}");
       return std::pair<std::string, std::string>{};
     },
     nullptr},
    {"one list deeper",
     [](LevelCopy& l) {
       l.AddObject(R"({"name":"Note","comment":)" + std::string(254, '[') + std::string(254, ']') + "}");
       return std::pair<std::string, std::string>{"level1.json", "/objects/"};
     },
     "nested more than 256 lists and records deep"},
    {"objects as deep as they may go",
     [](LevelCopy& l) { l.AddObject(Chain(Limits::kNesting - 1)); return std::pair<std::string, std::string>{}; },
     nullptr},
    {"one object deeper",
     [](LevelCopy& l) { l.AddObject(Chain(Limits::kNesting)); return std::pair<std::string, std::string>{"level1.json", "/objects/"}; },
     "objects nest more than 64 deep"},
    {"a template fan-out of 10^8 objects, placed",
     [](LevelCopy& l) {
       l.AddTemplates("fanout.json", FanOut(8));
       l.AddObject(R"({"name":"Crowd","template":"#T0"})");
       return std::pair<std::string, std::string>{"templates/fanout.json", "/templates/"};
     },
     "makes more than 50000 objects"},
    {"the same fan-out that no level places",
     [](LevelCopy& l) { l.AddTemplates("fanout.json", FanOut(8)); return std::pair<std::string, std::string>{}; },
     nullptr},
    {"a counter income of 10^9",
     [](LevelCopy& l) { return l.SetField("Counter", "income", 1000000000); }, "out of range (0 to 1000000)"},
    {"a counter income at its bound", [](LevelCopy& l) { l.SetField("Counter", "income", Limits::kCount); return std::pair<std::string, std::string>{}; },
     nullptr},
    {"a starter pile of 10^8 notes", [](LevelCopy& l) { return l.SetField("CashPoints", "starterCount", 100000000); },
     "out of range (0 to 1000000)"},
    {"a starter pile at its bound",
     [](LevelCopy& l) { l.SetField("CashPoints", "starterCount", Limits::kCount); return std::pair<std::string, std::string>{}; },
     nullptr},
    {"a position of 1e308", [](LevelCopy& l) { return l.SetField("CashPoints", "offsetStack", json::array({1e308, 0, 0})); },
     "finite numbers"},
    {"a negative stack max", [](LevelCopy& l) { return l.SetField("Packs", "max", -1); }, "out of range (0 to 1000000)"},
    {"a negative maxClients", [](LevelCopy& l) { return l.SetField("ClientManager", "maxClients", -3); },
     "out of range (0 to 256)"},
    {"clients at their bound",
     [](LevelCopy& l) { l.SetField("ClientManager", "maxClients", Limits::kClients); return std::pair<std::string, std::string>{}; },
     nullptr},
    {"a thousand clients at once", [](LevelCopy& l) { return l.SetField("ClientManager", "maxClients", 1000); },
     "out of range (0 to 256)"},
    {"a negative income", [](LevelCopy& l) { return l.SetField("Counter", "income", -6); }, "out of range"},
    {"a negative site cost", [](LevelCopy& l) { return l.SetField("ConstructionSite", "cost", -5); }, "out of range"},
    // The first item is the money note, whose price has a rule of its own.
    {"a negative price", [](LevelCopy& l) { return l.SetField("Loot", "price", -1, 1); }, "out of range"},
};

class HostileLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(HostileLevel, EndsInOneLineOrPlays) {
  const LevelCase& c = GetParam();
  LevelCopy levels;
  auto [file, path] = c.change(levels);
  TempDir data;
  std::string dump = data / "dump.json";
  std::string out;
  int status = RunPlankshop({"--headless", "--levels", levels.dir.path, "--data", data / "d", "--seconds", "8",
                             "--dump", dump},
                            &out);
  if (c.fault) {
    EXPECT_EQ(status, 2) << out.substr(0, 2000);
    EXPECT_EQ(Lines(out), 1) << out.substr(0, 2000);
    EXPECT_NE(out.find(c.fault), std::string::npos) << out.substr(0, 2000);
    EXPECT_NE(out.find(file + ": " + path), std::string::npos) << out.substr(0, 2000);
    EXPECT_LT(out.size(), 1000u);
    EXPECT_FALSE(fs::exists(fs::path(data / "d") / "prefs.sqlite")) << "a refused level wrote a store";
  } else {
    EXPECT_EQ(status, 0) << out.substr(0, 2000);
    json d = ReadJson(dump);
    ASSERT_TRUE(d.is_object()) << out.substr(0, 2000);
    EXPECT_EQ(d["level"], 1);
    // Nothing grew without bound: level 1 makes a few thousand objects.
    EXPECT_LT(d["objects"]["total"].get<int>(), Limits::kObjectsPerBuild);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileLevel, ::testing::ValuesIn(kLevelCases),
                         [](const auto& info) {
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

// ---- stored values -----------------------------------------------------------------------------

struct StoredCase {
  const char* name;
  std::vector<std::string> prefs;      // --pref values
  std::function<void(GameRun&)> check;  // after the level has started and played a while
};

ConstructionSite* SiteOf(World& w, const std::string& place) {
  for (ConstructionSite* s : w.FindComponents<ConstructionSite>(true))
    if (s->GetObject().name == place + "Site") return s;
  return nullptr;
}

CashPoints* Pile(World& w, const std::string& idName) {
  for (CashPoints* c : w.FindComponents<CashPoints>(true))
    if (c->idName == idName) return c;
  return nullptr;
}

const StoredCase kStoredCases[] = {
    {"a negative paid amount",
     {"--pref", "1CounterMoney=int:-2147483648"},
     [](GameRun& g) {
       ConstructionSite* s = SiteOf(g.world(), "Counter");
       ASSERT_NE(s, nullptr);
       EXPECT_EQ(s->money, 0);
     }},
    {"a paid amount past the price",
     {"--pref", "1buyShelf_ChairMoney=int:2147483647"},
     [](GameRun& g) {
       ConstructionSite* s = SiteOf(g.world(), "buyShelf_Chair");
       ASSERT_NE(s, nullptr);
       EXPECT_EQ(s->money, s->cost);
     }},
    {"a progress of -50",
     {"--pref", "1ProgressBar=int:-50"},
     [](GameRun& g) { EXPECT_EQ(g.world().FindComponent<ProgressBar>(true)->fillerText->text, "0/100"); }},
    {"a progress at an int's end",
     {"--pref", "1ProgressBar=int:2147483647"},
     [](GameRun& g) {
       EXPECT_EQ(g.world().FindComponent<ProgressBar>(true)->fillerText->text,
                 std::to_string(Limits::kCount) + "/100");
     }},
    {"a player speed stored as a string",
     {"--pref", "P_Speed=string:fast", "--pref", "P_inventoryCap=int:10"},
     [](GameRun&) { EXPECT_EQ(Player::extraSpeed, 1.0f); }},
    {"a player speed stored as an int",
     {"--pref", "P_Speed=int:3"},
     [](GameRun&) { EXPECT_EQ(Player::extraSpeed, 1.0f); }},
    {"a player speed of 0",
     {"--pref", "P_Speed=float:0"},
     [](GameRun&) { EXPECT_EQ(Player::extraSpeed, 1.0f); }},
    {"a pile of a million notes",
     {"--pref", "1CounterCash_Cash=int:1000000", "--pref", "1SellCounter=int:1"},
     [](GameRun& g) {
       CashPoints* p = Pile(g.world(), "CounterCash");
       ASSERT_NE(p, nullptr);
       EXPECT_EQ(p->CashAmmount(), 1000000);
       EXPECT_LE(static_cast<int>(p->packs->ChildCount()), Limits::kPileNotes);
     }},
    {"a negative pile",
     {"--pref", "1CounterCash_Cash=int:-7", "--pref", "1SellCounter=int:1"},
     [](GameRun& g) { EXPECT_EQ(Pile(g.world(), "CounterCash")->CashAmmount(), 0); }},
    {"a stack of a million planks",
     {"--pref", "1PlayerBack2=int:1000000"},
     [](GameRun& g) {
       for (Packs* p : g.world().FindComponents<Packs>(true)) {
         if (p->idName == "PlayerBack") {
           EXPECT_EQ(p->CountFill(), p->max);
         }
       }
     }},
    {"a negative balance and play time",
     {"--pref", "Cash=int:-100", "--pref", "Time=float:-5"},
     [](GameRun&) {
       EXPECT_GE(GameManager::Cash(), 0);
       EXPECT_GE(GameManager::Instance()->time, 0.0);
     }},
};

class HostileStore : public ::testing::TestWithParam<StoredCase> {};

TEST_P(HostileStore, StartsAndPlaysWithTheValueClamped) {
  const StoredCase& c = GetParam();
  GameRun g;
  ASSERT_TRUE(g.Start(c.prefs));
  g.Run(6);
  ASSERT_EQ(g.world().LevelIndex(), 1);
  c.check(g);
  EXPECT_LT(g.world().LiveObjectCount(), static_cast<size_t>(Limits::kObjectsPerBuild));
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileStore, ::testing::ValuesIn(kStoredCases),
                         [](const auto& info) {
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

// ---- a full disk -------------------------------------------------------------------------------

TEST(FullDisk, TheGameSaysSoInAFewLinesPlaysOnAndSavesWhenThereIsRoom) {
  std::vector<std::string> errors, infos;
  Log::SetSink([&](LogLevel level, const std::string& line) {
    if (level == LogLevel::Error) errors.push_back(line);
    if (level == LogLevel::Info && line.find("preference store") != std::string::npos) infos.push_back(line);
  });
  GameRun g;
  std::vector<std::string> args = FirstShopBought();
  args.push_back("--bot");
  ASSERT_TRUE(g.Start(args));
  g.Run(30);
  Prefs::Save();
  int cashBefore = GameManager::Cash();
  {
    // No file may grow: the store's log, the analytics log. Writes that fit in the room the log
    // already has still go through, so the store fails and recovers again and again; the lines
    // about it stop after five of each kind (commits, flushes), and the analytics log says it once.
    FileSizeLimit full(0);
    g.Run(600);
  }
  EXPECT_NE(GameManager::Cash(), cashBefore) << "the game did not play on";
  EXPECT_GE(errors.size(), 1u);
  EXPECT_LE(errors.size(), 11u) << errors.back();
  const size_t saidWhileFull = errors.size() + infos.size();
  g.Run(5);  // room again: the next frame's commit carries everything owed
  Log::SetSink(nullptr);
  EXPECT_LE(errors.size() + infos.size(), saidWhileFull + 2);
  EXPECT_FALSE(infos.empty());
  const int cashAtStop = GameManager::Cash();
  ASSERT_TRUE(g.Restart());
  g.Run(2.5);
  EXPECT_EQ(GameManager::Cash(), cashAtStop);
}

}  // namespace
