// The script reader against any text (see CheckScriptInput).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzChecks.h"

// Copies each input by length, so embedded zero bytes reach the check, and reports every problem
// before failing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzProblems problems = CheckScriptInput(std::string(reinterpret_cast<const char*>(data), size));
  for (const std::string& p : problems) std::fprintf(stderr, "script_reader: %s\n", p.c_str());
  // The abort makes libFuzzer treat this input as a crash.
  if (!problems.empty()) std::abort();
  return 0;
}
