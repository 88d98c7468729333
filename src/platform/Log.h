#pragma once
// Log lines in three levels. Every line goes to stderr; tests can capture them.
//
// Lines carry names from level files and scripts, which anyone can edit: a line is written with
// its control characters escaped (a newline in a name must not start a forged line of its own)
// and cut at Log::kLongestLine bytes, with the length of what was cut.
#include <functional>
#include <string>
#include <string_view>

enum class LogLevel { Info, Warning, Error };

namespace Log {
void Info(std::string_view text);
void Warning(std::string_view text);
void Error(std::string_view text);
void Write(LogLevel level, std::string_view text);
// A sink sees every line after it is written to stderr; pass nullptr to remove it.
void SetSink(std::function<void(LogLevel, const std::string&)> sink);
// Turns the stderr copy off (tests that expect errors on purpose) or on.
void SetQuiet(bool quiet);
int ErrorCount();
constexpr size_t kLongestLine = 2000;
// The text as it is written: control characters as \n, \t, \r or \xNN (a backslash as
// \\), and a text longer than kLongestLine cut, with "... (N bytes)" after it.
std::string Printable(std::string_view text);
}  // namespace Log
