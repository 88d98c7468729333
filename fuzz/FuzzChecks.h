#pragma once
// What each fuzz target does with one input, and what must hold afterwards. The fuzz targets
// (fuzz/*.cpp) abort on the first broken promise; the regression test
// (tests/fuzz/RegressionTest.cpp) replays saved inputs through the same code, so a case
// replays exactly what the fuzzer ran.
//
// Each Check* returns the broken promises, empty when the input ended well: accepted, or
// refused with a message.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/GameSetup.h"
#include "app/Runner.h"
#include "app/Script.h"
#include "platform/Input.h"
#include "platform/LocalAdNetwork.h"
#include "platform/Level.h"
#include "platform/Physics.h"
#include "platform/Prefs.h"
#include "platform/World.h"

using FuzzProblems = std::vector<std::string>;

// ---- level loader ------------------------------------------------------------------------------

struct LevelOutcome {
  bool asTemplates = false;  // the input stood in for template files, under the real level 1
  bool loaded = false;
  std::string error;         // why it did not load
  int levelIndex = -1;       // where the game was after playing
  size_t liveObjects = 0;
};

namespace fuzzdetail {
using Files = std::vector<std::pair<std::string, std::string>>;

inline std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct RealLevels {
  std::string boot, level1;
  Files templates;
};

inline const RealLevels& Real() {
  static const RealLevels data = [] {
    namespace fs = std::filesystem;
    RealLevels d;
    fs::path dir = fs::path(PLANKSHOP_SOURCE_DIR) / "levels";
    d.boot = Slurp(dir / "boot.json");
    d.level1 = Slurp(dir / "level1.json");
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(dir / "templates"))
      if (e.path().extension() == ".json") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (auto& f : files) d.templates.emplace_back("templates/" + f.filename().string(), Slurp(f));
    return d;
  }();
  return data;
}

inline std::set<std::string> TemplateNames(const nlohmann::json& file) {
  std::set<std::string> out;
  if (!file.is_object() || !file.contains("templates") || !file["templates"].is_array()) return out;
  for (const auto& t : file["templates"])
    if (t.is_object() && t.contains("name") && t["name"].is_string()) out.insert(t["name"].get<std::string>());
  return out;
}
}  // namespace fuzzdetail

// The input is the text of level1.json, or, when it is a template file ({"templates": [...]}),
// it takes the place of the real template files that define any of its names, under the real
// level1.json. What loads is played as the game plays it: the boot level opens level 1, whose
// loader brings the managers up after 2 s, and it runs 4 s of game time; then the player walks
// to three trigger volumes, 1.5 s each, and templates from the input are also placed in the
// running level for another second.
inline FuzzProblems CheckLevelInput(const std::string& text, LevelOutcome* outcome = nullptr) {
  using namespace fuzzdetail;
  RegisterAllComponents();
  const RealLevels& real = Real();
  LevelOutcome o;
  FuzzProblems problems;

  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  const std::set<std::string> fuzzedNames = TemplateNames(parsed);
  o.asTemplates = parsed.is_object() && parsed.contains("templates");

  Files levels = {{"boot.json", real.boot}, {"level1.json", o.asTemplates ? real.level1 : text}};
  Files templates;
  for (const auto& [file, body] : real.templates) {
    if (o.asTemplates) {
      const std::set<std::string> names = TemplateNames(nlohmann::json::parse(body));
      if (std::any_of(names.begin(), names.end(), [&](const std::string& n) { return fuzzedNames.count(n); }))
        continue;
    }
    templates.emplace_back(file, body);
  }
  if (o.asTemplates) templates.emplace_back("templates/fuzz.json", text);

  ResetGameGlobals();
  Prefs::DeleteAll();  // no store is open: this only empties memory, so every input is a new player
  auto lib = std::make_shared<LevelLibrary>();
  {
    World scratch;
    o.loaded = lib->LoadFromMemory(levels, templates, scratch, &o.error);
  }
  if (!o.loaded) {
    if (o.error.empty()) problems.push_back("the load failed without a message");
  } else {
    // The desktop's ad network, as a run has it, so ads and their widgets are played too.
    SetAdPlatform(std::make_unique<LocalAdNetwork>());
    World world;
    world.Seed(1);
    world.SetLibrary(lib);
    world.LoadLevelNow(0);
    for (int i = 0; i < 80; ++i) world.Tick(0.05f);
    // Then the player walks to a few trigger volumes (stations, sites, counters: where the
    // game happens), picked by the input so that each input walks its own way.
    std::vector<std::string> spots;
    world.ForEachObject([&](Object* obj) {
      Collider* c = obj->GetComponent<Collider>();
      if (c && c->IsTrigger() && obj->ActiveInHierarchy() && !obj->name.empty())
        spots.push_back(obj->name);
    });
    size_t pick = std::hash<std::string>{}(text);
    for (int leg = 0; leg < 3 && !spots.empty(); ++leg, pick /= 7) {
      world.Input().gotoTarget = spots[pick % spots.size()];
      for (int i = 0; i < 30; ++i) world.Tick(0.05f);
    }
    world.Input().gotoTarget.clear();
    if (o.asTemplates) {
      for (const auto& n : fuzzedNames)
        if (const Template* t = lib->FindTemplate(n)) world.Instantiate(*t);
      for (int i = 0; i < 20; ++i) world.Tick(0.05f);
    }
    o.levelIndex = world.LevelIndex();
    o.liveObjects = world.LiveObjectCount();
  }
  SetAdPlatform(nullptr);
  ResetGameGlobals();
  Prefs::DeleteAll();
  if (outcome) *outcome = o;
  return problems;
}

