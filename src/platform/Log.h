#pragma once
// Log lines in three levels. Every line goes to stderr; tests can capture them.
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
}  // namespace Log
