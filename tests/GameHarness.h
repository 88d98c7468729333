#pragma once
// Plays the real game headless inside a test, on a fresh data folder, through the same Runner
// that the command line uses; and runs the plankshop binary itself where a test needs a real
// restart or a killed process.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Dump.h"
#include "app/Runner.h"
#include "platform/TempDir.h"
#include "platform/World.h"

struct GameRun {
  TempDir data;
  std::unique_ptr<Runner> runner;
  std::vector<std::string> extra;

  // Starts a run with `args` besides --headless and --data. False (and a test failure) when the
  // runner refuses them.
  bool Start(const std::vector<std::string>& args = {}) {
    extra = args;
    std::vector<std::string> all = {"--headless", "--data", data.path};
    all.insert(all.end(), args.begin(), args.end());
    Options o;
    std::string err;
    if (ParseOptions(all, &o, &err) != 0) {
      ADD_FAILURE() << err;
      return false;
    }
    runner = std::make_unique<Runner>();
    if (!runner->Start(o, &err)) {
      ADD_FAILURE() << err;
      runner.reset();
      return false;
    }
    return true;
  }
  // Ends the run as the program would end, then starts a new one on the same data folder.
  bool Restart(const std::vector<std::string>& args = {}) {
    Stop();
    return Start(args);
  }
  void Stop() {
    if (runner) runner->Finish();
    runner.reset();
  }
  void Run(double seconds) { runner->RunFor(seconds); }
  World& world() { return runner->GetWorld(); }
  nlohmann::json Dump() { return MakeDump(world()); }
  ~GameRun() { Stop(); }
};

// Level 1 as a player has it after buying its first three places (the counter, the plank
// conveyor, the chair shelf): the store values that purchase leaves behind.
inline std::vector<std::string> FirstShopBought() {
  return {"--pref", "1SellCounter=int:1", "--pref", "1SellbuyConveyor_Plank=int:1",
          "--pref", "1SellbuyShelf_Chair=int:1", "--pref", "1SequenceStep=int:3",
          "--pref", "1task_Counter=int:1", "--pref", "1task_buyConveyor_Plank=int:1",
          "--pref", "1task_buyShelf_Chair=int:1"};
}

// The game's levels copied into `dir`, with the objects listed under "objects" in the JSON file
// `extra` (a path from the source tree) added to level 1: a test level of its own.
inline void WriteLevelsWith(const std::string& dir, const std::string& extra) {
  namespace fs = std::filesystem;
  fs::copy(fs::path(PLANKSHOP_SOURCE_DIR) / "levels", dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  nlohmann::json level = nlohmann::json::parse(ReadFile(dir + "/level1.json"));
  nlohmann::json add = nlohmann::json::parse(ReadFile(std::string(PLANKSHOP_SOURCE_DIR) + "/" + extra));
  for (const nlohmann::json& o : add["objects"]) level["objects"].push_back(o);
  WriteFile(dir + "/level1.json", level.dump(1));
}

// Runs the plankshop binary with these arguments; returns its exit status (or -signal), with
// stdout and stderr together in `output`.
inline int RunPlankshop(const std::vector<std::string>& args, std::string* output) {
  std::string cmd = std::string("'") + PLANKSHOP_BINARY + "'";
  for (const std::string& a : args) cmd += " '" + a + "'";
  cmd += " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  if (output) *output = out;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

inline nlohmann::json ReadJson(const std::string& path) {
  try {
    return nlohmann::json::parse(ReadFile(path));
  } catch (...) {
    return nullptr;
  }
}
