/*
 * Exercises the analytics sink from call to log file: what is sent is read back both from the
 * sink's in-memory lists and from the file, one JSON object a line. The sink is reached through
 * static calls, so its open file, recent lists and clock are shared by the whole process, and the
 * fixture resets them around each test. Tests that compare file contents close the sink first,
 * while the last one kills a child process in place of closing.
 */
#include "platform/Analytics.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "platform/ChildProcess.h"
#include "platform/Log.h"
#include "platform/TempDir.h"

namespace {

using nlohmann::json;

// A line break left unescaped inside a value would split one record in two, and parsing the halves
// would throw and fail the test.
std::vector<json> ReadLines(const std::string& path) {
  std::vector<json> out;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) out.push_back(json::parse(line));  // throws on a bad line
  return out;
}

// Cleanup runs on both sides of a test, so neither an earlier user of the sink nor a failed
// assertion leaves state behind. The clock matters most: it may capture a test's local by
// reference, which is gone once the body returns.
class AnalyticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AnalyticsSink::Close();
    AnalyticsSink::ClearRecent();
    AnalyticsSink::SetClock(nullptr);
  }
  void TearDown() override {
    AnalyticsSink::Close();
    AnalyticsSink::ClearRecent();
    AnalyticsSink::SetClock(nullptr);
  }
  // A failed ASSERT here returns from this helper only; the calling test goes on.
  void Open() {
    std::string error;
    ASSERT_TRUE(AnalyticsSink::Open(dir.path, &error)) << error;
  }
  std::string LogPath() const { return AnalyticsSink::LogPath(dir.path); }

  // Destroyed after TearDown, so the sink is closed before its folder object goes.
  TempDir dir;
};

TEST_F(AnalyticsTest, EachEventIsOneParseableLine) {
  double now = 2.5;
  AnalyticsSink::SetClock([&] { return now; });
  Open();
  AnalyticsSink::Event("started_new_level", {{"level", 2}});
  now = 10.25;
  AnalyticsSink::Event("place_sold", {{"name", "Shelf \"A\"\nnew line"}, {"nested", {{"list", {1, 2, 3}}}}});
  // Null parameters must come out as an empty object. The clock has not moved, so this event
  // shares the time 10.25 with the one before.
  AnalyticsSink::Event("tutorial", nullptr);
  AnalyticsSink::Close();

  const auto lines = ReadLines(LogPath());
  const std::vector<json> expected = {
      {{"t", 2.5}, {"event", "started_new_level"}, {"params", {{"level", 2}}}},
      {{"t", 10.25},
       {"event", "place_sold"},
       {"params", {{"name", "Shelf \"A\"\nnew line"}, {"nested", {{"list", {1, 2, 3}}}}}}},
      {{"t", 10.25}, {"event", "tutorial"}, {"params", json::object()}},
  };
  // Comparing parsed objects ignores the order of their fields, so the raw text is checked
  // separately below; rfind from position 0 means "starts with".
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(AnalyticsSink::Recent(), expected);
  // Field order in the file is fixed for people reading it.
  EXPECT_EQ(ReadFile(LogPath()).rfind("{\"t\":2.5,\"event\":\"started_new_level\",\"params\":{\"level\":2}}\n", 0), 0u);
}

TEST_F(AnalyticsTest, APlatformsReportIsALineLikeAnEventKeptApartInMemory) {
  AnalyticsSink::SetClock([] { return 4.0; });
  Open();
  AnalyticsSink::Record("ad_revenue", {{"amount", 0.5}, {"currency", "USD"}});
  AnalyticsSink::Record("social_init", nullptr);
  AnalyticsSink::Close();
  // The whole text is compared, so field order, the "4.0" form of a whole number and the final
  // line break all count.
  EXPECT_EQ(ReadFile(LogPath()),
            "{\"t\":4.0,\"event\":\"ad_revenue\",\"params\":{\"amount\":0.5,\"currency\":\"USD\"}}\n"
            "{\"t\":4.0,\"event\":\"social_init\",\"params\":{}}\n");
  EXPECT_TRUE(AnalyticsSink::Recent().empty());
  ASSERT_EQ(AnalyticsSink::RecentRecords().size(), 2u);
  EXPECT_EQ(AnalyticsSink::RecentRecords()[0]["params"]["currency"], "USD");
}

