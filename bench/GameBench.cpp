// The game itself: one frame of level 1 with every place bought, 60 clients in the shop and
// 2,000 items in the air (goal: under 1 ms of logic on one core), and the time from program
// start to the first frame with the peak memory it took.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Runner.h"
#include "characters/Loot.h"
#include "characters/LootBehaviour.h"
#include "characters/Packs.h"
#include "characters/Player.h"
#include "core/GameManager.h"
#include "customers/Client.h"
#include "customers/ClientManager.h"
#include "stations/Shelf.h"
#include "platform/Nav.h"
#include "platform/World.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kPlaces = {"Counter",          "buyConveyor_Plank", "buyShelf_Chair", "buyShelf_Chair2",
                                          "buyField_Wood",    "buyConveyor_Wood",  "buyShelf_Sit",   "buyField_Glass",
                                          "buyConveyor_Glass", "buyShelf_Vase"};

std::string FreshDataDir() {
  char pattern[] = "/tmp/plankshop-bench-XXXXXX";
  const char* d = mkdtemp(pattern);
  return d ? d : "/tmp";
}

// Level 1 with everything bought: the store a finished location leaves behind.
std::unique_ptr<Runner> StartBuiltShop(const std::string& data) {
  std::vector<std::string> args = {"--headless", "--data", data, "--frame", "0.0166667"};
  for (const std::string& id : kPlaces) {
    args.push_back("--pref");
    args.push_back("1Sell" + id + "=int:1");
  }
  args.push_back("--pref");
  args.push_back("1SequenceStep=int:9");
  Options o;
  std::string err;
  if (ParseOptions(args, &o, &err) != 0) return nullptr;
  auto r = std::make_unique<Runner>();
  if (!r->Start(o, &err)) return nullptr;
  return r;
}

// Keeps `count` items in the air between pairs of small stacks far apart, the way goods move in
// a busy shop (many stacks of a few items each): every landed item takes off again.
struct Juggler {
  std::vector<std::pair<Packs*, Packs*>> pairs;
  void Setup(World& w, int count) {
    const int perPair = 20;
    const Template* plank = GameManager::Instance()->ResourcesCurr[2];
    for (int p = 0; p < count / perPair; ++p) {
      Packs* a = w.CreateObject("BenchA")->AddComponent<Packs>();
      Packs* b = w.CreateObject("BenchB")->AddComponent<Packs>();
      a->max = b->max = perPair;
      float x = -10.0f + static_cast<float>(p % 10) * 2, z = -14.0f + static_cast<float>(p / 10) * 3;
      a->GetObject().SetLocalPosition({x, 0, z});
      b->GetObject().SetLocalPosition({-x, 0, z + 1.5f});
      for (int i = 0; i < perPair; ++i) {
        Object* item = w.Instantiate(*plank, nullptr, {x, 0.5f, z}, Quaternion::Identity());
        if (LootBehaviour* f = item->GetComponent<Loot>()->CreateDropper()) f->GrabResource(i % 2 ? a : b, 0);
      }
      pairs.emplace_back(a, b);
    }
  }
  void Relaunch() {
    for (auto [a, b] : pairs)
      for (Packs* from : {a, b}) {
        Packs* to = from == a ? b : a;
        Object* anchor = from->Anchor();
        while (anchor->ChildCount() > 0) {
          Object* item = anchor->GetChild(anchor->ChildCount() - 1);
          if (from->countTypeFill[2] > 0) --from->countTypeFill[2];
          LootBehaviour* f = item->GetComponent<Loot>()->CreateDropper();
          if (!f || !f->GrabResource(to, 0)) break;
        }
      }
  }
};

// Every shelf stocked to the top, as a busy shop keeps them.
void StockShelves(World& w) {
  for (Shelf* shelf : w.FindComponents<Shelf>()) {
    Packs* stock = shelf->inventory.Get();
    if (!stock) continue;
    const Template* t = GameManager::Instance()->ResourcesCurr[static_cast<size_t>(shelf->storeType)];
    while (stock->CountFill() < stock->max) {
      w.Instantiate(*t, stock->Anchor());
      ++stock->countTypeFill[static_cast<size_t>(shelf->storeType)];
    }
    stock->InventoryRestack();
  }
}

