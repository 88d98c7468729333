#pragma once
// The preference store: typed values (int, float, string) under string keys, kept in
// DATA/prefs.sqlite, one file per player profile. Everything the game remembers between runs
// lives here, so it is read from everywhere; hence a static facade over one open store.
//
// Durability: every write outside a group is its own committed transaction (WAL journal), so a
// process that is killed the moment after a Set* returns loses nothing; the writes of a group are
// committed when it ends (the game puts each frame in one). Save() additionally checkpoints the
// WAL into the main file and syncs it, so what was written also survives a power cut. Writing
// the value a key already holds writes nothing. The store keeps its file locked while open.
//
// Reads never touch the disk: all values sit in an in-memory cache, loaded on Open.
//
// Type rules: a value keeps the type it was written with, across restarts. Reading a key with
// another type's getter (GetInt of a float key) returns the caller's default, with one warning
// per key: silently truncating 2.7 to 2, or parsing a string as a number, would hide a wrong
// key in game code instead of showing it. Writing a key with another type replaces both its
// type and value.
//
// Without an open store (unit tests of game code that never open one) the store works in
// memory only: reads see what was written in this run, or the default; nothing reaches a disk.
// Open replaces that memory with the file's contents, and Close empties it.
//
// The store is single-threaded, like the game logic that uses it.
#include <cstdint>
#include <string>
#include <vector>

class Prefs {
 public:
  struct Entry {
    std::string key;
    enum Type { Int, Float, String } type = Int;
    int32_t i = 0;
    float f = 0.0f;
    std::string s;
  };

  // Opens (or creates) the store in dataDir, creating that folder when only it is missing.
  // Fails, with a line in *error, when the folder cannot be made or used, when another process
  // holds it, or when the file cannot be opened. A damaged file is moved aside (see Prefs.cpp)
  // and a fresh store is opened. Opening while a store is open closes that one first.
  static bool Open(const std::string& dataDir, std::string* error);
  static void Close();
  static bool IsOpen();

  static void SetInt(const std::string& key, int32_t value);
  static int32_t GetInt(const std::string& key, int32_t def = 0);
  static void SetFloat(const std::string& key, float value);
  static float GetFloat(const std::string& key, float def = 0.0f);
  static void SetString(const std::string& key, const std::string& value);
  static std::string GetString(const std::string& key, std::string def = "");
  // A stored number checked against what it can mean: one outside lo..hi (or a float that is
  // not finite) reads as the nearest bound (the default for a NaN), with one warning per key;
  // a key of another type reads as `def`, which callers pass as the value in force.
  static int32_t GetInt(const std::string& key, int32_t def, int32_t lo, int32_t hi);
  static float GetFloat(const std::string& key, float def, float lo, float hi);

  static bool HasKey(const std::string& key);
  static void DeleteKey(const std::string& key);
  static void DeleteAll();
  // Makes everything written so far survive a power cut, not only a crash of the process.
  // Cheap when called often: nothing is done when nothing was written since the last flush,
  // and within a second of a flush the flush is put off until the first write or Save after
  // that second, or Close, whichever comes first. Close always flushes what is owed.
  static void Save();
  // Writes between BeginGroup and EndGroup are committed together or not at all (a payment
  // that takes cash from the balance and gives it to a site is one change). Groups nest; only
  // the outermost commits. A group that writes nothing costs nothing.
  static void BeginGroup();
  static void EndGroup();

  // Every key with its value, sorted by key (for dumps).
  static std::vector<Entry> All();

  // DATA/prefs.sqlite for a data folder.
  static std::string StorePath(const std::string& dataDir);
};
