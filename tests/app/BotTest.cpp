// The autoplayer plays the real level 1 through the joystick: it must make steady progress,
// stay clean over a long run, and leave a store that never loses earned money when the process
// is killed at any moment.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime; g++ ships no header for its allocator interface.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <regex>
#include <thread>

#include "GameHarness.h"
#include "app/Bot.h"
#include "characters/Loot.h"
#include "characters/Packs.h"
#include "construction/BuyPlace.h"
#include "construction/ConstructionSite.h"
#include "core/GameManager.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/Prefs.h"
#include "stations/CashPoints.h"
#include "stations/Shelf.h"

namespace {

// What play has earned so far: the balance plus everything that has gone into places.
int Earned(World& w) {
  int n = GameManager::Cash();
  for (ConstructionSite* s : w.FindComponents<ConstructionSite>(true))
    n += s->construction && s->construction->Bought() ? s->cost : s->Taken();
  return n;
}

struct StoreFigures {
  int cash = 0, paid = 0, sold = 0;
};

// Read from the store a killed run left behind.
StoreFigures ReadStore(const std::string& dir) {
  StoreFigures f;
  std::string err;
  if (!Prefs::Open(dir, &err)) {
    ADD_FAILURE() << err;
    return f;
  }
  f.cash = Prefs::GetInt("Cash");
  for (const Prefs::Entry& e : Prefs::All()) {
    const std::string& k = e.key;
    if (k.rfind("1Sell", 0) == 0) ++f.sold;
    if (k.size() > 6 && k[0] == '1' && k.compare(k.size() - 5, 5, "Money") == 0) f.paid += e.i;
  }
  Prefs::Close();
  return f;
}

// Bytes the program has allocated and not freed (the sanitizer's count in its build).
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

}  // namespace

TEST(BotTest, BuildsTheFirstPlacesAndNeverLosesGround) {
  GameRun run;
  ASSERT_TRUE(run.Start({"--bot"}));
  Bot* bot = run.runner->GetBot();
  ASSERT_NE(bot, nullptr);
  int lastEarned = 0, lastSites = 0;
  for (int minute = 1; minute <= 10; ++minute) {
    run.Run(60);
    int earned = Earned(run.world());
    EXPECT_GE(earned, lastEarned) << "minute " << minute;
    EXPECT_GE(bot->SitesBuilt(), lastSites) << "minute " << minute;
    lastEarned = earned;
    lastSites = bot->SitesBuilt();
  }
  EXPECT_EQ(bot->SitesTotal(), 12);  // the ten places, the cashier and the harvester
  // The counter, the plank conveyor and the chair shelf: the shop that earns the rest.
  EXPECT_GE(bot->SitesBuilt(), 3);
  EXPECT_GT(bot->Served(), 0);
  EXPECT_GT(lastEarned, 21);  // more than the starter pile
}

TEST(BotTest, TakesTheIncomeWaitingOnTheMapAndClosesItAgain) {
  GameRun run;
  ASSERT_TRUE(run.Start({"--bot", "--pref", "MapOpened=int:1", "--pref", "WorkshopincomeCount=int:300"}));
  run.Run(4);
  EXPECT_EQ(Prefs::GetInt("WorkshopincomeCount", -1), 0);
  EXPECT_GE(GameManager::Cash(), 300);
  EXPECT_FALSE(run.world().FindPath("Canvas/MapWindow/MapPanel")->ActiveSelf());
  run.Stop();
  // Without the map button there is no way to the cards.
  GameRun hidden;
  ASSERT_TRUE(hidden.Start({"--bot", "--pref", "WorkshopincomeCount=int:300"}));
  hidden.Run(4);
  EXPECT_EQ(Prefs::GetInt("WorkshopincomeCount", -1), 300);
}

TEST(BotTest, WithoutBotTheRunnerLeavesTheStickAlone) {
  GameRun run;
  ASSERT_TRUE(run.Start());
  EXPECT_EQ(run.runner->GetBot(), nullptr);
  run.Run(5);
  EXPECT_FALSE(run.world().Input().held);
  EXPECT_EQ(GameManager::Cash(), 0);  // nobody walked onto the starter pile
}

