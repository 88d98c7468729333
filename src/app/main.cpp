// plankshop: plays the game in a window, or headless for tests, bots and benchmarks.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/Runner.h"
#include "platform/Log.h"

namespace {
// Set by SIGINT or SIGTERM, read by the frame loop: the run then ends as at its last second,
// with its dump and a closed store. A flag is all a handler may touch.
volatile std::sig_atomic_t g_quitSignal = 0;
void OnSignal(int) { g_quitSignal = 1; }

// Installed by a static initialiser, before main() and before the level files are read: a
// signal in the first milliseconds must end the run as cleanly as one an hour in.
const bool g_handlersInstalled = [] {
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  return true;
}();
}  // namespace

int main(int argc, char** argv) {
  (void)g_handlersInstalled;
  std::vector<std::string> args(argv + 1, argv + argc);
  Options options;
  std::string error;
  int parsed = ParseOptions(args, &options, &error);
  if (parsed == 1) {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (parsed != 0) {
    std::fprintf(stderr, "plankshop: %s\n%s", Log::Printable(error).c_str(), Usage().c_str());
    return 2;
  }
  Runner runner;
  runner.SetQuitFlag(&g_quitSignal);
  if (!runner.Start(options, &error)) {
    std::fprintf(stderr, "plankshop: %s\n", Log::Printable(error).c_str());
    return 2;
  }
  return runner.Run();
}
