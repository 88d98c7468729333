// The plankshop command line, run as a player or a script would run it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "GameHarness.h"
#include "app/Script.h"
#include "platform/Log.h"

namespace fs = std::filesystem;

namespace {

// Runs the built plankshop program with whole command lines and judges it by its exit status, what
// it prints and the files it leaves. Most tests call RunPlankshop, which returns the status and
// puts the output into `out`: 0 stands for a finished run, 2 for refused input. Tests that need
// files or a data folder keep them in a TempDir of their own. ScriptLines calls the script parser
// directly, and the signal and read-only tests start the program themselves where they need its
// process id or a mount.
const std::string kDemo = std::string(PLANKSHOP_SOURCE_DIR) + "/levels/demo";

TEST(RunnerTest, TheDemoRunsHeadlessAndRepeatsExactly) {
  TempDir tmp;
  std::string out;
  std::vector<nlohmann::json> dumps;
  for (int run = 0; run < 2; ++run) {
    // Each run has its own data folder, since values saved by the first run would otherwise be
    // there for the second and could make the dumps differ.
    std::string data = tmp / ("data" + std::to_string(run));
    std::string dump = tmp / ("dump" + std::to_string(run) + ".json");
    ASSERT_EQ(RunPlankshop({"--headless", "--levels", kDemo, "--seconds", "15", "--data", data, "--dump", dump,
                            "--seed", "7", "--pref", "Greeting=string:hi", "--pref", "Speed=float:1.5",
                            "--pref", "Count=int:-3"},
                           &out),
              0)
        << out;
    dumps.push_back(ReadJson(dump));
  }
  const nlohmann::json& d = dumps[0];
  // On a dump that is not an object the lookups by key below would throw instead of failing
  // cleanly.
  ASSERT_TRUE(d.is_object());
  EXPECT_EQ(d, dumps[1]);
  EXPECT_EQ(d["level"], 0);
  EXPECT_EQ(d["prefs"]["Greeting"], (nlohmann::json{{"type", "string"}, {"value", "hi"}}));
  EXPECT_EQ(d["prefs"]["Speed"]["type"], "float");
  EXPECT_EQ(d["prefs"]["Count"]["value"], -3);
  EXPECT_GT(d["objects"]["total"].get<int>(), 5);
  // The walker has been through the gate, and the label says so.
  bool found = false;
  for (const auto& w : d["widgets"])
    if (w["name"] == "Visits") {
      // Without this flag a dump that has no such widget would pass, as the checks in the loop
      // would not run.
      found = true;
      EXPECT_NE(w["text"], "Visits: 0");
      EXPECT_TRUE(w["shown"].get<bool>());
    }
  EXPECT_TRUE(found);
}

TEST(RunnerTest, BadOptionsPrintTheUsage) {
  // The value 12x starts as a number but does not end as one, and 99999999999 is all digits but
  // beyond a 32-bit int, so both the whole text and the range have to be checked. The last list
  // holds two options that work alone but not together.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--frobnicate"}, {"--seconds"}, {"--seconds", "soon"}, {"--seconds", "-1"}, {"--pref", "Cash"},
           {"--pref", "Cash=int:12x"}, {"--pref", "Cash=int:99999999999"}, {"--pref", "Cash=long:1"},
           {"--seed", "1.5"}, {"--headless", "--screenshot", "x.png"}}) {
    std::string out;
    EXPECT_EQ(RunPlankshop(args, &out), 2) << args[0];
    EXPECT_NE(out.find("usage: plankshop"), std::string::npos) << out;
  }
}

