#include "platform/Log.h"

#include <cstdio>

namespace {
std::function<void(LogLevel, const std::string&)> g_sink;
bool g_quiet = false;
int g_errors = 0;
}  // namespace

namespace Log {
void Write(LogLevel level, std::string_view text) {
  static const char* const kPrefix[] = {"info", "warning", "error"};
  if (level == LogLevel::Error) ++g_errors;
  std::string line(text);
  if (!g_quiet) std::fprintf(stderr, "[%s] %s\n", kPrefix[static_cast<int>(level)], line.c_str());
  if (g_sink) g_sink(level, line);
}
void Info(std::string_view text) { Write(LogLevel::Info, text); }
void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
void Error(std::string_view text) { Write(LogLevel::Error, text); }
void SetSink(std::function<void(LogLevel, const std::string&)> sink) { g_sink = std::move(sink); }
void SetQuiet(bool quiet) { g_quiet = quiet; }
int ErrorCount() { return g_errors; }
}  // namespace Log
