// The autoplayer plays the real level 1 through the joystick: it must make steady progress,
// stay clean over a long run, and leave a store that never loses earned money when the process
// is killed at any moment.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <regex>
#include <thread>

#include "GameHarness.h"
#include "app/Bot.h"
#include "construction/BuyPlace.h"
#include "construction/ConstructionSite.h"
#include "core/GameManager.h"
#include "platform/Input.h"
#include "platform/Prefs.h"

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
  EXPECT_EQ(bot->SitesTotal(), 10);
  // The counter, the plank conveyor and the chair shelf: the shop that earns the rest.
  EXPECT_GE(bot->SitesBuilt(), 3);
  EXPECT_GT(bot->Served(), 0);
  EXPECT_GT(lastEarned, 20);  // more than the starter pile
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
  std::regex line(R"(bot: (\d+) s, cash (\d+), sites (\d+)/10, served (\d+))");
  int lines = 0, lastSites = 0, lastServed = 0;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
    ++lines;
    int sites = std::stoi((*it)[3]), served = std::stoi((*it)[4]);
    EXPECT_GE(sites, lastSites);
    EXPECT_GE(served, lastServed);
    lastSites = sites;
    lastServed = served;
  }
  EXPECT_GE(lines, 29);  // one a game minute
  EXPECT_GE(lastSites, 3);
  nlohmann::json d = ReadJson(dump);
  ASSERT_TRUE(d.is_object());
  ASSERT_TRUE(d["objects"].contains("total"));
  EXPECT_LT(d["objects"]["total"].get<int>(), 5000);
}

TEST(BotTest, KilledAtRandomMomentsKeepsWhatItEarned) {
  TempDir data;
  std::string dir = data.path + "/d";
  std::mt19937 rng(20261222);
  std::uniform_int_distribution<int> wait(1500, 5000);  // ms of wall time before the kill
  StoreFigures last;
  int rounds = 0;
  for (int i = 0; i < 5; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execl(PLANKSHOP_BINARY, PLANKSHOP_BINARY, "--headless", "--bot", "--data", dir.c_str(), "--seconds",
            "100000", static_cast<char*>(nullptr));
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(wait(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run ended by itself";
    StoreFigures now = ReadStore(dir);
    EXPECT_GE(now.cash + now.paid, last.cash + last.paid) << "round " << i;
    EXPECT_GE(now.sold, last.sold) << "round " << i;
    last = now;
    ++rounds;
  }
  EXPECT_EQ(rounds, 5);
  // Five short lives add up to real play: at least the counter is bought.
  EXPECT_GE(last.sold, 1);
  EXPECT_GT(last.cash + last.paid, 0);
}
