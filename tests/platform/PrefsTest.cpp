/*
 * Exercises the preference store against real folders on disk: typed values, reopening, damaged
 * files, a second process, kills and full disks. Tests write through the static Prefs calls and
 * then typically close and reopen the store, so the comparison sees what reached the file and not
 * what the cache remembers. Prefs and Log hold process-wide state, which is why the fixture closes
 * the store and resets the log around a test. Raw SQLite is used where Prefs cannot judge itself:
 * to build stores it did not write, and to read a copy of the main file without its log. Child
 * processes stand in for a game that dies without closing.
 */
#include "platform/Prefs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <csignal>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

#include "platform/ChildProcess.h"
#include "platform/FileSizeLimit.h"
#include "platform/Log.h"
#include "platform/TempDir.h"

namespace {

namespace fs = std::filesystem;

Prefs::Entry IntEntry(const std::string& key, int32_t v) {
  Prefs::Entry e;
  e.key = key;
  e.type = Prefs::Entry::Int;
  e.i = v;
  return e;
}
Prefs::Entry FloatEntry(const std::string& key, float v) {
  Prefs::Entry e;
  e.key = key;
  e.type = Prefs::Entry::Float;
  e.f = v;
  return e;
}
Prefs::Entry StringEntry(const std::string& key, const std::string& v) {
  Prefs::Entry e;
  e.key = key;
  e.type = Prefs::Entry::String;
  e.s = v;
  return e;
}

// Turns an expected entry into the setter call that stores it, so one list such as TypedValues()
// can serve as both the input and the expected result.
void Put(const Prefs::Entry& e) {
  switch (e.type) {
    case Prefs::Entry::Int: Prefs::SetInt(e.key, e.i); break;
    case Prefs::Entry::Float: Prefs::SetFloat(e.key, e.f); break;
    case Prefs::Entry::String: Prefs::SetString(e.key, e.s); break;
  }
}

// Floats are compared by their bits, so -0.0 and denormals count; any NaN matches a NaN.
bool SameValue(const Prefs::Entry& a, const Prefs::Entry& b) {
  // Key and type are settled first because the switch below reads just the field that belongs to
  // a's type; the other two mean nothing for that entry.
  if (a.key != b.key || a.type != b.type) return false;
  switch (a.type) {
    case Prefs::Entry::Int: return a.i == b.i;
    case Prefs::Entry::Float:
      // NaN needs its own branch: it never equals itself, and NaNs with different payload bits
      // still count as the same stored value here.
      if (std::isnan(a.f) || std::isnan(b.f)) return std::isnan(a.f) && std::isnan(b.f);
      // With == a lost sign would go unnoticed, since 0.0f == -0.0f is true while their bits are
      // 0x00000000 and 0x80000000.
      return std::bit_cast<uint32_t>(a.f) == std::bit_cast<uint32_t>(b.f);
    case Prefs::Entry::String: return a.s == b.s;
  }
  // Reached only when the type is none of the three enumerators.
  return false;
}

// Text for failure messages, not for comparing: std::to_string prints six decimals, so the
// smallest denormal shows as 0.000000 although SameValue tells it apart from zero.
std::string Describe(const std::vector<Prefs::Entry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    out += "  \"" + e.key + "\" ";
    switch (e.type) {
      case Prefs::Entry::Int: out += "int " + std::to_string(e.i); break;
      case Prefs::Entry::Float: out += "float " + std::to_string(e.f); break;
      // The full size plus the first 40 bytes keeps a failure readable when the list holds the
      // 100000-byte string.
      case Prefs::Entry::String: out += "string(" + std::to_string(e.s.size()) + ") " + e.s.substr(0, 40); break;
    }
    out += "\n";
  }
  return out;
}

// Compares the whole store with the expected list, so a leftover or extra key fails as surely as a
// wrong value. Callers may list entries in whatever order they like: the copy is sorted by key
// here, and Prefs::All() is relied on to return that same order.
void ExpectEntries(std::vector<Prefs::Entry> expected) {
  std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  const auto actual = Prefs::All();
  // The size check has to come first: std::equal is given no end for the second range and would
  // run past a shorter expected list.
  bool same = actual.size() == expected.size() &&
              std::equal(actual.begin(), actual.end(), expected.begin(), SameValue);
  EXPECT_TRUE(same) << "expected:\n" << Describe(expected) << "actual:\n" << Describe(actual);
}

// Finds what the store moved aside, main files and their "-wal" companions alike. A count of the
// result is therefore a count of files, not of damage events.
std::vector<std::string> DamagedCopies(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& f : fs::directory_iterator(dir)) {
    const std::string name = f.path().filename().string();
    if (name.rfind("prefs.sqlite.damaged-", 0) == 0) out.push_back(f.path().string());
  }
  // Directory order is unspecified. Sorting puts a moved file directly before its own "-wal",
  // because a prefix sorts before the longer name, and callers rely on that when they take the
  // first entry as the main file.
  std::sort(out.begin(), out.end());
  return out;
}