TEST(BotTest, LongRunStaysClean) {
  // Half a game hour at coarse frames: two hours take over three minutes in the sanitizer build.
  TempDir data;
  std::string dump = data.path + "/soak.json";
  std::string out;
  int rc = RunPlankshop({"--headless", "--bot", "--data", data.path + "/d", "--seconds", "1800", "--frame", "0.05",
                         "--dump", dump},
                        &out);
  EXPECT_EQ(rc, 0) << out.substr(0, 2000);
  EXPECT_EQ(out.find("[error]"), std::string::npos) << out.substr(0, 2000);
  std::regex line(
      R"(bot: (\d+) s, cash (\d+), sites (\d+)/(\d+), served (\d+)(?:, tutorial \d+/\d+)?, workers (\d+), upgrades (\d+))");
  int lines = 0, lastSites = 0, lastServed = 0, total = 0, workers = 0, upgrades = 0;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
    ++lines;
    int sites = std::stoi((*it)[3]), served = std::stoi((*it)[5]);
    total = std::stoi((*it)[4]);
    EXPECT_GE(sites, lastSites);
    EXPECT_GE(served, lastServed);
    // Staff and upgrades are never lost either.
    EXPECT_GE(std::stoi((*it)[6]), workers);
    EXPECT_GE(std::stoi((*it)[7]), upgrades);
    workers = std::stoi((*it)[6]);
    upgrades = std::stoi((*it)[7]);
    lastSites = sites;
    lastServed = served;
  }
  EXPECT_GE(lines, 29);  // one a game minute
  EXPECT_GE(lastSites, 3);
  // Half an hour in, the whole level stands, the cashier and the harvester among it, and the
  // cash left over has gone into upgrades.
  EXPECT_EQ(lastSites, total);
  EXPECT_GE(workers, 2);
  EXPECT_GE(upgrades, 1);
  std::smatch tutorial;
  EXPECT_TRUE(std::regex_search(out, tutorial, std::regex(R"(served \d+, tutorial (\d+)/23)")));
  EXPECT_NE(out.find(", location Workshop, wealth "), std::string::npos) << out.substr(0, 2000);
  nlohmann::json d = ReadJson(dump);
  ASSERT_TRUE(d.is_object());
  // Playing the shop sensibly does every step the arrows ask for, in their order.
  EXPECT_GE(d["prefs"]["TutorialStep"]["value"].get<int>(), 10);
  EXPECT_EQ(d["prefs"]["Arrow_Tutorial_21_buyConveyor_Plank"]["value"], "21_buyConveyor_Plank");
  ASSERT_TRUE(d["objects"].contains("total"));
  EXPECT_LT(d["objects"]["total"].get<int>(), 5000);
}

