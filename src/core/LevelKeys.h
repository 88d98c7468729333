#pragma once
// Keys that belong to one location start with the decimal text of the current level number,
// directly followed by the rest of the key (level 2's "S_StaffCount" is "2S_StaffCount").
#include <string>

std::string LevelKey(const std::string& suffix);