TEST(RunnerTest, BadInputNamesTheFileAndWritesNothing) {
  TempDir tmp;
  fs::create_directories(tmp / "levels");
  std::ofstream(tmp / "levels/boot.json") << R"({"objects": [{"name": "A", "components": {"Shape": {"kind": "cube"}}}]})";
  std::ofstream(tmp / "bad.jsonl") << "{\"at\": 1, \"stick\": [0, 1]}\n{\"at\": \"later\", \"click\": \"X\"}\n";
  std::ofstream(tmp / "afile") << "not a folder";
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {{"--levels", tmp / "nowhere"}, "nowhere: no such level folder"},
      {{"--levels", tmp / "levels"}, "boot.json: /objects/0/components/Shape/kind: \"cube\" is not one of the allowed names"},
      {{"--levels", kDemo, "--script", tmp / "missing.jsonl"}, "missing.jsonl: cannot be read"},
      {{"--levels", kDemo, "--script", tmp / "bad.jsonl"}, "bad.jsonl: line 2: \"at\" must be a number"},
      {{"--levels", kDemo, "--data", tmp / "afile"}, "afile: the data folder is not a folder"},
      {{"--levels", kDemo, "--data", tmp / "no/such/parent"}, "does not exist"},
  };
  for (const Case& c : cases) {
    std::string data = tmp / "data";
    std::vector<std::string> args = {"--headless", "--seconds", "1", "--data", data};
    // The case's own options come last. The two cases with a --data of their own therefore give it
    // twice, and their expected messages need the later one to win.
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string out;
    EXPECT_EQ(RunPlankshop(args, &out), 2) << out;
    EXPECT_NE(out.find(c.expected), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;  // one line
    EXPECT_FALSE(fs::exists(data)) << "nothing is written on bad input";
  }
}

TEST(RunnerTest, ScriptLines) {
  std::vector<ScriptLine> lines;
  std::string err;
  ASSERT_TRUE(ParseScript("s", "# a comment\n\n{\"at\": 3, \"stick\": [0, 2]}\n{\"at\": 1, \"goto\": \"Counter\"}\n"
                          "{\"at\": 5, \"stick\": null}\n{\"at\": 6, \"ad\": \"watch\"}\n",
                          &lines, &err))
      << err;
  // Of the six lines the comment and the blank one give nothing, which leaves four.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].kind, ScriptLine::Kind::Goto);  // sorted by time
  EXPECT_EQ(lines[1].stick, Vector2(0, 1));          // clamped to the stick's range
  EXPECT_EQ(lines[2].kind, ScriptLine::Kind::Release);
  EXPECT_EQ(lines[3].text, "watch");
  for (const char* bad : {"[1, 2]", "{\"at\": 1}", "{\"at\": 1, \"stick\": [0], \"x\": 1}", "{\"at\": -1, \"goto\": \"A\"}",
                          "{\"at\": 1, \"ad\": \"skip\"}", "{\"at\": 1, \"goto\": \"\"}", "{\"at\": 1, \"fly\": true}", "{"}) {
    EXPECT_FALSE(ParseScript("s", bad, &lines, &err)) << bad;
    // rfind from position 0 matches only at the start, so the message must begin with the source
    // name and the line.
    EXPECT_EQ(err.rfind("s: line 1: ", 0), 0u) << err;
  }
}

TEST(RunnerTest, NamesFromTheDataCannotForgeOrFloodTheLog) {
  TempDir tmp;
  struct Case {
    std::string name;  // of a template the boot level asks for, and that does not exist
    std::string expected;
  };
  const Case cases[] = {
      {"#Bad\n[error] forged line\r\x01", "no template named \"#Bad\\n[error] forged line\\r\\x01\""},
      {"#" + std::string(50 * 1024 * 1024, 'x'), "(" + std::to_string(50 * 1024 * 1024 + 2000) + " bytes)"},
  };
  for (const Case& c : cases) {
    fs::create_directories(tmp / "levels");
    // dump() escapes the control characters, so the file is valid JSON and the name reaches the
    // game with its raw newline.
    nlohmann::json boot = {{"objects", {{{"name", "A"}, {"template", c.name}}}}};
    std::ofstream(tmp / "levels/boot.json", std::ios::trunc) << boot.dump();
    std::string out;
    EXPECT_EQ(RunPlankshop({"--headless", "--seconds", "1", "--levels", tmp / "levels", "--data", tmp / "data"}, &out),
              2);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out.substr(0, 300);
    EXPECT_LT(out.size(), Log::kLongestLine + 100);
    EXPECT_EQ(out.find("\n[error]"), std::string::npos);
    // The message is cut after its first bytes, so only the short name shows in full.
    if (c.name.size() < 100) {
      EXPECT_NE(out.find(c.expected), std::string::npos) << out;
    } else {
      EXPECT_NE(out.find("bytes)"), std::string::npos) << out.substr(0, 300);
    }
  }
}

