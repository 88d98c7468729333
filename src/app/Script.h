#pragma once
// Timed input for headless runs: one JSON object a line, for example
//   {"at": 3.0, "stick": [0, 1]}     hold the joystick
//   {"at": 5.0, "stick": null}       let go
//   {"at": 6.0, "goto": "Counter"}   steer towards a named object until there
//   {"at": 9.0, "click": "UpgradeButton"}
//   {"at": 12.0, "ad": "watch"}      finish the showing ad ("watch" or "close")
// "at" is seconds of run time from the start. Blank lines and lines starting with # are skipped.
#include <string>
#include <vector>

#include "platform/Math.h"

struct ScriptLine {
  enum class Kind { Stick, Release, Goto, Click, Ad };
  double at = 0;
  Kind kind = Kind::Stick;
  Vector2 stick;
  std::string text;  // goto target, button name, or "watch" / "close"
  int line = 0;      // line number in the file, for messages
};

// Reads and checks a whole script. False with one line in `error` naming the file, the line and
// the fault.
bool ReadScript(const std::string& file, std::vector<ScriptLine>* out, std::string* error);
bool ParseScript(const std::string& file, const std::string& text, std::vector<ScriptLine>* out,
                 std::string* error);
