// The command line against any argument list: the input is the arguments, split at NUL bytes
// (see CheckCommandLineInput).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzProblems problems = CheckCommandLineInput(std::string(reinterpret_cast<const char*>(data), size));
  for (const std::string& p : problems) std::fprintf(stderr, "command_line: %s\n", p.c_str());
  if (!problems.empty()) std::abort();
  return 0;
}