// ---- script reader -----------------------------------------------------------------------------

// A script either reads, and then every line is one well-formed action in time order, or it
// is refused with a message naming the file and the line.
inline FuzzProblems CheckScriptInput(const std::string& text, std::string* error = nullptr) {
  const std::string file = "fuzz.script";
  FuzzProblems problems;
  std::vector<ScriptLine> lines(1);  // left from an earlier read: must not survive either way
  std::string err;
  if (!ParseScript(file, text, &lines, &err)) {
    if (err.rfind(file + ": line ", 0) != 0) problems.push_back("refused without a message naming the file and line");
    if (!lines.empty()) problems.push_back("a refused script left lines behind");
  } else {
    double last = 0;
    for (const ScriptLine& l : lines) {
      if (!std::isfinite(l.at) || l.at < 0) problems.push_back("a line's time is not seconds, 0 or more");
      if (l.at < last) problems.push_back("the lines are not in time order");
      last = l.at;
      if (l.line < 1) problems.push_back("a line has no line number");
      switch (l.kind) {
        case ScriptLine::Kind::Stick:
          if (!(std::fabs(l.stick.x) <= 1 && std::fabs(l.stick.y) <= 1))
            problems.push_back("a stick position is outside -1..1");
          break;
        case ScriptLine::Kind::Release: break;
        case ScriptLine::Kind::Goto:
        case ScriptLine::Kind::Click:
          if (l.text.empty()) problems.push_back("a goto or click names nothing");
          break;
        case ScriptLine::Kind::Ad:
          if (l.text != "watch" && l.text != "close") problems.push_back("an ad action is neither watch nor close");
          break;
      }
    }
  }
  if (error) *error = err;
  return problems;
}

// ---- preference store --------------------------------------------------------------------------

struct PrefsOutcome {
  bool opened = false;
  std::string error;  // why it did not open
  std::vector<Prefs::Entry> entries;
};

