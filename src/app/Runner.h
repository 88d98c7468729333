#pragma once
// The program around the game: the command line, the data folder, the level library, the frame
// loop (a window or headless fixed steps), scripts, dumps and screenshots. Tests drive the game
// through the same class, so what they check is what a run does.
#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Script.h"

class World;
class LevelLibrary;
class Window;
class Bot;

struct PrefValue {
  std::string key;
  enum class Type { Int, Float, String } type = Type::Int;
  int32_t i = 0;
  float f = 0;
  std::string s;
};

struct Options {
  bool headless = false;
  double seconds = -1;  // run time to play, then exit; < 0: until closed
  std::string dataDir;
  std::string levelsDir;
  std::string scriptFile;
  std::string dumpFile;
  std::string screenshotFile;
  uint32_t seed = 1;
  bool bot = false;
  float frame = 0.02f;  // headless frame length in game seconds
  std::vector<PrefValue> prefs;
  // The local ad network: a settings file, then key=value settings on top.
  std::string adSettingsFile;
  std::vector<std::string> adSettings;
};

// Returns 0 when the options are good, 1 after --help, 2 on a bad option (message in `error`).
int ParseOptions(const std::vector<std::string>& args, Options* out, std::string* error);
std::string Usage();
// Parses "KEY=int:N", "KEY=float:X" or "KEY=string:S".
bool ParsePref(const std::string& text, PrefValue* out, std::string* error);

class Runner {
 public:
  Runner();
  ~Runner();
  // Checks every input (levels, script, data folder) before anything is written, then opens the
  // store, writes --pref values and loads the boot level. False with one line in `error`.
  bool Start(const Options& options, std::string* error);
  // One frame: script input, the world's frame, drawing in the window.
  void Step();
  // Frames until `seconds` more of run time have passed (headless).
  void RunFor(double seconds);
  // The whole run as the command line asks; returns the exit status.
  int Run();
  // Writes the dump and screenshot if asked, flushes and closes the store.
  void Finish();

  World& GetWorld() { return *world_; }
  // The autoplayer of a --bot run (null otherwise).
  Bot* GetBot() { return bot_.get(); }
  double RunTime() const { return runTime_; }
  bool Quit() const { return quit_ || (quitFlag_ && *quitFlag_); }
  void RequestQuit() { quit_ = true; }
  // A flag a signal handler sets; the run then ends as if its time were up.
  void SetQuitFlag(const volatile std::sig_atomic_t* flag) { quitFlag_ = flag; }

 private:
  void ApplyScript();

  Options options_;
  std::shared_ptr<LevelLibrary> library_;
  std::unique_ptr<World> world_;
  std::unique_ptr<Window> window_;
  std::unique_ptr<Bot> bot_;
  std::vector<ScriptLine> script_;
  size_t nextLine_ = 0;
  double runTime_ = 0;
  bool quit_ = false;
  const volatile std::sig_atomic_t* quitFlag_ = nullptr;
  bool started_ = false;
  bool finished_ = false;
};

// The data folder a run uses when --data is not given.
std::string DefaultDataDir();
std::string DefaultLevelsDir();
