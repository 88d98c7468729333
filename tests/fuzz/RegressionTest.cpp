// Inputs that once crashed a fuzz target of scripts/fuzz.sh, kept as files under
// tests/fuzz/cases/<target>/ and replayed through the fuzz targets' own code (fuzz/FuzzChecks.h),
// each with the outcome it must have now: refused with a message, or accepted and played.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "../../fuzz/FuzzChecks.h"
#include "platform/Log.h"
#include "platform/TempDir.h"

namespace {

namespace fs = std::filesystem;

struct Case {
  const char* target;
  const char* file;
  const char* refusal;  // part of the message it is refused with; nullptr: it is accepted
  const char* logged;   // part of a log line the run must write; nullptr: none asked for
  const char* skip;     // why it cannot pass yet; nullptr: it must pass
};

const Case kCases[] = {
    // A number too large for a double is well-formed JSON, and the parser throws another
    // exception type for it than for malformed text: it ended the program.
    {"script_reader", "number-too-large.script", "fuzz.script: line 1: a number is out of range", nullptr, nullptr},
    {"level_loader", "number-too-large.json", "level1.json: malformed JSON", nullptr, nullptr},
    // A floor thousands of kilometres long overflowed Recast's grid size: an allocation of
    // petabytes in one, a zero-wide grid and a wild write in the other.
    {"level_loader", "nav-floor-kilometres-long.json", nullptr, "navigation: the floors span more than", nullptr},
    {"level_loader", "nav-floor-near-float-max.json", nullptr, "navigation: the floors span more than", nullptr},
    // A collider millions of kilometres wide (in a template) overflowed the count of the
    // physics grid's columns it covers.
    {"level_loader", "template-capsule-radius-1e30.json", nullptr, nullptr, nullptr},
    {"level_loader", "template-capsule-radius-float-max.json", nullptr, nullptr, nullptr},
    // A customer template's NavAgent two billion metres wide: the crowd's neighbour grid then
    // visited billions of cells each step, and the first step never ended.
    {"level_loader", "template-agent-radius-int-max.json", nullptr, nullptr, nullptr},
    // Thousands of nested children overflowed the loader's stack.
    {"level_loader", "children-nested-2000-deep.json", "nested more than 256 lists and records deep", nullptr, nullptr},
    // Templates of ten copies of the next asked for 10^8 objects when the input's templates were
    // placed in the running level.
    {"level_loader", "template-fan-out-10-8.json", nullptr, "makes more than 50000 objects", nullptr},
    // An income of a billion notes a payment, and a position that is infinite as a float.
    {"level_loader", "counter-income-1e9.json", "/components/Counter/income: 1000000000 is out of range", nullptr, nullptr},
    {"level_loader", "position-1e308.json", "/objects/0/position: expected [x, y, z] of finite numbers", nullptr, nullptr},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.target << "/" << c.file; }

std::string CasePath(const Case& c) {
  return std::string(PLANKSHOP_SOURCE_DIR) + "/tests/fuzz/cases/" + c.target + "/" + c.file;
}

class FuzzRegression : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    Log::SetQuiet(true);
    Log::SetSink([this](LogLevel, const std::string& line) { log_.push_back(line); });
  }
  void TearDown() override {
    Log::SetSink(nullptr);
    Log::SetQuiet(false);
  }
  bool Logged(const std::string& part) const {
    return std::any_of(log_.begin(), log_.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  std::vector<std::string> log_;
};

TEST_P(FuzzRegression, EndsAsExpected) {
  const Case& c = GetParam();
  if (c.skip) GTEST_SKIP() << c.skip;
  ASSERT_TRUE(fs::is_regular_file(CasePath(c))) << CasePath(c);
  const std::string input = ReadFile(CasePath(c));
  const std::string target = c.target;

  FuzzProblems problems;
  bool accepted = false;
  std::string refusal;
  if (target == "level_loader") {
    LevelOutcome o;
    problems = CheckLevelInput(input, &o);
    accepted = o.loaded;
    refusal = o.error;
    // Accepted level data is played: the boot level has opened level 1 by now.
    if (accepted) {
      EXPECT_EQ(o.levelIndex, 1);
    }
  } else if (target == "script_reader") {
    problems = CheckScriptInput(input, &refusal);
    accepted = refusal.empty();
  } else if (target == "prefs_store") {
    TempDir dir;
    PrefsOutcome o;
    problems = CheckPrefsInput(dir.path, input, &o);
    accepted = o.opened;
    refusal = o.error;
  } else if (target == "command_line") {
    int status = 0;
    problems = CheckCommandLineInput(input, &status, &refusal);
    accepted = status != 2;
  } else {
    FAIL() << "no fuzz target " << target;
  }

  for (const std::string& p : problems) ADD_FAILURE() << p;
  if (c.refusal) {
    EXPECT_FALSE(accepted);
    EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
  } else {
    EXPECT_TRUE(accepted) << refusal;
  }
  if (c.logged) {
    EXPECT_TRUE(Logged(c.logged)) << "no log line with: " << c.logged;
  }
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name = std::string(info.param.target) + "_" + info.param.file;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, FuzzRegression, ::testing::ValuesIn(kCases), CaseName);

// A case file without an expectation would never be replayed.
TEST(FuzzRegressionFiles, EveryCaseFileIsReplayed) {
  std::set<std::string> listed;
  for (const Case& c : kCases) listed.insert(std::string(c.target) + "/" + c.file);
  const fs::path root = fs::path(PLANKSHOP_SOURCE_DIR) / "tests/fuzz/cases";
  ASSERT_TRUE(fs::is_directory(root));
  size_t files = 0;
  for (const auto& dir : fs::directory_iterator(root)) {
    if (!dir.is_directory()) continue;
    for (const auto& f : fs::directory_iterator(dir.path())) {
      ++files;
      const std::string key = dir.path().filename().string() + "/" + f.path().filename().string();
      EXPECT_TRUE(listed.count(key)) << key << " is not in the table of cases";
    }
  }
  EXPECT_EQ(files, listed.size());
}

}  // namespace
