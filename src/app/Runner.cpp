/*
 * Turns the command line into Options and carries one run of the game from start to end. Start
 * checks the inputs, opens the services and loads level 0; Step then applies due script lines,
 * lets the bot act and ticks the world, with a store transaction around all three. Run and RunFor
 * repeat Step against the run's own clock, runTime_. Finish writes the dump and screenshot while
 * the world and window still exist, then takes everything down; the destructor calls it for a
 * started run that nobody finished.
 */
#include "app/Runner.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/Bot.h"
#include "app/Dump.h"
#include "app/GameSetup.h"
#include "app/Looks.h"
#include "platform/AdPlatform.h"
#include "platform/Analytics.h"
#include "platform/Attribution.h"
#include "platform/Audio.h"
#include "platform/LocalAdNetwork.h"
#include "platform/Input.h"
#include "platform/Level.h"
#include "platform/Log.h"
#include "platform/Prefs.h"
#include "platform/Widgets.h"
#include "platform/window/Window.h"
#include "platform/World.h"

namespace fs = std::filesystem;

std::string Usage() {
  return "usage: plankshop [--headless] [--seconds S] [--data DIR] [--levels DIR] [--script FILE]\n"
         "                 [--bot] [--dump FILE] [--screenshot FILE] [--seed N] [--frame S] [--window WxH]\n"
         "                 [--pref KEY=int:N|float:X|string:S]... [--ad-settings FILE] [--ad KEY=VALUE]...\n";
}

// Splits at the first '=' and the first ':' after it, so the value may hold both:
// "name=string:a:b=c" gives key "name" and value "a:b=c". An empty key is refused.
bool ParsePref(const std::string& text, PrefValue* out, std::string* error) {
  size_t eq = text.find('=');
  size_t colon = eq == std::string::npos ? std::string::npos : text.find(':', eq);
  if (eq == std::string::npos || eq == 0 || colon == std::string::npos) {
    *error = "--pref " + text + ": expected KEY=int:N, KEY=float:X or KEY=string:S";
    return false;
  }
  out->key = text.substr(0, eq);
  std::string type = text.substr(eq + 1, colon - eq - 1);
  std::string value = text.substr(colon + 1);
  // The strto functions set errno on failure but do not clear it, so an old error would otherwise
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  if (type == "int") {
    long long v = std::strtoll(value.c_str(), &end, 10);
    // An empty value also leaves end at a terminating zero, hence its own test. 3000000000 fits
    // the long long and is then refused by the range check.
    if (value.empty() || *end || errno || v < INT32_MIN || v > INT32_MAX) {
      *error = "--pref " + text + ": \"" + value + "\" is not a 32-bit int";
      return false;
    }
    out->type = PrefValue::Type::Int;
    out->i = static_cast<int32_t>(v);
  } else if (type == "float") {
    float v = std::strtof(value.c_str(), &end);
    // strtof accepts "inf" and "nan", which the finite test turns away.
    if (value.empty() || *end || errno || !std::isfinite(v)) {
      *error = "--pref " + text + ": \"" + value + "\" is not a number";
      return false;
    }
    out->type = PrefValue::Type::Float;
    out->f = v;
  } else if (type == "string") {
    out->type = PrefValue::Type::String;
    out->s = value;
  } else {
    *error = "--pref " + text + ": the type is int, float or string";
    return false;
  }
  return true;
}

