// plankshop: plays the game in a window, or headless for tests, bots and benchmarks.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/Runner.h"

namespace {
Runner* g_runner = nullptr;
void OnSignal(int) {
  if (g_runner) g_runner->RequestQuit();
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Options options;
  std::string error;
  int parsed = ParseOptions(args, &options, &error);
  if (parsed == 1) {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (parsed != 0) {
    std::fprintf(stderr, "plankshop: %s\n%s", error.c_str(), Usage().c_str());
    return 2;
  }
  Runner runner;
  if (!runner.Start(options, &error)) {
    std::fprintf(stderr, "plankshop: %s\n", error.c_str());
    return 2;
  }
  g_runner = &runner;
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  int status = runner.Run();
  g_runner = nullptr;
  return status;
}
