/*
 * Turns each message into one escaped, length-limited line for stderr and an optional sink. The
 * level functions all go through Write, which escapes the text once with Printable, so both
 * outputs get the same line. The sink, the quiet switch and the error count are shared by the
 * whole process.
 */
#include "platform/Log.h"

#include <cstdio>

namespace {
std::function<void(LogLevel, const std::string&)> g_sink;
bool g_quiet = false;
int g_errors = 0;
}  // namespace

namespace Log {
std::string Printable(std::string_view text) {
  std::string out;
  const size_t shown = text.size() > kLongestLine ? kLongestLine : text.size();
  out.reserve(shown + 32);
  for (size_t i = 0; i < shown; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          static const char kHex[] = "0123456789abcdef";
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  // The limit counts input bytes, so escapes can make the result longer: 2500 newlines give 2000
  // copies of \n, then "... (2500 bytes)".
  if (shown < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

void Write(LogLevel level, std::string_view text) {
  static const char* const kPrefix[] = {"info", "warning", "error"};
  if (level == LogLevel::Error) ++g_errors;
  std::string line = Printable(text);
  // Quiet mode skips only stderr; errors still count and the sink still gets the line.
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