// Returns 0 to go on, 1 when help is asked for and 2 on an error described in *error. Parsing
// stops at the first of these, so after a 2 the options may be partly filled.
int ParseOptions(const std::vector<std::string>& args, Options* o, std::string* error) {
  auto need = [&](size_t& i, const std::string& opt) -> const std::string* {
    if (i + 1 >= args.size()) {
      *error = opt + " needs a value";
      return nullptr;
    }
    // Moves the caller's index onto the value, so the loop does not read it as an option next.
    return &args[++i];
  };
  auto number = [&](const std::string& opt, const std::string& v, double lo, double* out) {
    char* end = nullptr;
    errno = 0;
    double d = std::strtod(v.c_str(), &end);
    if (v.empty() || *end || errno || !std::isfinite(d) || d < lo) {
      *error = opt + " " + v + ": not a number of " + (lo > 0 ? "more than 0" : "0 or more");
      return false;
    }
    *out = d;
    return true;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const std::string* v = nullptr;
    if (a == "--help" || a == "-h") return 1;
    if (a == "--headless") {
      o->headless = true;
    } else if (a == "--bot") {
      o->bot = true;
    } else if (a == "--seconds") {
      if (!(v = need(i, a)) || !number(a, *v, 0, &o->seconds)) return 2;
    } else if (a == "--frame") {
      double d;
      if (!(v = need(i, a)) || !number(a, *v, 0.001, &d)) return 2;
      if (d > 1) {
        *error = "--frame " + *v + ": at most 1 second a frame";
        return 2;
      }
      o->frame = static_cast<float>(d);
    } else if (a == "--seed") {
      double d;
      // A double holds every 32-bit whole number exactly, so the cast below loses nothing; 1.5
      // fails the floor test.
      if (!(v = need(i, a)) || !number(a, *v, 0, &d) || d > 4294967295.0 || d != std::floor(d)) {
        // A message already set by need or number is more exact and is kept.
        if (error->empty()) *error = "--seed: a whole number from 0 to 4294967295";
        return 2;
      }
      o->seed = static_cast<uint32_t>(d);
    } else if (a == "--ad") {
      if (!(v = need(i, a))) return 2;
      // A scratch object tests the text so that a bad one stops parsing here; the text itself is
      // kept and applied in Start.
      LocalAdSettings check;
      std::string why;
      if (!check.SetText(*v, &why)) {
        *error = "--ad " + *v + ": " + why;
        return 2;
      }
      o->adSettings.push_back(*v);
    } else if (a == "--data" || a == "--levels" || a == "--script" || a == "--dump" || a == "--screenshot" ||
               a == "--ad-settings") {
      if (!(v = need(i, a))) return 2;
      if (v->empty()) {
        *error = a + " needs a non-empty value";
        return 2;
      }
      if (a == "--data") o->dataDir = *v;
      else if (a == "--levels") o->levelsDir = *v;
      else if (a == "--script") o->scriptFile = *v;
      else if (a == "--dump") o->dumpFile = *v;
      else if (a == "--ad-settings") o->adSettingsFile = *v;
      else o->screenshotFile = *v;
    } else if (a == "--window") {
      if (!(v = need(i, a))) return 2;
      int w = 0, h = 0;
      char tail = 0;
      // The extra character catches trailing text: "540x960" fills 2 fields, "540x960p" fills 3
      // and "540" fills 1, so just the first passes.
      if (std::sscanf(v->c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 180 || h < 180 || w > 8192 || h > 8192) {
        *error = "--window " + *v + ": a size such as 540x960, each side from 180 to 8192 pixels";
        return 2;
      }
      o->windowWidth = w;
      o->windowHeight = h;
    } else if (a == "--pref") {
      if (!(v = need(i, a))) return 2;
      PrefValue p;
      if (!ParsePref(*v, &p, error)) return 2;
      o->prefs.push_back(p);
    } else {
      *error = "unknown option " + a;
      return 2;
    }
  }
  // Checked after the loop because the two options may come in either order.
  if (o->headless && !o->screenshotFile.empty()) {
    *error = "--screenshot needs the window (drop --headless)";
    return 2;
  }
  return 0;
}

// Takes the first of these variables that is set and not empty, and falls back to the current
// folder when there is no HOME either.
std::string DefaultDataDir() {
  if (const char* d = std::getenv("PLANKSHOP_DATA"); d && *d) return d;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/plankshop";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/plankshop";
}

std::string DefaultLevelsDir() {
  if (const char* d = std::getenv("PLANKSHOP_LEVELS"); d && *d) return d;
  return std::string(PLANKSHOP_SOURCE_DIR) + "/levels";
}

Runner::Runner() = default;

Runner::~Runner() {
  // A Start that failed leaves started_ false, so no dump or screenshot is attempted for it.
  if (started_ && !finished_) Finish();
}

bool Runner::Start(const Options& options, std::string* error) {
  options_ = options;
  RegisterAllComponents();
  ResetGameGlobals();
  world_ = std::make_unique<World>();
  world_->Seed(options.seed);

  // Check every input before anything is written.
  std::string levels = options.levelsDir.empty() ? DefaultLevelsDir() : options.levelsDir;
  library_ = std::make_shared<LevelLibrary>();
  if (!library_->Load(levels, *world_, error)) return false;
  if (!options.scriptFile.empty() && !ReadScript(options.scriptFile, &script_, error)) return false;
  LocalAdSettings ads;
  if (!options.adSettingsFile.empty() && !ads.ReadFile(options.adSettingsFile, error)) return false;
  // Applied after the settings file, so the command line has the last word.
  for (const std::string& kv : options.adSettings)
    if (!ads.SetText(kv, error)) return false;
  std::string data = options.dataDir;
  if (data.empty()) {
    data = DefaultDataDir();
    std::error_code ec;
    // Makes the parent for the default folder only; a folder given by option must already have
    // one. The error code is dropped because a parent that is still missing is reported below.
    fs::create_directories(fs::path(data).parent_path(), ec);
  }
  // "new/" names the folder "new", not an empty name inside it.
  while (data.size() > 1 && data.back() == '/') data.pop_back();
  {
    struct stat st {};
    if (::stat(data.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      *error = data + ": the data folder is not a folder";
      return false;
    }
    std::string parent = fs::path(data).parent_path().string();
    // The folder itself may be missing as long as its parent exists. A plain relative name such as
    // "new" has an empty parent and passes.
    if (::stat(data.c_str(), &st) != 0 && !parent.empty() && ::stat(parent.c_str(), &st) != 0) {
      *error = data + ": the data folder's parent " + parent + " does not exist";
      return false;
    }
  }
  if (!options.headless) {
    InstallLooks();
    window_ = Window::Open(options.windowWidth, options.windowHeight, error);
    if (!window_) return false;
    window_->KeepFrames(!options.screenshotFile.empty());
    std::string soundError;
    // Missing sound is logged and the run goes on, unlike a window that fails to open.
    if (!Audio::Open(&soundError)) Log::Info(soundError + "; the game plays on without sound");
  }
  if (!Prefs::Open(data, error)) return false;
  std::string aerr;
  if (!AnalyticsSink::Open(data, &aerr)) Log::Warning("analytics log: " + aerr);
  World* w = world_.get();
  // The lambda holds a bare pointer to the world, so the clock has to be cleared when the world
  // goes, as Finish does.
  AnalyticsSink::SetClock([w] { return w->UnscaledTime(); });
  // Written after the store opens, to replace saved values, and before the level loads, so its
  // components find them.
  for (const PrefValue& p : options.prefs) {
    switch (p.type) {
      case PrefValue::Type::Int: Prefs::SetInt(p.key, p.i); break;
      case PrefValue::Type::Float: Prefs::SetFloat(p.key, p.f); break;
      case PrefValue::Type::String: Prefs::SetString(p.key, p.s); break;
    }
  }
  Attribution::SetInstallSource(ads.mediaSource);
  SetAdPlatform(std::make_unique<LocalAdNetwork>(ads, options.seed));
  world_->SetLibrary(library_);
  if (options.bot) bot_ = std::make_unique<Bot>();
  // Set before the level loads, so from here on the destructor will close what was opened.
  started_ = true;
  world_->LoadLevelNow(0);
  return true;
}

void Runner::ApplyScript() {
  InputState& in = world_->Input();
  // Runs the lines that are due and stops at the first that is not, so the script must be in time
  // order. nextLine_ only moves forward, so a line runs once. With a frame of 0.25, a line at 0.6
  // runs in the fourth step, at 0.75.
  while (nextLine_ < script_.size() && script_[nextLine_].at <= runTime_ + 1e-9) {
    const ScriptLine& s = script_[nextLine_++];
    switch (s.kind) {
      case ScriptLine::Kind::Stick:
        in.stick = s.stick;
        in.held = true;
        // Clearing the target ends a walk begun by an earlier goto line, which would otherwise
        // compete with the stick.
        in.gotoTarget.clear();
        break;
      case ScriptLine::Kind::Release:
        in.stick = {};
        in.held = false;
        in.gotoTarget.clear();
        break;
      case ScriptLine::Kind::Goto:
        // The target is kept even when nothing has that name now; the warning does not stop the
        // script.
        in.gotoTarget = s.text;
        if (!world_->Find(s.text))
          Log::Warning(options_.scriptFile + ": line " + std::to_string(s.line) + ": no object named \"" + s.text +
                       "\" yet");
        break;
      case ScriptLine::Kind::Click:
        if (!Widgets::ClickByName(*world_, s.text))
          Log::Warning(options_.scriptFile + ": line " + std::to_string(s.line) + ": no shown button named \"" +
                       s.text + "\"");
        break;
      case ScriptLine::Kind::Ad:
        if (!ScriptAdAction(*world_, s.text == "watch"))
          Log::Warning(options_.scriptFile + ": line " + std::to_string(s.line) + ": no ad is showing");
        break;
    }
  }
}

void Runner::Step() {
  float dt = options_.frame;
  if (window_) {
    // Leaves before BeginGroup, so closing the window does not leave a transaction open.
    if (!window_->Pump(*world_, world_->Input())) {
      quit_ = true;
      return;
    }
    // With a window, real time replaces the fixed frame. The cap keeps a stall from becoming one
    // huge step: after 2 seconds of hanging, the game moves on by 0.1.
    dt = std::min(window_->FrameSeconds(), 0.1f);
  }
  // What a frame writes to the store is committed at its end, in one transaction: a killed
  // process comes back to the state between two frames, and a frame that writes often (the
  // balance and play time on every cash refresh) pays for one commit, not one a write.
  Prefs::BeginGroup();
  ApplyScript();
  // Comes after the script, so where both set the input the bot's choice reaches the tick.
  if (bot_) bot_->Step(*world_);
  world_->Tick(dt);
  Prefs::EndGroup();
  runTime_ += dt;
  if (window_) window_->Draw(*world_);
}

int Runner::Run() {
  while (!Quit()) {
    // A negative limit means no limit.
    if (options_.seconds >= 0 && runTime_ >= options_.seconds - 1e-9) break;
    Step();
  }
  Finish();
  // Read after Finish, so a dump or screenshot that could not be saved also makes the exit code 1.
  return Log::ErrorCount() > 0 ? 1 : 0;
}

// Runs whole frames and may pass the end: from 0, one second at a frame of 0.3 takes four steps,
// to about 1.2. It does not finish the run, so it can be called again.
void Runner::RunFor(double seconds) {
  double end = runTime_ + seconds;
  while (runTime_ < end - 1e-9 && !Quit()) Step();
}

void Runner::Finish() {
  if (finished_) return;
  // Set first, so the destructor does nothing after Run has already finished.
  finished_ = true;
  if (!options_.dumpFile.empty()) {
    std::string err;
    if (!WriteDump(*world_, options_.dumpFile, &err)) Log::Error(err);
  }
  if (window_ && !options_.screenshotFile.empty()) {
    std::string err;
    if (!window_->SaveScreenshot(options_.screenshotFile, &err)) Log::Error(err);
  }
  world_.reset();  // the level's components write what they keep as they go
  AnalyticsSink::SetClock(nullptr);  // the clock read that world
  SetAdPlatform(nullptr);
  Audio::Close();
  window_.reset();
  AnalyticsSink::Flush();
  AnalyticsSink::Close();
  // The store closes last because the world, as it is destroyed above, may still write to it.
  Prefs::Save();
  Prefs::Close();
}