TEST(RunnerTest, ADataFolderWithATrailingSlashIsThatFolder) {
  TempDir tmp;
  std::string out;
  EXPECT_EQ(RunPlankshop({"--headless", "--seconds", "1", "--levels", kDemo, "--data", tmp / "new/"}, &out), 0) << out;
  EXPECT_TRUE(fs::exists(tmp / "new/prefs.sqlite"));
}

TEST(RunnerTest, ASignalInTheFirstMomentsEndsTheRunAsAtItsTime) {
  // The handler is in place before the level files are read: a SIGTERM the moment it is,
  // still gives the dump and a clean exit.
  TempDir tmp;
  std::string dump = tmp / "dump.json";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(PLANKSHOP_BINARY, PLANKSHOP_BINARY, "--headless", "--seconds", "100000", "--data",
          (tmp / "data").c_str(), "--dump", dump.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit leaves without running the exit handlers the child
    // inherited from the test program.
    _exit(127);
  }
  // Waits for the process to catch SIGTERM (its SigCgt mask in /proc), then sends it at once.
  const std::string status = "/proc/" + std::to_string(pid) + "/status";
  bool caught = false;
  for (int i = 0; i < 20000 && !caught; ++i) {
    std::ifstream in(status);
    std::string line;
    // The mask is hexadecimal and bit n - 1 stands for signal n: SIGTERM is 15 on Linux, so bit
    // 14, 0x4000, is tested.
    while (std::getline(in, line))
      if (line.rfind("SigCgt:", 0) == 0) caught = (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    if (!caught) usleep(100);
  }
  // Sent and waited for even when the handler was never seen, and `caught` is checked only
  // afterwards, so a failed wait leaves no child running.
  kill(pid, SIGTERM);
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(caught);
  ASSERT_TRUE(WIFEXITED(st)) << "ended by signal " << WTERMSIG(st);
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_TRUE(ReadJson(dump).is_object());
}

TEST(RunnerTest, AReadOnlyDataFolderIsSaidToBeReadOnly) {
  TempDir tmp;
  fs::create_directories(tmp / "ro");
  std::string out;
  int status;
  if (geteuid() != 0) {
    fs::permissions(tmp / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    status = RunPlankshop({"--headless", "--seconds", "1", "--levels", kDemo, "--data", tmp / "ro"}, &out);
    fs::permissions(tmp / "ro", fs::perms::owner_all);
  } else {
    // Permissions do not stop root; a read-only mount does, in a mount namespace of its own.
    std::string ro = tmp / "ro";
    if (std::system("unshare -m true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no read-only mount can be made here";
    // The folder is bound onto itself to become a mount point, which can then be remounted
    // read-only without touching the rest of the file system. The mounts live in the namespace and
    // go with it, and && starts the game only once both have worked.
    std::string cmd = "unshare -m sh -c \"mount --bind '" + ro + "' '" + ro + "' && mount -o remount,bind,ro '" + ro +
                      "' && '" + PLANKSHOP_BINARY + "' --headless --seconds 1 --levels '" + kDemo + "' --data '" + ro +
                      "'\" 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // The pipe has been read to its end by now, so the program was not held up on a full pipe. The
    // status passed back through the shell is that of its last command, the game.
    int raw = pclose(p);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  EXPECT_EQ(status, 2) << out;
  EXPECT_NE(out.find("is read-only"), std::string::npos) << out;
  EXPECT_EQ(out.find("integrity"), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

}  // namespace
