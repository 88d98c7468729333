#pragma once
// What a hired worker does: serve at the counter, harvest a field, or carry goods to shelves.
#include <string>
#include <vector>

enum class WorkerJob { Counter = 0, Gather = 1, Deliver = 2 };

inline const std::vector<std::string>& WorkerJobNames() {
  static const std::vector<std::string> names = {"Counter", "Gather", "Deliver"};
  return names;
}
