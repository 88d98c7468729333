#pragma once
// The analytics sink: every event becomes one JSON line in DATA/analytics.jsonl,
//   {"t": <clock seconds>, "event": "<name>", "params": {...}}
// Each line reaches the operating system as soon as it is sent (one append write), so a crash
// of the game loses no event; Flush() also syncs the file to disk.
//
// "t" comes from a clock the caller sets, so a headless run with a fixed seed writes the same
// file twice; with no clock set it is 0.
//
// Without an open sink (unit tests, or before start-up opens one) events are only kept in the
// in-memory list of recent events. Single-threaded, like the game logic that sends events.
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// An event's parameters: an object of int, float or string values under string keys, written
// as an initializer list ({{"name", id}, {"level", 2}}).
using EventParams = nlohmann::json;

class AnalyticsSink {
 public:
  // Appends to DATA/analytics.jsonl; the data folder must exist (Prefs::Open makes it).
  // Opening while open closes the previous file first.
  static bool Open(const std::string& dataDir, std::string* err);
  static void Close();
  static bool IsOpen();

  // Null params are written as {}.
  static void Event(const std::string& name, const nlohmann::json& params);
  static void Flush();
  // A line that is not one of the game's custom events but a platform's own report (ad revenue,
  // the attribution and social platforms, the user profile), in the same shape as an event. In
  // memory these are kept apart from the events.
  static void Record(const std::string& name, const nlohmann::json& params);
  static const std::vector<nlohmann::json>& RecentRecords();

  // Pass nullptr to go back to t = 0.
  static void SetClock(std::function<double()> clock);

  // The last events sent (at most kMaxRecent, oldest first), whether or not a file is open;
  // ClearRecent() empties the records' list too.
  static const std::vector<nlohmann::json>& Recent();
  static void ClearRecent();
  static constexpr size_t kMaxRecent = 256;

  static std::string LogPath(const std::string& dataDir);
};