TEST_F(AnalyticsTest, ReopeningAppendsInsteadOfStartingOver) {
  Open();
  AnalyticsSink::Event("a", json::object());
  AnalyticsSink::Close();
  Open();
  AnalyticsSink::Event("b", json::object());
  AnalyticsSink::Close();
  const auto lines = ReadLines(LogPath());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["event"], "a");
  EXPECT_EQ(lines[1]["event"], "b");
}

TEST_F(AnalyticsTest, TheTimeIsZeroWithoutAClock) {
  // Installed first so that the next call has a clock to remove; a time of 7 would show that it
  // stayed.
  AnalyticsSink::SetClock([] { return 7.0; });
  AnalyticsSink::SetClock(nullptr);
  AnalyticsSink::Event("e", json::object());
  ASSERT_EQ(AnalyticsSink::Recent().size(), 1u);
  EXPECT_EQ(AnalyticsSink::Recent()[0]["t"], 0.0);
}

TEST_F(AnalyticsTest, WithoutAnOpenSinkEventsStayInMemory) {
  ASSERT_FALSE(AnalyticsSink::IsOpen());
  AnalyticsSink::Event("video_ads_available", {{"placement", "x"}});
  // Flushing with nothing open must be harmless and create no file.
  AnalyticsSink::Flush();
  ASSERT_EQ(AnalyticsSink::Recent().size(), 1u);
  EXPECT_EQ(AnalyticsSink::Recent()[0]["event"], "video_ads_available");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
  AnalyticsSink::ClearRecent();
  EXPECT_TRUE(AnalyticsSink::Recent().empty());
}

TEST_F(AnalyticsTest, TextThatIsNotUtf8StillMakesAParseableLine) {
  Open();
  // Bytes 0xff and 0xfe never occur in UTF-8, and the JSON library throws on them by default when
  // writing text. Only the readable prefix is checked, which leaves open what stands in for them.
  const std::string bad = "upgrade_\xff\xfe";
  EXPECT_NO_THROW(AnalyticsSink::Event(bad, {{"name", bad}}));
  AnalyticsSink::Close();
  const auto lines = ReadLines(LogPath());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["event"].get<std::string>().rfind("upgrade_", 0), 0u);
}

TEST_F(AnalyticsTest, RecentKeepsTheNewestEvents) {
  // With 25 events too many, numbers 0 to 24 drop out and 25 becomes the oldest kept.
  const int total = static_cast<int>(AnalyticsSink::kMaxRecent) + 25;
  for (int i = 0; i < total; ++i) AnalyticsSink::Event("e", {{"i", i}});
  const auto& recent = AnalyticsSink::Recent();
  ASSERT_EQ(recent.size(), AnalyticsSink::kMaxRecent);
  EXPECT_EQ(recent.front()["params"]["i"], 25);
  EXPECT_EQ(recent.back()["params"]["i"], total - 1);
}

TEST_F(AnalyticsTest, OpenFailsForAMissingFolder) {
  const std::string missing = dir / "missing";
  std::string error;
  EXPECT_FALSE(AnalyticsSink::Open(missing, &error));
  EXPECT_FALSE(AnalyticsSink::IsOpen());
  EXPECT_NE(error.find(AnalyticsSink::LogPath(missing)), std::string::npos) << error;
  EXPECT_FALSE(AnalyticsSink::Open("", &error));
}

// The child never closes the sink, so whatever the file holds after the kill was handed over by
// then. Expected are 50 flushed events plus the unflushed one, 51 lines in sending order.
TEST_F(AnalyticsTest, EventsSurviveTheProcessBeingKilled) {
  ChildProcess child([&] {
    std::string error;
    if (!AnalyticsSink::Open(dir.path, &error)) return false;
    for (int i = 0; i < 50; ++i) AnalyticsSink::Event("e", {{"i", i}});
    AnalyticsSink::Flush();
    AnalyticsSink::Event("after_flush", json::object());  // sent, never flushed
    return true;
  });
  ASSERT_TRUE(child.Ready());
  ASSERT_TRUE(child.Kill());
  const auto lines = ReadLines(LogPath());
  ASSERT_EQ(lines.size(), 51u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(lines[i]["params"]["i"], i);
  EXPECT_EQ(lines[50]["event"], "after_flush");
}

}  // namespace
