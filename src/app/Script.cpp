/*
 * Turns lines of JSON into a list of timed actions sorted by time. ReadScript loads the whole file
 * and passes its text to ParseScript, which checks each line before adding it and stops at the
 * first bad one. A failed parse leaves the list empty, while an unreadable file returns before the
 * parse and leaves the list as it was.
 */
#include "app/Script.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

using nlohmann::json;

bool ReadScript(const std::string& file, std::vector<ScriptLine>* out, std::string* error) {
  std::ifstream in(file);
  if (!in) {
    *error = file + ": cannot be read";
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return ParseScript(file, ss.str(), out, error);
}

bool ParseScript(const std::string& file, const std::string& text, std::vector<ScriptLine>* out,
                 std::string* error) {
  out->clear();
  std::istringstream in(text);
  std::string raw;
  int n = 0;
  // Captures n by reference, so the message names the line being read. Clearing drops the lines
  // already accepted, so no half script can run.
  auto fail = [&](const std::string& what) {
    *error = file + ": line " + std::to_string(n) + ": " + what;
    out->clear();
    return false;
  };
  while (std::getline(in, raw)) {
    // Counted before the skip below, so blank and # lines keep the numbers in step with the file.
    ++n;
    size_t first = raw.find_first_not_of(" \t\r");
    if (first == std::string::npos || raw[first] == '#') continue;
    json j;
    try {
      j = json::parse(raw);
    } catch (const json::parse_error&) {
      return fail("not a JSON object");
    } catch (const json::out_of_range&) {
      // Well-formed, but a number like 1e400 fits no double.
      return fail("a number is out of range");
    }
    if (!j.is_object()) return fail("not a JSON object");
    if (!j.contains("at") || !j["at"].is_number() || !std::isfinite(j["at"].get<double>()) ||
        j["at"].get<double>() < 0)
      return fail("\"at\" must be a number of seconds, 0 or more");
    ScriptLine s;
    s.at = j["at"].get<double>();
    s.line = n;
    // Counts the keys besides "at": {"at": 1} gives 0, and a line with both "goto" and "click"
    // gives 2; both are refused after the loop.
    int actions = 0;
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string& k = it.key();
      const json& v = it.value();
      if (k == "at") continue;
      ++actions;
      if (k == "stick") {
        if (v.is_null()) {
          s.kind = ScriptLine::Kind::Release;
        } else if (v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number()) {
          s.kind = ScriptLine::Kind::Stick;
          s.stick = {std::clamp(v[0].get<float>(), -1.0f, 1.0f), std::clamp(v[1].get<float>(), -1.0f, 1.0f)};
        } else {
          return fail("\"stick\" must be [x, y] or null");
        }
      } else if (k == "goto" || k == "click") {
        if (!v.is_string() || v.get<std::string>().empty()) return fail("\"" + k + "\" must name an object");
        s.kind = k == "goto" ? ScriptLine::Kind::Goto : ScriptLine::Kind::Click;
        s.text = v.get<std::string>();
      } else if (k == "ad") {
        if (!v.is_string() || (v != "watch" && v != "close")) return fail("\"ad\" must be \"watch\" or \"close\"");
        s.kind = ScriptLine::Kind::Ad;
        s.text = v.get<std::string>();
      } else {
        return fail("unknown action \"" + k + "\"");
      }
    }
    if (actions != 1) return fail("a line holds exactly one action besides \"at\"");
    out->push_back(s);
  }
  // Stable, so actions with equal times keep their file order: times 5, 2, 5 become 2, 5, 5 with
  // the earlier 5 first.
  std::stable_sort(out->begin(), out->end(), [](const ScriptLine& a, const ScriptLine& b) { return a.at < b.at; });
  return true;
}