// Gives a test its own temporary folder and a record of the warnings logged. The store starts
// closed, so a test calls Open() itself, after preparing the folder if it needs to.
class PrefsTest : public ::testing::Test {
 protected:
  // Prefs outlives a single test, so a store left open elsewhere is closed before this test
  // touches its own folder.
  void SetUp() override {
    Prefs::Close();
    // The sink captures this fixture, so it must be gone before the fixture is destroyed; TearDown
    // sees to that.
    Log::SetSink([this](LogLevel level, const std::string& line) {
      if (level == LogLevel::Warning) warnings.push_back(line);
    });
  }
  // Closing comes first so that warnings raised by the close still find a live sink, and so that
  // the store has let go of its files before the dir member is destroyed. Quiet mode is reset here
  // too, since a failed ASSERT can leave a test before it does so itself.
  void TearDown() override {
    Prefs::Close();
    Log::SetSink(nullptr);
    Log::SetQuiet(false);
  }
  void Open() {
    std::string error;
    ASSERT_TRUE(Prefs::Open(dir.path, &error)) << error;
  }
  // Drops the cached values by closing, then loads the store again, so reads that follow show what
  // was really stored.
  void Reopen() {
    Prefs::Close();
    Open();
  }
  std::string StorePath() const { return Prefs::StorePath(dir.path); }

  TempDir dir;
  std::vector<std::string> warnings;
};

// Edge values of each type, and keys that would break string-built SQL.
std::vector<Prefs::Entry> TypedValues() {
  return {
      IntEntry("Cash", 12345),
      IntEntry("int_min", std::numeric_limits<int32_t>::min()),
      IntEntry("int_max", std::numeric_limits<int32_t>::max()),
      IntEntry("2S_StaffCount", 0),
      FloatEntry("Time", 321.75f),
      FloatEntry("float_neg_zero", -0.0f),
      FloatEntry("float_tiny", std::numeric_limits<float>::denorm_min()),
      FloatEntry("float_max", std::numeric_limits<float>::max()),
      FloatEntry("float_inf", -std::numeric_limits<float>::infinity()),
      FloatEntry("float_nan", std::numeric_limits<float>::quiet_NaN()),
      FloatEntry("float_third", 1.0f / 3.0f),
      StringEntry("Arrow_Tutorial_Shelf", "shown"),
      StringEntry("string_empty", ""),
      StringEntry("string_utf8", "Доска и стекло ✓"),
      StringEntry("string_nul", std::string("a\0b", 3)),
      StringEntry("string_long", std::string(100000, 'x')),
      StringEntry("x'); DROP TABLE prefs; --", "'\"; DELETE FROM prefs; --"),
      IntEntry("", 7),
  };
}

TEST_F(PrefsTest, ValuesKeepTheirTypeAcrossReopen) {
  Open();
  // Compared once before and once after the reopen, which tells a value spoiled on the way in from
  // one spoiled by storing or loading.
  for (const auto& e : TypedValues()) Put(e);
  ExpectEntries(TypedValues());
  Reopen();
  ExpectEntries(TypedValues());
  EXPECT_EQ(Prefs::GetInt("Cash"), 12345);
  EXPECT_EQ(Prefs::GetFloat("Time"), 321.75f);
  EXPECT_EQ(Prefs::GetString("string_nul"), std::string("a\0b", 3));
  EXPECT_EQ(Prefs::GetString("x'); DROP TABLE prefs; --"), "'\"; DELETE FROM prefs; --");
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
}

TEST_F(PrefsTest, MissingKeysReadAsTheDefault) {
  Open();
  EXPECT_FALSE(Prefs::HasKey("VIBRO"));
  EXPECT_EQ(Prefs::GetInt("VIBRO"), 0);
  EXPECT_EQ(Prefs::GetInt("VIBRO", -4), -4);
  EXPECT_EQ(Prefs::GetFloat("P_Speed", 2.5f), 2.5f);
  EXPECT_EQ(Prefs::GetString("name", "none"), "none");
}

TEST_F(PrefsTest, ReadingWithAnotherTypeGivesTheDefaultAndWarnsOncePerKey) {
  Open();
  Prefs::SetFloat("P_Cash", 2.7f);
  Prefs::SetInt("Cash", 40);
  Prefs::SetString("Arrow", "12");
  Log::SetQuiet(true);
  EXPECT_EQ(Prefs::GetInt("P_Cash", -1), -1);
  EXPECT_EQ(Prefs::GetInt("P_Cash", -1), -1);
  EXPECT_EQ(Prefs::GetString("P_Cash", "d"), "d");
  EXPECT_EQ(Prefs::GetFloat("Cash", 9.0f), 9.0f);
  EXPECT_EQ(Prefs::GetInt("Arrow", 5), 5);
  // Five mismatched reads touch three keys: P_Cash three times, Cash once and Arrow once. That
  // gives three warnings, and a read of P_Cash as a string after it was read as an int adds none.
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_NE(warnings[0].find("\"P_Cash\" holds a float but was read as an int"), std::string::npos) << warnings[0];
  // The stored values are untouched by a wrong read.
  EXPECT_EQ(Prefs::GetFloat("P_Cash"), 2.7f);
  EXPECT_EQ(Prefs::GetInt("Cash"), 40);
  EXPECT_EQ(Prefs::GetString("Arrow"), "12");
}

// A key has one row whatever its type. The check on the full list would catch an old int "k"
// surviving beside the new string "k".
TEST_F(PrefsTest, WritingAnotherTypeReplacesTheType) {
  Open();
  Prefs::SetInt("k", 1);
  Prefs::SetString("k", "one");
  Prefs::SetFloat("j", 1.0f);
  Prefs::SetInt("j", 2);
  Reopen();
  ExpectEntries({StringEntry("k", "one"), IntEntry("j", 2)});
}

