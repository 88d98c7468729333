// The game in a real window: under a virtual X server with Mesa's software renderer it plays a
// few seconds and leaves a screenshot that shows the level, not an empty frame; where no window
// can be had it stops with one clear line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/PngReader.h"
#include "platform/TempDir.h"

extern char** environ;

namespace {

bool OnPath(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + tool;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Runs a program (looked up on PATH) with stdout and stderr into `logFile`, in a process group of
// its own so that a run that hangs goes down with its X server. `env` sets or, with an empty
// value, removes variables. Returns the exit status, or -1 after `timeoutSeconds`.
int RunProgram(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
        const std::string& logFile, int timeoutSeconds) {
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    if (!env.count(kv.substr(0, kv.find('=')))) envText.push_back(kv);
  }
  for (const auto& [k, v] : env)
    if (!v.empty()) envText.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &files, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return -1;

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(-pid, SIGKILL);  // whatever the run left behind in its group (an X server)
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Mesa's software driver and libdbus keep a few hundred bytes until exit, out of reach of the
// leak checker once the driver is unloaded; a sanitizer build would fail the run on them.
std::map<std::string, std::string> QuietLeaks() {
  const char* given = std::getenv("ASAN_OPTIONS");
  std::string options = given && *given ? std::string(given) + ":" : std::string();
  // The game's own window code is leak-checked by the unit tests of its parts.
  return {{"ASAN_OPTIONS", options + "detect_leaks=0"}};
}

TEST(ScreenshotTest, AWindowedRunLeavesAPictureOfTheGame) {
  if (!OnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed (Debian packages xvfb and xauth)";
  TempDir dir;
  std::string shot = dir / "shot.png", log = dir / "run.log";
  std::map<std::string, std::string> env = QuietLeaks();
  env["SDL_VIDEODRIVER"] = "";  // the X server that xvfb-run starts, whatever this shell prefers
  int status = RunProgram({"xvfb-run", "-a", "-s", "-screen 0 1080x1920x24", PLANKSHOP_BINARY, "--seconds", "4",
                           "--screenshot", shot, "--data", dir / "data"},
                          env, log, 300);
  ASSERT_EQ(status, 0) << ReadFile(log);

  DecodedPng png;
  std::string err;
  ASSERT_TRUE(DecodeStoredPng(ReadFile(shot), &png, &err)) << err;
  EXPECT_EQ(png.width, 540);
  EXPECT_EQ(png.height, 960);

  // A drawn level has shading and labels with smoothed edges: many colours, and more than the
  // floor's. A blank frame, or the black cover still down, is one colour.
  std::map<uint32_t, size_t> colours;
  for (size_t i = 0; i + 2 < png.rgb.size(); i += 3)
    ++colours[uint32_t(png.rgb[i]) << 16 | uint32_t(png.rgb[i + 1]) << 8 | png.rgb[i + 2]];
  size_t pixels = png.rgb.size() / 3, most = 0;
  for (const auto& [c, n] : colours) most = std::max(most, n);
  EXPECT_GE(colours.size(), 64u);
  EXPECT_LT(most, pixels * 99 / 100);
}

TEST(ScreenshotTest, WithoutAWindowToOpenItStopsWithOneClearLine) {
  struct Case {
    const char* what;
    const char* driver;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"no X display", "x11", {"no display for the window", "xvfb-run"}},
      {"a video driver without OpenGL", "dummy", {"cannot open a window", "OpenGL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string log = dir / "run.log";
    std::map<std::string, std::string> env = QuietLeaks();
    env["DISPLAY"] = "";
    env["WAYLAND_DISPLAY"] = "";
    env["SDL_VIDEODRIVER"] = c.driver;
    int status = RunProgram({PLANKSHOP_BINARY, "--seconds", "1", "--data", dir / "data"}, env, log, 120);
    std::string out = ReadFile(log);
    EXPECT_EQ(status, 2) << out;
    for (const std::string& words : c.said) EXPECT_NE(out.find(words), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(dir / "data"));  // it stopped before writing anything
  }
}

}  // namespace