namespace fuzzdetail {
inline void ReadEverything(FuzzProblems& problems) {
  for (const Prefs::Entry& e : Prefs::All()) {
    if (!Prefs::HasKey(e.key)) problems.push_back("listed key \"" + e.key + "\" is not there");
    switch (e.type) {
      case Prefs::Entry::Type::Int:
        if (Prefs::GetInt(e.key, e.i + 1) != e.i) problems.push_back("int key \"" + e.key + "\" does not read back");
        Prefs::GetFloat(e.key, 0);  // the wrong getter: the default, and a warning
        break;
      case Prefs::Entry::Type::Float: {
        const float f = Prefs::GetFloat(e.key, 0);
        if (!(f == e.f || (std::isnan(f) && std::isnan(e.f))))
          problems.push_back("float key \"" + e.key + "\" does not read back");
        Prefs::GetString(e.key, "");
        break;
      }
      case Prefs::Entry::Type::String:
        if (Prefs::GetString(e.key, "") != e.s) problems.push_back("string key \"" + e.key + "\" does not read back");
        Prefs::GetInt(e.key, 0);
        break;
    }
  }
}
}  // namespace fuzzdetail

// `bytes` becomes DATA/prefs.sqlite in `dir` (emptied first). The store opens, with every value
// readable through its own type's getter and a new write landing, and opens again after that;
// or it refuses with a message.
inline FuzzProblems CheckPrefsInput(const std::string& dir, const std::string& bytes,
                                    PrefsOutcome* outcome = nullptr) {
  namespace fs = std::filesystem;
  FuzzProblems problems;
  PrefsOutcome o;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);
  {
    std::ofstream out(Prefs::StorePath(dir), std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  o.opened = Prefs::Open(dir, &o.error);
  if (!o.opened) {
    if (o.error.empty()) problems.push_back("the open failed without a message");
    if (Prefs::IsOpen()) problems.push_back("a failed open left the store open");
  } else {
    o.entries = Prefs::All();
    fuzzdetail::ReadEverything(problems);
    Prefs::SetInt("currentMap", 2);
    if (Prefs::GetInt("currentMap", 0) != 2) problems.push_back("a written int does not read back");
    Prefs::Close();
    std::string again;
    if (!Prefs::Open(dir, &again)) {
      if (again.empty()) problems.push_back("the reopen failed without a message");
    } else {
      fuzzdetail::ReadEverything(problems);
    }
  }
  Prefs::Close();
  if (outcome) *outcome = o;
  return problems;
}

// ---- command line ------------------------------------------------------------------------------

// The input is an argument list, split at NUL bytes. It parses into options that hold only
// what the game accepts, asks for help, or is refused with a message; every argument alone is
// also tried as a --pref value. `status` is what ParseOptions returned.
inline FuzzProblems CheckCommandLineInput(const std::string& bytes, int* status = nullptr,
                                          std::string* error = nullptr) {
  FuzzProblems problems;
  std::vector<std::string> args(1);
  for (char c : bytes) {
    if (c == '\0') args.emplace_back();
    else args.back() += c;
  }
  auto checkPref = [&](const PrefValue& p) {
    if (p.key.empty() || p.key.find('=') != std::string::npos) problems.push_back("a pref key is empty or holds '='");
    if (p.type == PrefValue::Type::Float && !std::isfinite(p.f)) problems.push_back("a float pref is not finite");
  };
  for (const std::string& a : args) {
    PrefValue p;
    std::string err;
    if (ParsePref(a, &p, &err)) checkPref(p);
    else if (err.empty()) problems.push_back("a --pref value was refused without a message");
  }
  Options o;
  std::string err;
  const int rc = ParseOptions(args, &o, &err);
  switch (rc) {
    case 0:
      if (!(o.frame >= 0.001f && o.frame <= 1.0f)) problems.push_back("--frame outside 0.001..1");
      if (!(o.seconds == -1 || (std::isfinite(o.seconds) && o.seconds >= 0))) problems.push_back("--seconds is no run time");
      if (o.headless && !o.screenshotFile.empty()) problems.push_back("--screenshot accepted with --headless");
      for (const PrefValue& p : o.prefs) checkPref(p);
      break;
    case 1: break;
    case 2:
      if (err.empty()) problems.push_back("an option was refused without a message");
      break;
    default: problems.push_back("ParseOptions returned " + std::to_string(rc));
  }
  if (status) *status = rc;
  if (error) *error = err;
  return problems;
}