TEST_F(PrefsTest, DeleteKeyAndDeleteAllLastAcrossReopen) {
  Open();
  Prefs::SetInt("a", 1);
  Prefs::SetFloat("b", 2.0f);
  Prefs::SetString("c", "3");
  Prefs::DeleteKey("b");
  // Deleting a key that was never stored has to be harmless; the list after the reopen shows it
  // changed nothing.
  Prefs::DeleteKey("never-written");
  EXPECT_TRUE(Prefs::HasKey("a"));
  EXPECT_FALSE(Prefs::HasKey("b"));
  Reopen();
  ExpectEntries({IntEntry("a", 1), StringEntry("c", "3")});
  EXPECT_FALSE(Prefs::HasKey("b"));
  EXPECT_EQ(Prefs::GetFloat("b", -1.0f), -1.0f);

  Prefs::DeleteAll();
  EXPECT_TRUE(Prefs::All().empty());
  // A write after DeleteAll shows that the store itself is still usable and that just its rows
  // were removed.
  Prefs::SetInt("after", 5);
  Reopen();
  ExpectEntries({IntEntry("after", 5)});
}

TEST_F(PrefsTest, SaveMovesEverythingIntoTheMainFile) {
  Open();
  Prefs::SetInt("Cash", 99);
  Prefs::SetString("s", "kept");
  Prefs::Save();
  struct stat st {};
  // The store is still open here, so the log file must exist, but with length 0: Save has moved
  // its contents over and truncated it.
  ASSERT_EQ(stat((StorePath() + "-wal").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0) << "the log still holds writes after Save";
  // The main file alone, as a backup tool copying only it would see, has the values.
  TempDir copy;
  fs::copy_file(StorePath(), Prefs::StorePath(copy.path));
  Prefs::Close();
  std::string error;
  ASSERT_TRUE(Prefs::Open(copy.path, &error)) << error;
  ExpectEntries({IntEntry("Cash", 99), StringEntry("s", "kept")});
}

// Covers both ways of having no store: before the first Open, and after a Close. Values set in the
// first state work for the session but leave no file behind and are dropped by Open; values loaded
// from a store are dropped by Close.
TEST_F(PrefsTest, WithoutAStoreValuesLiveInMemoryOnly) {
  ASSERT_FALSE(Prefs::IsOpen());
  EXPECT_EQ(Prefs::GetInt("VIBRO", 3), 3);
  Prefs::SetInt("VIBRO", 1);
  Prefs::SetString("name", "x");
  EXPECT_EQ(Prefs::GetInt("VIBRO"), 1);
  EXPECT_TRUE(Prefs::HasKey("name"));
  Prefs::Save();  // nothing to flush, and no crash
  Prefs::DeleteKey("name");
  EXPECT_FALSE(Prefs::HasKey("name"));
  ExpectEntries({IntEntry("VIBRO", 1)});
  EXPECT_TRUE(fs::is_empty(dir.path));

  // Opening a store shows the file's contents, not what was kept in memory.
  Open();
  EXPECT_FALSE(Prefs::HasKey("VIBRO"));
  Prefs::SetInt("stored", 2);
  Prefs::Close();
  EXPECT_FALSE(Prefs::HasKey("stored"));
  EXPECT_EQ(Prefs::GetInt("stored", -1), -1);
}

TEST_F(PrefsTest, OpenCreatesAMissingFolderOneLevelDeep) {
  const std::string folder = dir / "profile";
  std::string error;
  ASSERT_TRUE(Prefs::Open(folder, &error)) << error;
  EXPECT_TRUE(fs::is_directory(folder));
  Prefs::SetInt("Cash", 3);
  EXPECT_TRUE(fs::exists(folder + "/prefs.sqlite"));
  EXPECT_TRUE(fs::exists(folder + "/plankshop.lock"));
}

TEST_F(PrefsTest, OpenFailsClearlyForFoldersItCannotUse) {
  WriteFile(dir / "afile", "not a folder");
  struct Case {
    std::string folder;
    std::string errorPart;
  } cases[] = {
      {dir / "missing/profile", "its parent folder does not exist"},
      {dir / "afile", "exists but is not a folder"},
      {dir / "afile/profile", "Not a directory"},  // ENOTDIR from the system
      {"", "no data folder given"},
  };
  for (const auto& c : cases) {
    std::string error;
    // A refused Open must leave the store closed and name the folder in its message, so that
    // whoever reads the error knows which path was meant.
    EXPECT_FALSE(Prefs::Open(c.folder, &error)) << c.folder;
    EXPECT_FALSE(Prefs::IsOpen());
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.folder << ": " << error;
    if (!c.folder.empty()) {
      EXPECT_NE(error.find(c.folder), std::string::npos) << error;
    }
  }
  // Open may create the last folder of a path but not its parents, so the failed attempt must not
  // have left "missing" behind.
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

// One way to damage a store each: not SQLite at all, SQLite with wrecked pages, and SQLite
// that belongs to something else.
struct Damage {
  const char* name;
  // Takes the path of the store file, not its folder. It must leave Prefs closed, because the test
  // reads the raw bytes and then opens the store itself.
  std::function<void(const std::string& path)> make;
};

// The log beside the file is written as well, so the test can check that it moves together with
// the file it belonged to.
void WriteGarbage(const std::string& path) {
  WriteFile(path, "this is not a database, it is a shopping list: planks, glass, vases\n");
  WriteFile(path + "-wal", "stale log of the broken file");
}

// Builds the store through Prefs so that its layout is genuine and the page contents are the one
// thing wrong with it.
void WreckPages(const std::string& path) {
  // A real store large enough to span several pages, then its table pages overwritten.
  std::string error;
  ASSERT_TRUE(Prefs::Open(fs::path(path).parent_path().string(), &error)) << error;
  // 400 values of 50 bytes are 20000 bytes before keys and overhead, comfortably more than the
  // 12288 asked for below.
  for (int i = 0; i < 400; ++i) Prefs::SetString("key" + std::to_string(i), std::string(50, 'v'));
  Prefs::Close();
  std::string bytes = ReadFile(path);
  ASSERT_GT(bytes.size(), 3u * 4096u);
  // The first 4096 bytes stay, and with them the SQLite file header, so the file still looks like
  // a database and the damage shows up only when its pages are read.
  std::fill(bytes.begin() + 4096, bytes.end(), '\xA5');
  WriteFile(path, bytes);
}

// A healthy SQLite file with a table of the right name but columns called name and score. A check
// for the table name alone would accept it.
void ForeignLayout(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE prefs(name TEXT, score REAL); INSERT INTO prefs VALUES('a', 1);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

TEST_F(PrefsTest, ADamagedStoreIsMovedAsideAndAFreshOneStarts) {
  const Damage damages[] = {
      {"not a database", WriteGarbage},
      {"wrecked pages", WreckPages},
      {"foreign layout", ForeignLayout},
  };
  for (const auto& d : damages) {
    SCOPED_TRACE(d.name);
    TempDir folder;
    const std::string path = Prefs::StorePath(folder.path);
    // An ASSERT inside a maker leaves just that maker. This wrapper is what ends the test when the
    // damage could not be prepared.
    ASSERT_NO_FATAL_FAILURE(d.make(path));
    // The bytes must be read before Open, which moves this file away and puts a new one at the
    // same path.
    const std::string original = ReadFile(path);
    const bool hadWal = fs::exists(path + "-wal");
    const std::string originalWal = hadWal ? ReadFile(path + "-wal") : "";
    warnings.clear();

    // Quiet mode does not keep lines from the sink: the warning is still counted below.
    Log::SetQuiet(true);
    std::string error;
    ASSERT_TRUE(Prefs::Open(folder.path, &error)) << error;
    Log::SetQuiet(false);

    const auto copies = DamagedCopies(folder.path);
    ASSERT_FALSE(copies.empty());
    const std::string moved = copies.front();
    EXPECT_EQ(ReadFile(moved), original) << "the damaged file must be kept byte for byte";
    if (hadWal) {
      EXPECT_EQ(ReadFile(moved + "-wal"), originalWal);
    }
    // One warning for the whole event, even when both the main file and its log were moved.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(path + " is damaged"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("moved it aside to " + moved), std::string::npos) << warnings[0];

    // A working store in its place, with what could still be read of the old one: only rows
    // that were written there, never one made up from the damage.
    const auto kept = Prefs::All();
    // May loop over nothing, as recovering no row is allowed. A row taken over from the foreign
    // table would fail here, since its key is "a".
    for (const auto& e : kept) {
      EXPECT_EQ(e.key.rfind("key", 0), 0u) << e.key;
      EXPECT_EQ(e.s, std::string(50, 'v')) << e.key;
    }
    Prefs::SetInt("Cash", 10);
    Prefs::Close();
    ASSERT_TRUE(Prefs::Open(folder.path, &error)) << error;
    // Cash is a new key, as the kept ones start with "key", so the count grows by exactly one. The
    // unchanged number of copies then shows that the replacement is not itself taken for damaged.
    EXPECT_EQ(Prefs::All().size(), kept.size() + 1);
    EXPECT_EQ(Prefs::GetInt("Cash"), 10);
    EXPECT_EQ(DamagedCopies(folder.path).size(), copies.size());
    Prefs::Close();
  }
}

TEST_F(PrefsTest, ASecondDamageDoesNotOverwriteTheFirstCopy) {
  Log::SetQuiet(true);
  WriteFile(StorePath(), "first broken file");
  Open();
  Prefs::Close();
  WriteFile(StorePath(), "second broken file");
  Open();
  const auto copies = DamagedCopies(dir.path);
  ASSERT_EQ(copies.size(), 2u);
  // Contents are sorted before comparing because the names of the copies need not sort in the
  // order the damage happened.
  std::vector<std::string> contents = {ReadFile(copies[0]), ReadFile(copies[1])};
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"first broken file", "second broken file"}));
  EXPECT_EQ(warnings.size(), 2u);
}