void BM_BuiltLevelFrame(benchmark::State& state) {
  std::string data = FreshDataDir();
  auto runner = StartBuiltShop(data);
  if (!runner) {
    state.SkipWithError("level 1 did not start");
    return;
  }
  World& w = runner->GetWorld();
  runner->RunFor(3);
  // The level has standing room for a couple of dozen clients; a rush hour of 60 needs more
  // points at the shelves, in rows behind the ones the level has.
  constexpr int kClients = 60;
  std::vector<Shelf*> shelves = w.FindComponents<Shelf>();
  // Room for every client at once, since those waiting for a place in the line keep theirs.
  int perShelf = shelves.empty() ? 0 : kClients / static_cast<int>(shelves.size()) + 8;
  for (Shelf* shelf : shelves) {
    Object* spots = shelf->pointToCome.Get();
    if (!spots || spots->ChildCount() == 0) continue;
    Vector3 first = spots->GetChild(0)->LocalPosition();
    for (int i = spots->ChildCount(); i < perShelf; ++i) {
      Object* p = w.CreateObject("BenchSpot", spots);
      p->SetLocalPosition(first + Vector3{static_cast<float>(i % 4) * 0.8f - 0.2f, 0, 0.8f + static_cast<float>(i / 4 - 1) * 0.8f});
      // On the walkable floor, or its client would push against the edge for good.
      Vector3 onFloor;
      if (w.Nav().SamplePosition(p->Position(), 1.0f, &onFloor)) p->SetPosition(onFloor);
    }
  }
  if (ClientManager* cm = w.FindComponent<ClientManager>()) cm->maxClients = kClients - static_cast<int>(shelves.size()) + 1;
  // The player minds the counter while the shelves stay full: the shop fills up with clients.
  Object* player = &GameManager::Instance()->player->GetObject();
  if (Object* spot = w.Find("CashierSpot")) player->SetPosition(spot->Position());
  for (int i = 0; i < 240; ++i) {
    StockShelves(w);
    runner->RunFor(1);
  }
  Juggler j;
  j.Setup(w, 2000);
  runner->RunFor(0.5);
  j.Relaunch();
  w.Tick(1.0f / 60);
  int frame = 0;
  for (auto _ : state) {
    if (++frame % 30 == 0) StockShelves(w);
    j.Relaunch();
    w.Tick(1.0f / 60);
  }
  state.counters["clients"] = static_cast<double>(w.FindComponents<Client>().size());
  int flying = 0;
  for (LootBehaviour* f : w.FindComponents<LootBehaviour>()) flying += f->Flying() ? 1 : 0;
  state.counters["in_flight"] = flying;
  state.counters["objects"] = static_cast<double>(w.LiveObjectCount());
  runner.reset();
  fs::remove_all(data);
}
BENCHMARK(BM_BuiltLevelFrame)->Unit(benchmark::kMicrosecond)->Iterations(600);

void BM_StartToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    std::string data = FreshDataDir();
    Options o;
    std::string err;
    ParseOptions({"--headless", "--data", data}, &o, &err);
    Runner r;
    if (!r.Start(o, &err)) {
      state.SkipWithError(err.c_str());
      break;
    }
    r.Step();  // the boot level hands over; the first frame of level 1 follows
    r.Step();
    state.PauseTiming();
    r.Finish();
    fs::remove_all(data);
    state.ResumeTiming();
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_MiB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_StartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

namespace {
// The autoplayer plays level 1 from an empty data folder: game seconds per wall second.
void BM_BotPlayThrough(benchmark::State& state) {
  double game = 0;
  for (auto _ : state) {
    std::string data = FreshDataDir();
    Options o;
    std::string err;
    ParseOptions({"--headless", "--bot", "--data", data}, &o, &err);
    Runner r;
    if (!r.Start(o, &err)) {
      state.SkipWithError(err.c_str());
      break;
    }
    r.RunFor(1200);
    game += 1200;
    state.PauseTiming();
    r.Finish();
    fs::remove_all(data);
    state.ResumeTiming();
  }
  state.counters["game_s_per_wall_s"] = benchmark::Counter(game, benchmark::Counter::kIsRate);
}
// Real time, so that the rate above is per second of the wall clock and not of processor time.
BENCHMARK(BM_BotPlayThrough)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
}  // namespace
