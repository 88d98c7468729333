#pragma once
// Keys that belong to one location start with the decimal text of the current level number,
// directly followed by the rest of the key (level 2's "S_StaffCount" is "2S_StaffCount").
#include <string>

class FieldReader;

// The per-level keys the game writes under names of its own, not made from level data.
inline constexpr const char* kSequenceStepKey = "SequenceStep";
inline constexpr const char* kProgressBarKey = "ProgressBar";

std::string LevelKey(const std::string& suffix);

// For the loader: `suffix` is a per-level key that the name in `field` makes. Refused, with the
// file and JSON path, when the game keeps that key for itself or another record makes it too.
void ClaimLevelKey(FieldReader& r, const char* field, const std::string& suffix);