// SQLite treats a file of length zero as a new, empty database, so it has to pass without a
// warning or a copy.
TEST_F(PrefsTest, AnEmptyFileIsAnEmptyStoreNotADamagedOne) {
  WriteFile(StorePath(), "");
  Open();
  EXPECT_TRUE(DamagedCopies(dir.path).empty());
  EXPECT_TRUE(warnings.empty());
  Prefs::SetFloat("Time", 1.5f);
  Reopen();
  ExpectEntries({FloatEntry("Time", 1.5f)});
}

TEST_F(PrefsTest, ASecondProcessOnTheSameFolderIsRefused) {
  ChildProcess holder([&] {
    std::string error;
    if (!Prefs::Open(dir.path, &error)) return false;
    Prefs::SetInt("owner", 1);
    return true;
  });
  // The parent may try only after this returns, since the child must already hold the folder and
  // have written its value.
  ASSERT_TRUE(holder.Ready());

  std::string error;
  EXPECT_FALSE(Prefs::Open(dir.path, &error));
  EXPECT_EQ(error, "data folder " + dir.path + " is in use by another Plankshop process");
  EXPECT_FALSE(Prefs::IsOpen());
  // The refusal must not leave the other process's values readable here, as it could if the file
  // were loaded before the lock was checked.
  EXPECT_FALSE(Prefs::HasKey("owner"));

  // The lock dies with its holder, even one that never closed the store.
  ASSERT_TRUE(holder.Kill());
  Open();
  EXPECT_EQ(Prefs::GetInt("owner"), 1);
}

