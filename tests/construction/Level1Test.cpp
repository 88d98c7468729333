// Level 1 as a whole location: a script walks onto every construction site in the order the
// unlock sequence reveals them, with cash to spare, and every place ends up built.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "GameHarness.h"

namespace {

// The order matters: a site can be bought only once the sequence has revealed it. Each name also
// gives the object to walk to (name + "Site") and the saved key ("1Sell" + name).
const std::vector<std::string> kPlaces = {"Counter",          "buyConveyor_Plank", "buyShelf_Chair", "buyShelf_Chair2",
                                          "buyField_Wood",    "buyConveyor_Wood",  "buyShelf_Sit",   "buyField_Glass",
                                          "buyConveyor_Glass", "buyShelf_Vase"};

// Counts the sales of one place in the log and checks that each was reported for level 1. Parsing
// runs without exceptions, so a line that is not valid JSON is passed over.
int SoldEvents(const std::string& analyticsFile, const std::string& name) {
  std::ifstream in(analyticsFile);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && j["event"] == "place_sold" && j["params"]["name"] == name) {
      EXPECT_EQ(j["params"]["level"], 1);
      ++n;
    }
  }
  return n;
}

TEST(Level1Test, AWalkOverEverySiteBuysTheWholeLocation) {
  TempDir tmp;
  std::ostringstream script;
  // Each place gets six seconds for the walk and the payment. Ten places put the last walk at 56.5
  // and end the run at 64.5.
  double at = 2.5;
  for (const std::string& id : kPlaces) {
    script << "{\"at\": " << at << ", \"goto\": \"" << id << "Site\"}\n";
    at += 6;
  }
  std::ofstream(tmp / "buy.jsonl") << script.str();
  std::string out;
  ASSERT_EQ(RunPlankshop({"--headless", "--seconds", std::to_string(at + 2), "--data", tmp / "data", "--script",
                          tmp / "buy.jsonl", "--pref", "Cash=int:100000", "--dump", tmp / "dump.json"},
                         &out),
            0)
      << out;
  nlohmann::json d = ReadJson(tmp / "dump.json");
  // The prices add up to 790, so exactly 99210 must be left; a site that took a note too many or
  // was paid twice would show here.
  int prices = 5 + 5 + 10 + 40 + 60 + 80 + 100 + 130 + 160 + 200;
  EXPECT_EQ(d["cash"], 100000 - prices);
  for (const std::string& id : kPlaces) {
    EXPECT_EQ(d["prefs"]["1Sell" + id]["value"], 1) << id;
    EXPECT_EQ(SoldEvents(tmp / "data/analytics.jsonl", id), 1) << id;
  }
  EXPECT_EQ(d["prefs"]["1ProgressBar"]["value"], 100);
  // The step stays on the index of the last place, 9, and does not run past the end.
  EXPECT_EQ(d["prefs"]["1SequenceStep"]["value"], static_cast<int>(kPlaces.size()) - 1);
  bool barFull = false;
  for (const auto& w : d["widgets"])
    if (w["path"] == "Canvas/GameWindow/Progress/Counter") barFull = w["text"] == "100/100";
  EXPECT_TRUE(barFull);

  // The next start shows it all built, reports nothing again, and keeps the balance.
  ASSERT_EQ(RunPlankshop({"--headless", "--seconds", "4", "--data", tmp / "data", "--dump", tmp / "again.json"}, &out), 0)
      << out;
  nlohmann::json again = ReadJson(tmp / "again.json");
  EXPECT_EQ(again["cash"], 100000 - prices);
  for (const std::string& id : kPlaces) EXPECT_EQ(SoldEvents(tmp / "data/analytics.jsonl", id), 1) << id;
  for (const auto& w : again["widgets"]) {
    if (w["path"] == "Canvas/GameWindow/Progress/Counter") {
      EXPECT_EQ(w["text"], "100/100");
    }
  }
}

}  // namespace
