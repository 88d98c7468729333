// The preference store opening a damaged or hand-edited file: the input is the whole of
// DATA/prefs.sqlite (see CheckPrefsInput).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzChecks.h"
#include "platform/Log.h"

namespace {
// One folder for the whole run, emptied before every input (moved-aside copies would pile up).
const std::string& Folder() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/plankshop-fuzz-prefs-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) {
      std::perror("prefs_store: mkdtemp");
      std::abort();
    }
    return std::string(made);
  }();
  return dir;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Log::SetQuiet(std::getenv("PLANKSHOP_FUZZ_LOG") == nullptr);
  Folder();
  Prefs::IsOpen();  // makes the store before the exit handler below, so it outlives the handler
  std::atexit([] {
    Prefs::Close();
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzProblems problems = CheckPrefsInput(Folder(), std::string(reinterpret_cast<const char*>(data), size));
  for (const std::string& p : problems) std::fprintf(stderr, "prefs_store: %s\n", p.c_str());
  if (!problems.empty()) std::abort();
  return 0;
}