// A process that dies loses nothing it has already handed to the operating system, so a write need
// only be committed to the log by the time the setter returns. The load on the next Open then has
// to replay that log.
TEST_F(PrefsTest, AProcessKilledRightAfterWritingLosesNothing) {
  ChildProcess writer([&] {
    std::string error;
    if (!Prefs::Open(dir.path, &error)) return false;
    // A few hundred frames of cash changes, like a burst of notes landing.
    for (int32_t cash = 0; cash <= 500; ++cash) Prefs::SetInt("Cash", cash);
    Prefs::SetInt("changes_type", 1);
    Prefs::SetFloat("changes_type", 0.5f);
    Prefs::SetInt("deleted", 9);
    Prefs::DeleteKey("deleted");
    for (const auto& e : TypedValues()) Put(e);
    Prefs::SetInt("Cash", 777);  // the very last write before the kill
    return true;                 // no Save, no Close
  });
  ASSERT_TRUE(writer.Ready());
  ASSERT_TRUE(writer.Kill());
  EXPECT_TRUE(fs::exists(StorePath() + "-wal")) << "the writes should still be in the unmerged log";

  Open();
  auto expected = TypedValues();
  // TypedValues() sets Cash to 12345 and the child overwrites it with 777 afterwards, so the
  // expected list is corrected to the last write. "deleted" is left out of the list on purpose:
  // its removal must survive as well.
  for (auto& e : expected) {
    if (e.key == "Cash") e.i = 777;
  }
  expected.push_back(FloatEntry("changes_type", 0.5f));
  ExpectEntries(expected);
  EXPECT_TRUE(DamagedCopies(dir.path).empty());
  EXPECT_TRUE(warnings.empty()) << warnings.front();
}

// The size of the unmerged log; 0 when it is empty or gone.
uintmax_t WalSize(const std::string& store) {
  std::error_code ec;
  // The overload with an error code does not throw for a missing file; it returns the largest
  // uintmax_t instead, which is why ec decides the result.
  uintmax_t n = fs::file_size(store + "-wal", ec);
  return ec ? 0 : n;
}

