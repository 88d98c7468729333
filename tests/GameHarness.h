#pragma once
// Plays the real game headless inside a test, on a fresh data folder, through the same Runner
// that the command line uses; and runs the plankshop binary itself where a test needs a real
// restart or a killed process.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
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