TEST(BotTest, KilledAtRandomMomentsKeepsWhatItEarned) {
  TempDir data;
  std::string dir = data.path + "/d";
  std::mt19937 rng(20261222);
  std::uniform_int_distribution<int> wait(1500, 5000);  // ms of wall time before the kill
  StoreFigures last;
  int rounds = 0, reportedRounds = 0;
  long long lastWorth = 0;
  for (int i = 0; i < 5; ++i) {
    // The bot's progress lines come through a pipe: the store must hold at least what the last
    // line that left the process reported.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(out[1], 1);
      dup2(null, 2);
      close(out[0]);
      execl(PLANKSHOP_BINARY, PLANKSHOP_BINARY, "--headless", "--bot", "--data", dir.c_str(), "--seconds",
            "100000", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string printed;
    std::atomic<bool> reported{false};
    std::thread reader([&] {
      char buf[4096];
      ssize_t n;
      while ((n = read(out[0], buf, sizeof buf)) > 0) {
        printed.append(buf, static_cast<size_t>(n));
        if (printed.find("wealth") != std::string::npos) reported = true;
      }
    });
    // The random moment is counted from the first progress line: on a busy machine the start
    // alone can take seconds.
    for (int t = 0; t < 6000 && !reported; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(wait(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    reader.join();
    close(out[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run ended by itself";
    StoreFigures now = ReadStore(dir);
    EXPECT_GE(now.sold, last.sold) << "round " << i;
    // What the store is worth, as a start on a copy of it finds it once the level is up: the
    // balance and all it went into (places, upgrades, staff). Upgrades spend the balance, so
    // balance and places alone may fall; the whole may not.
    long long worth = 0;
    {
      GameRun copy;
      for (const auto& f : std::filesystem::directory_iterator(dir))
        if (f.path().filename() != "plankshop.lock")
          std::filesystem::copy_file(f.path(), std::filesystem::path(copy.data.path) / f.path().filename());
      ASSERT_TRUE(copy.Start());
      copy.Run(2.5);
      worth = Bot::Wealth(copy.world());
    }
    EXPECT_GE(worth, lastWorth) << "round " << i;
    lastWorth = worth;
    std::smatch m;
    std::regex progress(R"(bot: \d+ s, cash \d+, sites (\d+)/\d+, served \d+[^\n]*, wealth (\d+)\n)");
    int reportedSites = -1, reportedWealth = -1;
    for (auto it = std::sregex_iterator(printed.begin(), printed.end(), progress); it != std::sregex_iterator(); ++it) {
      reportedSites = std::stoi((*it)[1]);
      reportedWealth = std::stoi((*it)[2]);
    }
    if (reportedSites >= 0) {
      ++reportedRounds;
      EXPECT_GE(now.sold, reportedSites) << "round " << i << ": the store lost a site the bot had reported";
      EXPECT_GE(worth, reportedWealth) << "round " << i << ": the store lost wealth the bot had reported";
    }
    last = now;
    ++rounds;
  }
  EXPECT_EQ(rounds, 5);
  EXPECT_EQ(reportedRounds, 5) << "a round printed no progress line to check the store against";
  // Five short lives add up to real play: at least the counter is bought.
  EXPECT_GE(last.sold, 1);
  EXPECT_GT(last.cash + last.paid, 0);
}

// Objects that are cash notes lying in the piles: money the shop holds, which grows by design as
// upgrades raise what each sale pays (a bought-out cashier makes a sale some hundred notes).
size_t NotesInPiles(World& w) {
  size_t n = 0;
  for (CashPoints* pile : w.FindComponents<CashPoints>()) {
    Object* notes = pile->packs.Get();
    if (!notes) continue;
    std::vector<Object*> below(notes->Children().begin(), notes->Children().end());
    for (size_t i = 0; i < below.size(); ++i) {
      ++n;
      for (Object* c : below[i]->Children()) below.push_back(c);
    }
  }
  return n;
}

TEST(BotTest, TwoGameHoursStayFlat) {
  // The soak: the bot plays two game hours. Nothing may log an error, and once the first ten
  // minutes have set the shop up, neither the live objects nor the heap may keep growing.
  int errorsBefore = Log::ErrorCount();
  GameRun run;
  ASSERT_TRUE(run.Start({"--bot", "--frame", "0.05"}));
  struct Sample {
    int minute;
    size_t objects, heap;
  };
  std::vector<Sample> samples;
  for (int minute = 10; minute <= 120; minute += 10) {
    run.Run(600);
    size_t notes = NotesInPiles(run.world());
    samples.push_back({minute, run.world().LiveObjectCount() - notes, HeapInUse()});
    std::printf("soak: %d game min, %zu objects besides %zu in cash piles, %zu KiB heap, sites %d/%d\n", minute,
                samples.back().objects, notes, samples.back().heap / 1024, run.runner->GetBot()->SitesBuilt(),
                run.runner->GetBot()->SitesTotal());
  }
  EXPECT_EQ(Log::ErrorCount(), errorsBefore);
  EXPECT_EQ(run.runner->GetBot()->SitesBuilt(), run.runner->GetBot()->SitesTotal());
  // The second half of the run against the first: a leak grows with time, a shop that has
  // filled up does not.
  size_t firstObjects = 0, firstHeap = 0, lastObjects = 0, lastHeap = 0;
  for (const Sample& s : samples) {
    if (s.minute <= 60) {
      firstObjects = std::max(firstObjects, s.objects);
      firstHeap = std::max(firstHeap, s.heap);
    } else {
      lastObjects = std::max(lastObjects, s.objects);
      lastHeap = std::max(lastHeap, s.heap);
    }
  }
  EXPECT_LE(lastObjects, firstObjects + firstObjects / 10);
  EXPECT_LE(lastHeap, firstHeap + firstHeap / 10);
}

namespace {

// Level 1 with all ten places bought: the store values a finished build-out leaves behind.
std::vector<std::string> WholeShopBought() {
  std::vector<std::string> args = {"--pref", "1SequenceStep=int:9"};
  for (const char* place : {"Counter", "buyConveyor_Plank", "buyShelf_Chair", "buyShelf_Chair2", "buyField_Wood",
                            "buyConveyor_Wood", "buyShelf_Sit", "buyField_Glass", "buyConveyor_Glass",
                            "buyShelf_Vase"}) {
    args.insert(args.end(), {"--pref", std::string("1Sell") + place + "=int:1"});
    args.insert(args.end(), {"--pref", std::string("1task_") + place + "=int:1"});
  }
  // The staff's places: the cashier and the harvester.
  for (const char* place : {"buyCashier", "buyGatherer_Plank"})
    args.insert(args.end(), {"--pref", std::string("1Sell") + place + "=int:1"});
  return args;
}

using Area = Bot::Area;

// Whether a body of `radius` at `p` touches the area.
bool Touches(const Area& a, Vector3 p, float radius) {
  float dx = std::max({a.minX - p.x, p.x - a.maxX, 0.0f});
  float dz = std::max({a.minZ - p.z, p.z - a.maxZ, 0.0f});
  return dx * dx + dz * dz < radius * radius;
}

}  // namespace

TEST(BotTest, StandsWhereTheZoneIsReachedAndNothingInTheWayIsTouched) {
  constexpr float r = 0.45f;
  struct Case {
    const char* name;
    Area zone;
    std::vector<Area> avoid;
    bool middle;  // the middle of the zone is the spot
  };
  const Case cases[] = {
      {"nothing near", {4.2f, 1.8f, 6.8f, 3.2f}, {}, true},
      {"a bin well away", {4.2f, 1.8f, 6.8f, 3.2f}, {{5, -7, 7, -5}}, true},
      // The vase shelf's stocking zone with the bin over most of it.
      {"bin over the middle", {4.2f, -6.2f, 6.8f, -4.8f}, {{5, -7, 7, -5}}, false},
      {"bin on the near half", {0, 0, 2, 2}, {{-1, -1, 1.2f, 3}}, false},
      {"bin just past the middle", {0, 0, 3, 2}, {{2, -1, 4, 3}}, false},
      {"one hazard each side", {0, 0, 4, 1}, {{-1, -1, 1.2f, 2}, {2.8f, -1, 5, 2}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float slack = -1;
    Vector3 p;
    bool moved = Bot::StandPoint(c.zone, c.avoid, r, 0.35f, &p, &slack);
    EXPECT_EQ(moved, !c.middle);
    Vector3 mid{(c.zone.minX + c.zone.maxX) / 2, 0, (c.zone.minZ + c.zone.maxZ) / 2};
    if (c.middle) {
      EXPECT_NEAR(p.x, mid.x, 1e-5f);
      EXPECT_NEAR(p.z, mid.z, 1e-5f);
      EXPECT_GE(slack, 0.35f);
    } else {
      EXPECT_GT(slack, 0.05f);
    }
    // Anywhere within the slack the body still reaches the zone and keeps off every hazard.
    for (int k = 0; k < 16; ++k) {
      float a = static_cast<float>(k) * 3.14159265f / 8;
      Vector3 q = p + Vector3{std::cos(a), 0, std::sin(a)} * (slack * 0.98f);
      EXPECT_TRUE(Touches(c.zone, q, r)) << "direction " << k;
      for (const Area& h : c.avoid) EXPECT_FALSE(Touches(h, q, r)) << "direction " << k;
    }
  }
}

TEST(BotTest, PathClearSeesABodyBrushAHazard) {
  const Area bin{5, -7, 7, -5};
  struct Case {
    const char* name;
    Vector3 from;
    std::vector<Vector3> path;
    bool clear;
  };
  const Case cases[] = {
      {"straight through", {11, 0, -6}, {{3, 0, -6}}, false},
      {"second leg through", {11, 0, -3}, {{8, 0, -3}, {4, 0, -6}}, false},
      {"round the south", {11, 0, -6}, {{7.8f, 0, -7.8f}, {4.2f, 0, -7.8f}, {4.2f, 0, -5.5f}}, true},
      {"body brushes the edge", {11, 0, -4.7f}, {{3, 0, -4.7f}}, false},
      {"body passes by", {11, 0, -4.4f}, {{3, 0, -4.4f}}, true},
      {"standing still", {3, 0, -6}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Bot::PathClear(c.from, c.path, {bin}, 0.45f), c.clear);
  }
}

TEST(BotTest, WithTheWholeShopBoughtItKeepsServingAndFeedsNothingToTheBin) {
  // The vase shelf's stocking zone lies mostly in the waste bin's volume: vases carried over the
  // bin are lost, and a shop whose vase clients wait for good stops serving anyone.
  GameRun run;
  std::vector<std::string> args = {"--bot", "--frame", "0.05"};
  for (const std::string& a : WholeShopBought()) args.push_back(a);
  ASSERT_TRUE(run.Start(args));
  Bot* bot = run.runner->GetBot();
  ASSERT_NE(bot, nullptr);
  // The start-up scene hands over to level 1 within its first frames.
  for (int i = 0; i < 100 && !run.world().Find("Trash"); ++i) run.Run(0.05);
  Object* bin = run.world().Find("Trash");
  Object* vases = run.world().Find("VaseShelf");
  ASSERT_NE(bin, nullptr);
  ASSERT_NE(vases, nullptr);
  Shelf* vaseShelf = vases->GetComponent<Shelf>();
  ASSERT_NE(vaseShelf, nullptr);
  int binnedFrames = 0, mostVases = 0, lastServed = 0;
  for (int minute = 1; minute <= 8; ++minute) {
    for (int frame = 0; frame < 1200; ++frame) {
      run.Run(0.05);
      for (Object* c : bin->Children())
        if (c->GetComponent<Loot>()) {
          ++binnedFrames;
          break;
        }
      if (vaseShelf->inventory) mostVases = std::max(mostVases, vaseShelf->inventory->CountFill());
    }
    EXPECT_EQ(bot->SitesBuilt(), bot->SitesTotal()) << "minute " << minute;
    if (minute % 2 == 0) {
      EXPECT_GT(bot->Served(), lastServed) << "minute " << minute;
      lastServed = bot->Served();
    }
  }
  EXPECT_EQ(binnedFrames, 0);
  EXPECT_GT(mostVases, 0);
  EXPECT_GE(bot->Served(), 20);
}