// What a copy of the main file alone holds, as a backup tool copying only it (or a power cut
// that loses the unsynced log) would leave.
std::vector<Prefs::Entry> MainFileOnly(const std::string& store) {
  TempDir copy;
  fs::copy_file(store, Prefs::StorePath(copy.path));
  sqlite3* db = nullptr;
  std::vector<Prefs::Entry> out;
  EXPECT_EQ(sqlite3_open(Prefs::StorePath(copy.path).c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // ORDER BY gives the bytewise key order that ExpectSame needs for its first argument.
  if (sqlite3_prepare_v2(db, "SELECT key, type, value FROM prefs ORDER BY key", -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      Prefs::Entry e;
      e.key = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      e.type = static_cast<Prefs::Entry::Type>(sqlite3_column_int(st, 1));
      if (e.type == Prefs::Entry::Int) e.i = sqlite3_column_int(st, 2);
      if (e.type == Prefs::Entry::Float) e.f = static_cast<float>(sqlite3_column_double(st, 2));
      if (e.type == Prefs::Entry::String) e.s = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
      out.push_back(e);
    }
  }
  // The statement has to be finalized first, because sqlite3_close refuses to close a connection
  // that still has one. Finalizing a null statement does nothing.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// Like ExpectEntries, but for a list read elsewhere. Only the expected side is sorted here, so the
// actual list must arrive ordered by key.
void ExpectSame(const std::vector<Prefs::Entry>& actual, std::vector<Prefs::Entry> expected) {
  std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  bool same = actual.size() == expected.size() &&
              std::equal(actual.begin(), actual.end(), expected.begin(), SameValue);
  EXPECT_TRUE(same) << "expected:\n" << Describe(expected) << "actual:\n" << Describe(actual);
}

TEST_F(PrefsTest, ValuesWrittenAndSavedManyTimesSurviveAReopen) {
  Open();
  // Like a play session: cash and time change every frame, stacks rewrite unchanged counts in
  // groups, and everybody saves.
  for (int32_t i = 0; i <= 400; ++i) {
    Prefs::SetInt("Cash", i);
    Prefs::SetFloat("Time", static_cast<float>(i) * 0.5f);
    Prefs::BeginGroup();
    Prefs::SetInt("1Stack0", i / 100);
    Prefs::SetInt("1Stack1", 3);
    Prefs::EndGroup();
    Prefs::Save();
    Prefs::Save();
  }
  Prefs::SetString("Name", "after the last save");
  // The values of the last round, i = 400: Time is 400 * 0.5 = 200 and 1Stack0 is 400 / 100 = 4.
  // Name was set after the last Save and must survive all the same.
  const std::vector<Prefs::Entry> expected = {IntEntry("Cash", 400), FloatEntry("Time", 200.0f),
                                              IntEntry("1Stack0", 4), IntEntry("1Stack1", 3),
                                              StringEntry("Name", "after the last save")};
  Reopen();
  ExpectEntries(expected);
  // Closing merges the log, so the main file alone must now hold everything, including the write
  // that no Save followed.
  Prefs::Close();
  ExpectSame(MainFileOnly(StorePath()), expected);
  EXPECT_TRUE(warnings.empty()) << warnings.front();
}

TEST_F(PrefsTest, ASaveRightBeforeCloseIsOnDisk) {
  Open();
  Prefs::SetInt("Cash", 1);
  // Taken before the save, so the time measured below is never shorter than the time since the
  // flush.
  const auto firstSave = std::chrono::steady_clock::now();
  Prefs::Save();
  EXPECT_EQ(WalSize(StorePath()), 0u) << "the first save flushes at once";
  Prefs::SetInt("Cash", 2);
  Prefs::SetString("Bought", "shelf");
  Prefs::Save();
  // A slow machine may take longer than a second to get here, and then the second save is rightly
  // not put off. The check is skipped from 900 ms on, which leaves a margin below the limit.
  if (std::chrono::steady_clock::now() - firstSave < std::chrono::milliseconds(900)) {
    EXPECT_GT(WalSize(StorePath()), 0u) << "a save within a second of the last is put off";
  }
  Prefs::Close();
  EXPECT_EQ(WalSize(StorePath()), 0u);
  ExpectSame(MainFileOnly(StorePath()), {IntEntry("Cash", 2), StringEntry("Bought", "shelf")});
}

TEST_F(PrefsTest, APutOffSaveIsPaidByTheFirstWriteAfterItsSecond) {
  Open();
  Prefs::SetInt("Cash", 1);
  Prefs::Save();
  Prefs::SetInt("Cash", 2);
  Prefs::Save();  // put off
  // Waits past the one second for which a save is put off. No Save follows, so the next write is
  // what must trigger the flush.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  Prefs::SetInt("Cash", 3);
  EXPECT_EQ(WalSize(StorePath()), 0u);
  // The value is 3, not 2: the write that pays for the owed save is itself part of what gets
  // flushed.
  ExpectSame(MainFileOnly(StorePath()), {IntEntry("Cash", 3)});
}

// SQLite cannot merge its log while a write transaction is open, so a Save inside a group has to
// be remembered instead of tried. The unchanged error count shows that it was not attempted and
// failed.
TEST_F(PrefsTest, ASaveInsideAGroupIsPaidWhenTheGroupEnds) {
  Open();
  Prefs::BeginGroup();
  Prefs::SetInt("Cash", 5);
  Prefs::SetInt("1SiteMoney", 20);
  const int errors = Log::ErrorCount();
  Prefs::Save();
  EXPECT_EQ(Log::ErrorCount(), errors);
  Prefs::EndGroup();
  EXPECT_EQ(WalSize(StorePath()), 0u);
  ExpectSame(MainFileOnly(StorePath()), {IntEntry("Cash", 5), IntEntry("1SiteMoney", 20)});
}

// The writes move 60 of 100 from Cash to 1SiteMoney. Keeping half of the group would lose or
// invent money, so after a kill the store shows either 100 alone or 40 and 60 together.
TEST_F(PrefsTest, AGroupCutShortByAKillLeavesNoneOfItsWrites) {
  for (bool ended : {false, true}) {
    SCOPED_TRACE(ended ? "group ended" : "killed inside the group");
    TempDir folder;
    ChildProcess writer([&] {
      std::string error;
      if (!Prefs::Open(folder.path, &error)) return false;
      Prefs::SetInt("Cash", 100);
      Prefs::BeginGroup();
      Prefs::SetInt("Cash", 40);
      Prefs::SetInt("1SiteMoney", 60);
      // No Save follows, so in the round that ends the group, EndGroup alone must make the writes
      // last.
      if (ended) Prefs::EndGroup();
      return true;
    });
    ASSERT_TRUE(writer.Ready());
    ASSERT_TRUE(writer.Kill());
    std::string error;
    ASSERT_TRUE(Prefs::Open(folder.path, &error)) << error;
    if (ended) {
      ExpectEntries({IntEntry("Cash", 40), IntEntry("1SiteMoney", 60)});
    } else {
      ExpectEntries({IntEntry("Cash", 100)});
    }
    Prefs::Close();
  }
}

TEST_F(PrefsTest, RewritingAValueWritesNothingUnlessAWriteFailed) {
  Open();
  Prefs::SetInt("Cash", 1);
  Prefs::SetFloat("Zero", 0.0f);
  Prefs::Save();
  // An empty log is the baseline: from here on a size above 0 means that a write reached the file.
  ASSERT_EQ(WalSize(StorePath()), 0u);
  Prefs::SetInt("Cash", 1);
  Prefs::SetFloat("Zero", 0.0f);
  EXPECT_EQ(WalSize(StorePath()), 0u) << "an unchanged value reached the file";
  Prefs::SetFloat("Zero", -0.0f);  // another value, though equal as a number
  EXPECT_GT(WalSize(StorePath()), 0u);

  // The disk refuses to let the log grow (a full disk, as far as the store can tell): the write
  // fails, alone or as the commit of a group, and the file keeps the old value while the cache
  // has the new one. Writing it again must reach the file.
  for (bool grouped : {false, true}) {
    SCOPED_TRACE(grouped ? "in a group" : "alone");
    const int32_t cash = grouped ? 3 : 2;
    {
      // The limit is the log's present size, so appending to it fails while what is already there
      // stays readable. It lasts until the end of this block, after which writes work again.
      FileSizeLimit full(WalSize(StorePath()));
      Log::SetQuiet(true);
      const int errors = Log::ErrorCount();
      if (grouped) Prefs::BeginGroup();
      Prefs::SetInt("Cash", cash);
      if (grouped) Prefs::EndGroup();
      // One error either way: from the setter itself when alone, from the commit when grouped.
      EXPECT_EQ(Log::ErrorCount(), errors + 1);
      Log::SetQuiet(false);
    }
    // The cache already holds this value from the failed write. If the setter compared with the
    // cache alone it would skip the write as unchanged, and the file would keep the old number.
    Prefs::SetInt("Cash", cash);
    Reopen();
    ExpectEntries({IntEntry("Cash", cash), FloatEntry("Zero", -0.0f)});
    Prefs::SetFloat("Zero", -0.0f);  // a write to come back to: the log is empty after a reopen
    // Two real changes, in the first round to 12 and back to 2, leave frames in the log for the
    // next round's limit while the value ends where it was.
    Prefs::SetInt("Cash", cash + 10);
    Prefs::SetInt("Cash", cash);
  }
}

TEST_F(PrefsTest, AFullDiskIsSaidOnceAndWhatWasWrittenMeanwhileIsSavedWhenItClears) {
  Open();
  Prefs::SetInt("Cash", 1);
  Prefs::Save();
  ASSERT_EQ(WalSize(StorePath()), 0u);
  std::vector<std::string> errors, infos;
  // Replaces the fixture's sink, which keeps only warnings; this test counts errors and infos.
  Log::SetSink([&](LogLevel level, const std::string& line) {
    if (level == LogLevel::Error) errors.push_back(line);
    if (level == LogLevel::Info) infos.push_back(line);
  });
  Log::SetQuiet(true);
  {
    // A game's worth of frames on a disk that takes nothing: each frame a group, a save now and
    // then, and one key that is written once only, while the disk is full.
    FileSizeLimit full(0);
    for (int frame = 0; frame < 2000; ++frame) {
      Prefs::BeginGroup();
      Prefs::SetInt("Cash", 100 + frame);
      // Nothing sets this key again, so it reaches the file only if the store remembers what a
      // failed commit still owes.
      if (frame == 700) Prefs::SetInt("1SellCounter", 1);
      // The next frame sets Cash again, so the owed delete must not win over the later write.
      if (frame == 900) Prefs::DeleteKey("Cash");
      Prefs::EndGroup();
      if (frame % 50 == 0) Prefs::Save();
    }
    // The last frame is 1999, so Cash is 100 + 1999 = 2099 in memory although none of it could be
    // stored.
    EXPECT_EQ(Prefs::GetInt("Cash"), 2099);
  }
  // 2000 failed groups and 40 saves make a single error, and no message of recovery may appear
  // before a commit succeeds.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("playing on"), std::string::npos) << errors[0];
  EXPECT_TRUE(infos.empty());
  // Room again: the next commit carries everything that was owed.
  Prefs::BeginGroup();
  Prefs::SetInt("Time", 7);
  Prefs::EndGroup();
  Log::SetQuiet(false);
  EXPECT_EQ(errors.size(), 1u);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_NE(infos[0].find("saving works again"), std::string::npos) << infos[0];
  Reopen();
  ExpectEntries({IntEntry("Cash", 2099), IntEntry("1SellCounter", 1), IntEntry("Time", 7)});
}

// Rows with their values, and the page of the file that holds one of them.
long PageHolding(const std::string& bytes, const std::string& marker, long pageSize) {
  size_t at = bytes.find(marker);
  return at == std::string::npos ? -1 : static_cast<long>(at) / pageSize;
}

TEST_F(PrefsTest, AStoreWithOneDamagedPageStartsWithEveryReadableRow) {
  Open();
  Prefs::SetInt("Cash", 777);
  constexpr int kRows = 125;
  // The "-ok" ending makes the markers unambiguous: a search for "value-9-ok" does not stop at
  // "value-90-ok".
  for (int i = 0; i < kRows; ++i) Prefs::SetString("row" + std::to_string(i), "value-" + std::to_string(i) + "-ok");
  Prefs::Close();
  std::string bytes = ReadFile(StorePath());
  constexpr long kPage = 1024;
  const long page = PageHolding(bytes, "value-90-ok", kPage);
  // Page 0 holds the file header and the schema. Damaging it would spoil the whole store and not
  // just some rows.
  ASSERT_GT(page, 0);
  ASSERT_NE(page, PageHolding(bytes, "value-0-ok", kPage)) << "the balance's neighbours must stay whole";
  int onPage = 0;
  // Counts the rows on the chosen page, a true comparison adding 1. It has to run before the page
  // is overwritten, since that erases the markers.
  for (int i = 0; i < kRows; ++i) onPage += PageHolding(bytes, "value-" + std::to_string(i) + "-ok", kPage) == page;
  std::fill(bytes.begin() + page * kPage, bytes.begin() + (page + 1) * kPage, '\x5A');
  WriteFile(StorePath(), bytes);

  Log::SetQuiet(true);
  Open();
  Log::SetQuiet(false);
  const auto copies = DamagedCopies(dir.path);
  ASSERT_GE(copies.size(), 1u);
  EXPECT_EQ(ReadFile(copies[0]), bytes) << "the damaged file must be kept byte for byte";
  // A moved log is the one further file allowed, so a second copy of the store would fail here.
  for (size_t i = 1; i < copies.size(); ++i) EXPECT_EQ(copies[i], copies[0] + "-wal");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(Prefs::GetInt("Cash"), 777);
  const auto kept = Prefs::All();
  EXPECT_FALSE(Prefs::HasKey("row90"));
  // Only the rows of the damaged page are gone.
  EXPECT_EQ(kept.size(), static_cast<size_t>(kRows + 1 - onPage));
  for (const auto& e : kept) {
    if (e.key != "Cash") {
      // The number is taken from the key, so "row12" must hold "value-12-ok"; a value recovered
      // under the wrong key fails.
      EXPECT_EQ(e.s, "value-" + e.key.substr(3) + "-ok") << e.key;
    }
  }
  const std::string told = "kept " + std::to_string(kept.size()) + " of " + std::to_string(kRows + 1) + " rows (" +
                           std::to_string(kRows + 1 - kept.size()) + " lost)";
  EXPECT_NE(warnings[0].find(told), std::string::npos) << warnings[0];
  // What was kept is in the new file, not only in memory.
  Reopen();
  EXPECT_EQ(Prefs::All().size(), kept.size());
  // The rebuilt file opens without a new warning.
  EXPECT_TRUE(warnings.size() == 1u);
}

TEST_F(PrefsTest, AStoreWhoseColumnsHaveOtherTypesIsReadByValue) {
  // Declared types decide how SQLite keeps a value ('55' as text, 0 as 0.0); the store reads
  // what the value is.
  for (const char* columns : {"type TEXT NOT NULL, value TEXT", "type REAL NOT NULL, value NUMERIC"}) {
    SCOPED_TRACE(columns);
    // The second round starts with the first round's store still open, so it is closed before its
    // file is removed. On the first round there is no file, which fs::remove accepts.
    Prefs::Close();
    fs::remove(StorePath());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(StorePath().c_str(), &db), SQLITE_OK);
    // The column types convert these literals: type '0' stays text in the first table and becomes
    // 0.0 in the second, while the number 12 becomes the text '12' in the first and stays a number
    // in the second. Both must read the same.
    const std::string sql = std::string("CREATE TABLE prefs(key TEXT PRIMARY KEY NOT NULL, ") + columns + ");" +
                            "INSERT INTO prefs VALUES('Cash', '0', '55'), ('Time', '1', '2.5'), ('name', '2', 'Plank'),"
                            "('n', '2', 12), ('wide', '0', '4294967296'), ('junk', '0', 'five');";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    Log::SetQuiet(true);
    Open();
    Log::SetQuiet(false);
    EXPECT_TRUE(DamagedCopies(dir.path).empty());
    EXPECT_EQ(Prefs::GetInt("Cash"), 55);
    EXPECT_FLOAT_EQ(Prefs::GetFloat("Time"), 2.5f);
    EXPECT_EQ(Prefs::GetString("name"), "Plank");
    EXPECT_EQ(Prefs::GetString("n"), "12");
    // 4294967296 is 2 to the power 32, so cutting it to 32 bits would give a plausible 0. The row
    // must be dropped instead.
    EXPECT_FALSE(Prefs::HasKey("wide"));  // no int of ours is that wide
    EXPECT_FALSE(Prefs::HasKey("junk"));
    // Written back, and read back, the same way.
    Prefs::SetInt("Cash", 56);
    Reopen();
    EXPECT_EQ(Prefs::GetInt("Cash"), 56);
    EXPECT_FLOAT_EQ(Prefs::GetFloat("Time"), 2.5f);
  }
}

// The three columns have the right names, but key is not a primary key, so the table could hold
// the same key twice. That alone makes the store unusable as it stands.
TEST_F(PrefsTest, AStoreWithoutItsKeyIsMovedAsideLikeAnyForeignLayout) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(StorePath().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE prefs(key TEXT, type INTEGER, value); INSERT INTO prefs VALUES('Cash', 0, 5);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const std::string original = ReadFile(StorePath());
  Log::SetQuiet(true);
  Open();
  Log::SetQuiet(false);
  const auto copies = DamagedCopies(dir.path);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(ReadFile(copies[0]), original);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("not a Plankshop preference store"), std::string::npos) << warnings[0];
  Prefs::SetInt("Cash", 9);
  Reopen();
  ExpectEntries({IntEntry("Cash", 9)});
}

// A number outside the range goes to the nearer bound: -2147483648 to 0 and 2147483647 to 100. NaN
// has no nearer bound, so it gives the default, as a value of another type does.
TEST_F(PrefsTest, StoredNumbersOutsideWhatTheyCanMeanAreClampedWithOneWarningAKey) {
  Open();
  Prefs::SetInt("paid", -2147483648);
  Prefs::SetInt("progress", 2147483647);
  Prefs::SetFloat("speed", std::numeric_limits<float>::quiet_NaN());
  Prefs::SetString("wrong", "fast");
  for (int read = 0; read < 3; ++read) {
    EXPECT_EQ(Prefs::GetInt("paid", 7, 0, 100), 0);
    EXPECT_EQ(Prefs::GetInt("progress", 7, 0, 100), 100);
    EXPECT_EQ(Prefs::GetFloat("speed", 1.5f, 1.0f, 10.0f), 1.5f);
    EXPECT_EQ(Prefs::GetFloat("wrong", 1.5f, 1.0f, 10.0f), 1.5f);  // another type: the value in force
    EXPECT_EQ(Prefs::GetInt("missing", 7, 0, 100), 7);
  }
  // Three passes over five keys make 15 reads but four warnings, one for each key with a bad
  // value. The missing key is an ordinary case and adds none.
  EXPECT_EQ(warnings.size(), 4u);
}

}  // namespace
