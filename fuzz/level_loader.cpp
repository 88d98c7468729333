// The level loader against hostile level data, with every component type of the game
// registered; what loads is played, so the game's own components meet the odd data too (see
// CheckLevelInput). A load may fail only with a message; a level that passed the checks must
// play without a crash, a hang or a sanitizer report.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FuzzChecks.h"
#include "platform/Log.h"

// Byte mutations mostly make text that is not JSON, or that the loader's checks refuse at once.
// Half of the mutations therefore work on the parsed data instead: one value is swapped for an
// odd one of a kind the loader accepts (0, negatives, huge numbers, empty lists, a name used
// elsewhere in the data), which is what reaches the game's components.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {
void Collect(nlohmann::json& j, std::vector<nlohmann::json*>& all, std::vector<std::string>& strings) {
  all.push_back(&j);
  if (j.is_string()) strings.push_back(j.get<std::string>());
  if (j.is_structured())
    for (auto& e : j) Collect(e, all, strings);
}

void MutateValue(nlohmann::json& v, const std::vector<std::string>& strings, std::mt19937& rng) {
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  if (v.is_number()) {
    static const double odd[] = {0, -1, 1, 2, -0.5, 1e-30, 1e30, -1e30, 3.4e38, 1e300, 2147483647, -2147483648.0,
                                 100000, -100000};
    const bool integral = v.is_number_integer();
    const double d = v.get<double>();
    double n = 0;
    switch (pick(3)) {
      case 0: n = odd[pick(std::size(odd))]; break;
      case 1: n = -d; break;
      default: n = d * 10; break;
    }
    // Mostly keep ints ints: an int field refuses 2.0, and that fault is found at once.
    if (integral && std::fabs(n) < 9e18 && pick(4)) v = static_cast<long long>(n);
    else v = n;
  } else if (v.is_string()) {
    if (!strings.empty() && pick(4)) v = strings[pick(strings.size())];
    else v = pick(2) ? "" : ".";
  } else if (v.is_boolean()) {
    v = !v.get<bool>();
  } else if (v.is_array()) {
    if (v.empty() || pick(3) == 0) v = nlohmann::json::array();
    else if (pick(2)) v.erase(v.begin() + static_cast<long>(pick(v.size())));
    else v.push_back(nlohmann::json(v[pick(v.size())]));
  } else if (v.is_object() && !v.empty()) {
    auto it = v.begin();
    std::advance(it, static_cast<long>(pick(v.size())));
    v.erase(it);
  } else if (v.is_null() && !strings.empty()) {
    v = strings[pick(strings.size())];
  }
}
}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
  std::mt19937 rng(seed);
  if (rng() % 2) return LLVMFuzzerMutate(data, size, maxSize);
  nlohmann::json j = nlohmann::json::parse(data, data + size, nullptr, false);
  if (j.is_discarded()) return LLVMFuzzerMutate(data, size, maxSize);
  std::vector<nlohmann::json*> all;
  std::vector<std::string> strings;
  Collect(j, all, strings);
  const int edits = 1 + static_cast<int>(rng() % 3);
  for (int i = 0; i < edits; ++i) {
    all.clear();
    strings.clear();
    Collect(j, all, strings);
    MutateValue(*all[rng() % all.size()], strings, rng);
  }
  std::string out = j.dump(1);
  if (out.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
  std::copy(out.begin(), out.end(), data);
  return out.size();
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Log::SetQuiet(std::getenv("PLANKSHOP_FUZZ_LOG") == nullptr);
  CheckLevelInput("");  // reads the real level files once, before the clock starts
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LevelOutcome o;
  FuzzProblems problems = CheckLevelInput(std::string(reinterpret_cast<const char*>(data), size), &o);
  if (std::getenv("PLANKSHOP_FUZZ_LOG"))
    std::fprintf(stderr, "level_loader: %s\n",
                 o.loaded ? ("played; at level " + std::to_string(o.levelIndex) + " with " +
                             std::to_string(o.liveObjects) + " live objects").c_str()
                          : ("refused: " + o.error).c_str());
  for (const std::string& p : problems) std::fprintf(stderr, "level_loader: %s\n", p.c_str());
  if (!problems.empty()) std::abort();
  return 0;
}
