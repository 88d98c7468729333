#include "platform/Prefs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "platform/Log.h"
#include "platform/Math.h"

namespace {

using Type = Prefs::Entry::Type;

struct Value {
  Type type = Type::Int;
  int32_t i = 0;
  float f = 0.0f;
  std::string s;
};

// Floats by their bits: -0.0 is not 0.0, and a NaN is kept as the NaN it was.
bool SameValue(const Value& a, const Value& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case Type::Int: return a.i == b.i;
    case Type::Float: return SameBits(a.f, b.f);
    case Type::String: return a.s == b.s;
  }
  return false;
}

using Clock = std::chrono::steady_clock;
// Save() checkpoints at most this often (see Prefs::Save).
constexpr Clock::duration kFlushInterval = std::chrono::seconds(1);

const char* TypeName(Type t) {
  switch (t) {
    case Type::Int: return "an int";
    case Type::Float: return "a float";
    case Type::String: return "a string";
  }
  return "?";
}

struct Store {
  std::string dir;
  std::string path;
  sqlite3* db = nullptr;
  sqlite3_stmt* upsert = nullptr;
  sqlite3_stmt* remove = nullptr;
  sqlite3_stmt* removeAll = nullptr;
  sqlite3_stmt* begin = nullptr;
  sqlite3_stmt* commit = nullptr;
  int lockFd = -1;
  // Writes are failing (a full disk, a folder gone read-only): said once when it starts and once
  // when it ends. The keys whose latest value is not known to be in the file are written again,
  // from the cache and in one transaction, with every later commit until that works.
  bool writeFailing = false;
  int failureRuns = 0, flushFailureRuns = 0;  // since Open
  bool flushFailing = false;
  std::unordered_set<std::string> unsaved;
  bool clearOwed = false;              // a DeleteAll that did not reach the file
  std::vector<std::string> groupKeys;  // what the open group wrote or deleted
  bool groupCleared = false;           // the open group deleted every key
  bool groupFailed = false;            // a statement of the open group failed
  // No write has failed since Open, so the file holds exactly what the cache holds and writing
  // a value the cache already has would change nothing.
  bool fileMatchesCache = false;
  bool groupBegun = false;  // the outermost group has tried to begin its transaction
  bool unflushed = false;   // the log may hold writes that no checkpoint has synced yet
  bool flushWanted = false; // a Save was put off and is still owed
  Clock::time_point lastFlush{};  // the epoch until the first flush since Open
  std::unordered_map<std::string, Value> cache;
  std::unordered_set<std::string> typeWarned;

  void CloseDb() {
    sqlite3_finalize(upsert);
    sqlite3_finalize(remove);
    sqlite3_finalize(removeAll);
    sqlite3_finalize(begin);
    sqlite3_finalize(commit);
    upsert = remove = removeAll = begin = commit = nullptr;
    if (db) sqlite3_close(db);
    db = nullptr;
    groupBegun = false;
    fileMatchesCache = false;
    writeFailing = flushFailing = false;
    failureRuns = flushFailureRuns = 0;
    unsaved.clear();
    clearOwed = false;
    groupKeys.clear();
    groupCleared = groupFailed = false;
    unflushed = flushWanted = false;
    lastFlush = {};
  }
  void Unlock() {
    if (lockFd >= 0) close(lockFd);
    lockFd = -1;
  }
  // A game that never calls Close still leaves a consistent file: every write was committed.
  ~Store() {
    CloseDb();
    Unlock();
  }
};

Store& S() {
  static Store store;
  return store;
}

std::string Join(const std::string& dir, const char* name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool EnsureFolder(const std::string& dir, std::string* why) {
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    *why = "data folder " + dir + " exists but is not a folder";
    return false;
  }
  if (errno != ENOENT) {
    *why = "cannot use data folder " + dir + ": " + std::strerror(errno);
    return false;
  }
  // One level only: a mistyped path several folders deep should fail, not grow a tree.
  if (mkdir(dir.c_str(), 0700) == 0) return true;
  if (errno == ENOENT) {
    *why = "cannot create data folder " + dir + ": its parent folder does not exist";
  } else {
    *why = "cannot create data folder " + dir + ": " + std::strerror(errno);
  }
  return false;
}

// Two games writing one profile would interleave their saves, so the folder is held with an
// exclusive lock for as long as the store is open. O_CLOEXEC keeps a browser started from the
// game from inheriting (and so holding on to) the lock.
bool LockFolder(const std::string& dir, int* fd, std::string* why) {
  const std::string lockPath = Join(dir, "plankshop.lock");
  int f = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (f < 0) {
    *why = "cannot open lock file " + lockPath + ": " + std::strerror(errno);
    return false;
  }
  if (flock(f, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    close(f);
    if (e == EWOULDBLOCK) {
      *why = "data folder " + dir + " is in use by another Plankshop process";
    } else {
      *why = "cannot lock data folder " + dir + ": " + std::strerror(e);
    }
    return false;
  }
  *fd = f;
  return true;
}

// Damaged: the file is ours but cannot be trusted; what can still be read is salvaged. Foreign:
// someone else's layout, moved aside untouched. Failed: it could not be reached at all.
enum class OpenResult { Ok, Damaged, Foreign, Failed };

bool IsDamageCode(int rc) {
  rc &= 0xff;
  return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
}

bool Exec(sqlite3* db, const char* sql, std::string* why) {
  char* msg = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    *why = msg ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
  }
  return rc == SQLITE_OK;
}

// The text of a column as an exact number, for a store whose columns were declared with
// other types (a TEXT column keeps 5 as '5'): the value counts, not how it was declared.
bool TextAsInt(sqlite3_stmt* st, int col, sqlite3_int64* out) {
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  if (!t || !*t) return false;
  char* end = nullptr;
  errno = 0;
  long long n = std::strtoll(t, &end, 10);
  if (errno || *end) return false;
  *out = n;
  return true;
}

bool TextAsDouble(sqlite3_stmt* st, int col, double* out) {
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
  if (!t || !*t) return false;
  char* end = nullptr;
  double d = std::strtod(t, &end);
  if (*end) return false;
  *out = d;
  return true;
}

// A row that does not fit its type column can only come from outside editing; it is skipped
// (and left in the file) rather than guessed at. Values are read by what they are, whatever
// the column was declared as: an int kept as text or as a whole real is still that int.
bool ReadRowAt(sqlite3_stmt* st, int keyCol, Value* v) {
  const int typeCol = keyCol + 1, valueCol = keyCol + 2;
  sqlite3_int64 type = 0;
  const int typeStored = sqlite3_column_type(st, typeCol);
  if (typeStored == SQLITE_INTEGER) type = sqlite3_column_int64(st, typeCol);
  else if (typeStored == SQLITE_FLOAT && sqlite3_column_double(st, typeCol) == std::floor(sqlite3_column_double(st, typeCol)) &&
           std::fabs(sqlite3_column_double(st, typeCol)) < 16)
    type = static_cast<sqlite3_int64>(sqlite3_column_double(st, typeCol));
  else if (!TextAsInt(st, typeCol, &type)) return false;
  const int stored = sqlite3_column_type(st, valueCol);
  switch (type) {
    case Type::Int: {
      sqlite3_int64 n = 0;
      if (stored == SQLITE_INTEGER) {
        n = sqlite3_column_int64(st, valueCol);
      } else if (stored == SQLITE_FLOAT) {
        double d = sqlite3_column_double(st, valueCol);
        if (!(d >= -2147483648.0 && d <= 2147483647.0) || d != std::floor(d)) return false;
        n = static_cast<sqlite3_int64>(d);
      } else if (stored != SQLITE_TEXT || !TextAsInt(st, valueCol, &n)) {
        return false;
      }
      if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) return false;
      v->type = Type::Int;
      v->i = static_cast<int32_t>(n);
      return true;
    }
    case Type::Float: {
      // SQLite keeps NaN as NULL.
      double d = 0;
      if (stored == SQLITE_NULL) {
        d = std::numeric_limits<double>::quiet_NaN();
      } else if (stored == SQLITE_FLOAT || stored == SQLITE_INTEGER) {
        d = sqlite3_column_double(st, valueCol);
      } else if (stored != SQLITE_TEXT || !TextAsDouble(st, valueCol, &d)) {
        return false;
      }
      v->f = std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()
                 ? (d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity())
                 : static_cast<float>(d);
      v->type = Type::Float;
      return true;
    }
    case Type::String: {
      if (stored == SQLITE_NULL || stored == SQLITE_BLOB) return false;
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, valueCol));
      v->type = Type::String;
      v->s.assign(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(st, valueCol)));
      return true;
    }
    default:
      return false;
  }
}

bool ReadRow(sqlite3_stmt* st, Value* v) { return ReadRowAt(st, 0, v); }

// 1 when the query's single number is above 0, 0 when not, -1 when the query failed.
int Positive(sqlite3* db, const char* sql, int* rc) {
  sqlite3_stmt* st = nullptr;
  int result = -1;
  *rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  if (*rc == SQLITE_OK && (*rc = sqlite3_step(st)) == SQLITE_ROW) result = sqlite3_column_int64(st, 0) > 0;
  sqlite3_finalize(st);
  return result;
}

const char* const kUpsertSql =
    "INSERT INTO prefs(key, type, value) VALUES(?1, ?2, ?3) "
    "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value";

// Either an empty database (a new store) or exactly our table.
OpenResult CheckLayout(Store& s, std::string* why) {
  int rc = SQLITE_OK;
  const int foreign = Positive(
      s.db, "SELECT count(*) FROM sqlite_schema WHERE name NOT IN ('prefs', 'sqlite_autoindex_prefs_1')", &rc);
  const int ours = foreign == 0 ? Positive(s.db, "SELECT count(*) FROM sqlite_schema WHERE name = 'prefs'", &rc) : -1;
  if (foreign < 0 || (foreign == 0 && ours < 0)) {
    *why = std::string("cannot read the layout: ") + sqlite3_errmsg(s.db);
    return IsDamageCode(rc) ? OpenResult::Damaged : OpenResult::Failed;
  }
  if (foreign == 0 && ours == 0) return OpenResult::Ok;
  sqlite3_stmt* st = nullptr;
  rc = foreign == 0 ? sqlite3_prepare_v2(s.db, "SELECT key, type, value FROM prefs LIMIT 0", -1, &st, nullptr)
                    : SQLITE_ERROR;
  sqlite3_finalize(st);
  // Writing needs the key to be the table's key; preparing the write runs nothing.
  st = nullptr;
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(s.db, kUpsertSql, -1, &st, nullptr);
  sqlite3_finalize(st);
  if (rc == SQLITE_OK) return OpenResult::Ok;
  *why = "not a Plankshop preference store (unexpected tables, columns or keys)";
  return OpenResult::Foreign;
}

// Opens the file into S(), checks it and loads every value. Damaged means the file is there but
// cannot be trusted; Failed means it could not be reached at all (permissions, disk).
OpenResult OpenDb(Store& s, std::string* why) {
  auto fail = [&](int rc, const std::string& what) {
    *why = what + ": " + (s.db ? sqlite3_errmsg(s.db) : sqlite3_errstr(rc));
    OpenResult r = IsDamageCode(rc) ? OpenResult::Damaged : OpenResult::Failed;
    s.CloseDb();
    return r;
  };
  int rc = sqlite3_open_v2(s.path.c_str(), &s.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) return fail(rc, "cannot open");
  sqlite3_extended_result_codes(s.db, 1);
  // Closing normally merges the log into the main file; until the file has passed its checks
  // that would rewrite (or truncate) the very evidence that gets moved aside.
  sqlite3_db_config(s.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // The data folder's lock already keeps every other process out, so the file's locks are taken
  // once and kept (a commit then makes no locking calls, and the log's index lives in memory
  // instead of a shared file). Small pages: a commit writes each page it changed to the log, and
  // a write changes one row. The page size only takes effect for a store that is new.
  std::string pragmaWhy;
  Exec(s.db, "PRAGMA locking_mode=EXCLUSIVE", &pragmaWhy);
  Exec(s.db, "PRAGMA page_size=1024", &pragmaWhy);

  // The first read of the file is where "not a database" shows.
  sqlite3_stmt* st = nullptr;
  rc = sqlite3_prepare_v2(s.db, "PRAGMA quick_check", -1, &st, nullptr);
  // Only damage is a failed check; a file that cannot be read at all says why.
  auto checkFailed = [&](int code) { return IsDamageCode(code) ? "integrity check failed" : "cannot read the file"; };
  if (rc != SQLITE_OK) return fail(rc, checkFailed(rc));
  std::string problem;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const auto* line = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    std::string text = line ? line : "";
    if (text != "ok" && problem.empty()) problem = text;
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return fail(rc, checkFailed(rc));
  if (!problem.empty()) {
    *why = "integrity check failed: " + problem;
    s.CloseDb();
    return OpenResult::Damaged;
  }

  // Same file name, someone else's data: not ours to write into. Checked before anything is
  // written, so the copy moved aside is exactly what was found.
  if (OpenResult r = CheckLayout(s, why); r != OpenResult::Ok) {
    s.CloseDb();
    return r;
  }

  // In WAL mode a commit is on disk (in the log) the moment it returns, which is all a crash of
  // the process needs; NORMAL skips the per-commit fsync that only a power cut would need, and
  // Save() pays for that one when the game asks to flush.
  std::string err;
  st = nullptr;
  std::string mode;
  if (sqlite3_prepare_v2(s.db, "PRAGMA journal_mode=WAL", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    const auto* m = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    mode = m ? m : "";
  }
  sqlite3_finalize(st);
  if (mode == "wal") {
    Exec(s.db, "PRAGMA synchronous=NORMAL", &err);
  } else {
    // Some file systems cannot share memory for the WAL index; a synced rollback journal is
    // slower but keeps the same promise.
    Log::Warning("preference store " + s.path + ": WAL journal unavailable, using a synced rollback journal");
    Exec(s.db, "PRAGMA synchronous=FULL", &err);
  }

  rc = sqlite3_exec(s.db,
                    "CREATE TABLE IF NOT EXISTS prefs("
                    "key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value)",
                    nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(rc, "cannot create the table");

  rc = sqlite3_prepare_v2(s.db, "SELECT key, type, value FROM prefs", -1, &st, nullptr);
  if (rc != SQLITE_OK) return fail(rc, "cannot read the values");
  s.cache.clear();
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    std::string key(k ? k : "", static_cast<size_t>(sqlite3_column_bytes(st, 0)));
    Value v;
    if (ReadRow(st, &v)) {
      s.cache[key] = std::move(v);
    } else {
      Log::Warning("preference store " + s.path + ": key \"" + key + "\" holds an unreadable value; ignored");
    }
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) {
    s.cache.clear();
    return fail(rc, "cannot read the values");
  }

  if ((rc = sqlite3_prepare_v2(s.db, kUpsertSql, -1, &s.upsert, nullptr)) != SQLITE_OK ||
      (rc = sqlite3_prepare_v2(s.db, "DELETE FROM prefs WHERE key = ?1", -1, &s.remove, nullptr)) != SQLITE_OK ||
      (rc = sqlite3_prepare_v2(s.db, "DELETE FROM prefs", -1, &s.removeAll, nullptr)) != SQLITE_OK ||
      (rc = sqlite3_prepare_v2(s.db, "BEGIN IMMEDIATE", -1, &s.begin, nullptr)) != SQLITE_OK ||
      (rc = sqlite3_prepare_v2(s.db, "COMMIT", -1, &s.commit, nullptr)) != SQLITE_OK) {
    s.cache.clear();
    return fail(rc, "cannot prepare statements");
  }
  sqlite3_db_config(s.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  return OpenResult::Ok;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

bool CopyFile(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = out >= 0;
  char buf[65536];
  while (ok) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else done += w;
    }
  }
  close(in);
  if (out >= 0) close(out);
  return ok;
}

// What can still be read of a damaged store, row by row: the table is walked up from its first
// row and down from its last until each walk meets the damage, and the rows in between are
// looked up one by one, so one bad page costs only the rows it held. `listed` is the number of
// keys in the key index, when that can be read (-1 when not).
struct Salvage {
  std::vector<std::pair<std::string, Value>> rows;
  long long listed = -1;
};

constexpr sqlite3_int64 kMostProbes = 20000;  // rows looked up one by one in a damaged stretch

Salvage SalvageRows(const std::string& damaged, const std::string& scratch) {
  Salvage out;
  auto removeScratch = [&] {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((scratch + suffix).c_str());
  };
  removeScratch();
  if (!CopyFile(damaged, scratch) || (Exists(damaged + "-wal") && !CopyFile(damaged + "-wal", scratch + "-wal"))) {
    removeScratch();
    return out;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(scratch.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    removeScratch();
    return out;
  }
  std::map<sqlite3_int64, std::pair<std::string, Value>> found;
  sqlite3_stmt* up = nullptr;
  sqlite3_stmt* down = nullptr;
  sqlite3_stmt* one = nullptr;
  // One walk: rows in the statement's order from `from` on; false when it stopped at damage.
  // `last` is the last row it read.
  auto walk = [&](sqlite3_stmt* st, sqlite3_int64 from, sqlite3_int64* last) {
    sqlite3_reset(st);
    sqlite3_bind_int64(st, 1, from);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      sqlite3_int64 id = sqlite3_column_int64(st, 0);
      *last = id;
      const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      std::string key(k ? k : "", static_cast<size_t>(sqlite3_column_bytes(st, 1)));
      Value v;
      if (k && ReadRowAt(st, 1, &v)) found[id] = {std::move(key), std::move(v)};
    }
    return rc == SQLITE_DONE;
  };
  sqlite3_int64 low = std::numeric_limits<sqlite3_int64>::min(), high = std::numeric_limits<sqlite3_int64>::max();
  const char* const kColumns = "SELECT rowid, key, type, value FROM prefs WHERE rowid ";
  const bool readable =
      sqlite3_prepare_v2(db, (std::string(kColumns) + "> ?1 ORDER BY rowid").c_str(), -1, &up, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, (std::string(kColumns) + "< ?1 ORDER BY rowid DESC").c_str(), -1, &down, nullptr) ==
          SQLITE_OK &&
      sqlite3_prepare_v2(db, (std::string(kColumns) + "= ?1").c_str(), -1, &one, nullptr) == SQLITE_OK;
  if (readable && !walk(up, low, &low) && !walk(down, high, &high)) {
    // A walk that read nothing leaves its end open: rows are numbered from 1.
    if (low == std::numeric_limits<sqlite3_int64>::min()) low = 0;
    if (high == std::numeric_limits<sqlite3_int64>::max() || high - low - 1 > kMostProbes) high = low + kMostProbes + 1;
    sqlite3_int64 probes = high > low ? high - low - 1 : 0;
    for (sqlite3_int64 id = low + 1; id < low + 1 + probes; ++id) {
      sqlite3_int64 ignored;
      walk(one, id, &ignored);
    }
  }
  sqlite3_finalize(up);
  sqlite3_finalize(down);
  sqlite3_finalize(one);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM (SELECT key FROM prefs INDEXED BY sqlite_autoindex_prefs_1)",
                         -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    out.listed = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  removeScratch();
  for (auto& [id, row] : found) out.rows.push_back(std::move(row));
  return out;
}

// Keeps the damaged file (and its journal files) for a bug report: rename() would replace an
// older damaged copy from the same second, so the name gets a counter when it is taken.
bool MoveAside(const std::string& path, std::string* movedTo, std::string* why) {
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm tm {};
  localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::string target = path + ".damaged-" + stamp;
  for (int n = 2; Exists(target) || Exists(target + "-wal") || Exists(target + "-shm"); ++n) {
    target = path + ".damaged-" + stamp + "-" + std::to_string(n);
  }
  // The journal files go too: a fresh store must not replay the old log into itself.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string from = path + suffix;
    if (!Exists(from)) continue;
    if (std::rename(from.c_str(), (target + suffix).c_str()) != 0) {
      *why = "cannot move " + from + " to " + target + suffix + ": " + std::strerror(errno);
      return false;
    }
  }
  *movedTo = target;
  return true;
}

// One error line per run of failures: a full disk would otherwise log at every cash change.
// `what` names the operation; the line is only put together when it is written.
// A disk at the edge of full fails and recovers with every checkpoint that frees a little room;
// after this many runs of failures the store stops saying so.
constexpr int kFailureRunsSaid = 5;

void Failing(Store& s, const std::string& what) {
  s.fileMatchesCache = false;
  if (s.writeFailing) return;
  s.writeFailing = true;
  if (++s.failureRuns > kFailureRunsSaid) return;
  Log::Error("preference store " + s.path + ": cannot " + what + ": " + sqlite3_errmsg(s.db) +
             "; playing on, and saving again as soon as it can" +
             (s.failureRuns == kFailureRunsSaid ? " (the last time this run says so)" : ""));
}

void Working(Store& s) {
  if (!s.writeFailing || !s.unsaved.empty() || s.clearOwed) return;
  s.writeFailing = false;
  s.fileMatchesCache = true;  // every key that failed was written again
  if (s.failureRuns <= kFailureRunsSaid)
    Log::Info("preference store " + s.path + ": saving works again; nothing written since was lost");
}

// Runs one write statement.
bool Step(Store& s, sqlite3_stmt* st) {
  const int rc = sqlite3_step(st);
  s.unflushed = true;
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  return rc == SQLITE_DONE;
}

int g_groupDepth = 0;

// Runs a prepared statement that returns no rows; the error, if any, stays readable in
// sqlite3_errmsg until the next call on the connection.
bool RunOnce(sqlite3_stmt* st) {
  const bool ok = sqlite3_step(st) == SQLITE_DONE;
  sqlite3_reset(st);
  return ok;
}

// A group's transaction begins with its first write, so that a group that changes nothing
// costs nothing.
void BeginGroupWrite(Store& s) {
  if (g_groupDepth == 0 || s.groupBegun) return;
  s.groupBegun = true;
  if (!RunOnce(s.begin)) {
    s.groupFailed = true;
    Failing(s, "begin a group");
  }
}

// The checkpoint syncs the log, copies it into the main file, syncs that and empties the log.
void Flush(Store& s) {
  s.flushWanted = false;
  int rc = sqlite3_wal_checkpoint_v2(s.db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  s.lastFlush = Clock::now();  // after it: a sync can take long on a busy disk
  // A checkpoint that fails loses nothing (the log keeps every commit) and is tried again at
  // the next Save; said once when it starts failing and once when it works again.
  if (rc == SQLITE_OK) {
    s.unflushed = false;
    if (s.flushFailing && s.flushFailureRuns <= kFailureRunsSaid)
      Log::Info("preference store " + s.path + ": flushing works again");
    s.flushFailing = false;
  } else if (!s.flushFailing) {
    s.flushFailing = true;
    if (++s.flushFailureRuns <= kFailureRunsSaid)
      Log::Error("preference store " + s.path + ": cannot flush: " + sqlite3_errmsg(s.db) + "; trying again later");
  }
}

// Pays a Save that was put off, once its time has come; never inside a group, whose open
// transaction a checkpoint cannot pass.
void FlushIfOwed(Store& s) {
  if (s.flushWanted && g_groupDepth == 0 && Clock::now() - s.lastFlush >= kFlushInterval) Flush(s);
}

void BindKey(sqlite3_stmt* st, const std::string& key) {
  sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
}

// Writes the cache's value of `key` to the file, or deletes the key there when the cache has none.
bool Store1(Store& s, const std::string& key) {
  auto it = s.cache.find(key);
  if (it == s.cache.end()) {
    BindKey(s.remove, key);
    return Step(s, s.remove);
  }
  const Value& v = it->second;
  BindKey(s.upsert, key);
  sqlite3_bind_int(s.upsert, 2, v.type);
  switch (v.type) {
    case Type::Int: sqlite3_bind_int(s.upsert, 3, v.i); break;
    case Type::Float: sqlite3_bind_double(s.upsert, 3, v.f); break;
    case Type::String: sqlite3_bind_text(s.upsert, 3, v.s.data(), static_cast<int>(v.s.size()), SQLITE_STATIC); break;
  }
  return Step(s, s.upsert);
}

// Inside an open transaction: what failed before, written again.
bool StoreUnsaved(Store& s) {
  if (s.clearOwed && !Step(s, s.removeAll)) return false;
  for (const std::string& key : s.unsaved)
    if (!Store1(s, key)) return false;
  return true;
}

// Outside a group: everything still owed, in one transaction.
void WriteOwed(Store& s) {
  if (RunOnce(s.begin) && StoreUnsaved(s) && RunOnce(s.commit)) {
    s.unsaved.clear();
    s.clearOwed = false;
    Working(s);
    return;
  }
  Failing(s, "write");
  if (!sqlite3_get_autocommit(s.db)) sqlite3_exec(s.db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Outside a group: `key` (nullptr: every key, after DeleteAll) changed in the cache; it reaches
// the file now, together with everything still owed, in one transaction.
void Commit(Store& s, const std::string* key) {
  if (s.unsaved.empty() && !s.clearOwed) {
    const bool ok = key ? Store1(s, *key) : Step(s, s.removeAll);
    if (ok) return;
    if (key) s.unsaved.insert(*key);
    else s.clearOwed = true;
    Failing(s, key ? "write key \"" + *key + "\"" : std::string("delete all keys"));
    return;
  }
  if (key) {
    s.unsaved.insert(*key);
  } else {
    s.unsaved.clear();
    s.clearOwed = true;
  }
  WriteOwed(s);
}

// In a group the key's fate is known at the group's end.
void Changed(Store& s, const std::string* key) {
  if (g_groupDepth == 0) {
    Commit(s, key);
    return;
  }
  BeginGroupWrite(s);
  if (key) {
    s.groupKeys.push_back(*key);
  } else {
    s.groupKeys.clear();
    s.groupCleared = true;
  }
  if (s.groupFailed) return;  // the group is lost already: rolled back and written again later
  const bool ok = key ? Store1(s, *key) : Step(s, s.removeAll);
  if (!ok) {
    s.groupFailed = true;
    Failing(s, key ? "write key \"" + *key + "\"" : std::string("delete all keys"));
  }
}

void Write(const std::string& key, Value v) {
  Store& s = S();
  auto it = s.cache.find(key);
  if (it != s.cache.end() && SameValue(it->second, v) && (!s.db || s.fileMatchesCache)) return;
  if (it != s.cache.end())
    it->second = std::move(v);
  else
    s.cache.emplace(key, std::move(v));
  if (s.db) {
    Changed(s, &key);
    FlushIfOwed(s);
  }
}

std::string Printable(int32_t v) { return std::to_string(v); }
std::string Printable(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

const Value* Find(const std::string& key, Type want) {
  Store& s = S();
  auto it = s.cache.find(key);
  if (it == s.cache.end()) return nullptr;
  if (it->second.type != want) {
    if (s.typeWarned.insert(key).second) {
      Log::Warning("preference key \"" + key + "\" holds " + TypeName(it->second.type) + " but was read as " +
                   TypeName(want) + "; using the default");
    }
    return nullptr;
  }
  return &it->second;
}

}  // namespace

std::string Prefs::StorePath(const std::string& dataDir) { return Join(dataDir, "prefs.sqlite"); }

bool Prefs::Open(const std::string& dataDir, std::string* error) {
  Close();
  std::string why;
  auto fail = [&](const std::string& text) {
    if (error) *error = text;
    Store& s = S();
    s.CloseDb();
    s.Unlock();
    s.cache.clear();
    return false;
  };
  if (dataDir.empty()) return fail("no data folder given");
  if (!EnsureFolder(dataDir, &why)) return fail(why);
  // A folder that cannot be written would lose everything the game is about to earn.
  if (access(dataDir.c_str(), W_OK) != 0) {
    const int e = errno;
    return fail("data folder " + dataDir + (e == EROFS || e == EACCES ? " is read-only: " : " cannot be written: ") +
                std::strerror(e));
  }
  Store& s = S();
  if (!LockFolder(dataDir, &s.lockFd, &why)) return fail(why);
  s.dir = dataDir;
  s.path = StorePath(dataDir);

  OpenResult r = OpenDb(s, &why);
  Salvage salvage;
  std::string damagedLine;
  if (r == OpenResult::Damaged || r == OpenResult::Foreign) {
    std::string movedTo, moveWhy;
    if (!MoveAside(s.path, &movedTo, &moveWhy)) {
      return fail("preference store " + s.path + " is damaged (" + why + ") and could not be moved aside: " + moveWhy);
    }
    if (r == OpenResult::Foreign) {
      damagedLine = "preference store " + s.path + " is damaged (" + why + "); moved it aside to " + movedTo +
                    " and started a fresh store";
    } else {
      // The rows are read from a copy: opening a file can change it, and the file moved aside is
      // kept exactly as it was found.
      salvage = SalvageRows(movedTo, s.path + ".salvage");
      const size_t kept = salvage.rows.size();
      damagedLine = "preference store " + s.path + " is damaged (" + why + "); kept " + std::to_string(kept) +
                    (salvage.listed >= 0 ? " of " + std::to_string(std::max<long long>(salvage.listed, kept)) +
                                               " rows (" +
                                               std::to_string(std::max<long long>(salvage.listed, kept) - kept) +
                                               " lost)"
                                         : " rows (how many were lost cannot be read)") +
                    ", and moved it aside to " + movedTo;
    }
    r = OpenDb(s, &why);
  }
  if (r != OpenResult::Ok) return fail("cannot open preference store " + s.path + ": " + why);
  s.writeFailing = false;
  s.fileMatchesCache = true;
  // The log may hold what a killed process wrote; nothing has synced it yet.
  s.unflushed = true;
  s.typeWarned.clear();
  if (!damagedLine.empty()) Log::Warning(damagedLine);
  if (!salvage.rows.empty()) {
    for (auto& [key, v] : salvage.rows) {
      s.unsaved.insert(key);
      s.cache[key] = std::move(v);
    }
    WriteOwed(s);
  }
  return true;
}

void Prefs::Close() {
  Store& s = S();
  // A Save that was put off is paid here, so closing always leaves everything on disk.
  if (s.db && g_groupDepth == 0 && (!s.unsaved.empty() || s.clearOwed)) WriteOwed(s);
  if (s.db && (!s.unsaved.empty() || s.clearOwed))
    Log::Error("preference store " + s.path + ": closed with " + std::to_string(s.unsaved.size()) +
               " keys it could not save");
  if (s.db && s.unflushed && !s.groupBegun) Flush(s);
  s.CloseDb();
  s.Unlock();  // after the database, so a waiting process never sees a half-closed file
  s.cache.clear();
  s.typeWarned.clear();
  s.dir.clear();
  s.path.clear();
}

bool Prefs::IsOpen() { return S().db != nullptr; }

void Prefs::SetInt(const std::string& key, int32_t value) {
  Value v;
  v.type = Type::Int;
  v.i = value;
  Write(key, std::move(v));
}

int32_t Prefs::GetInt(const std::string& key, int32_t def) {
  const Value* v = Find(key, Type::Int);
  return v ? v->i : def;
}

void Prefs::SetFloat(const std::string& key, float value) {
  Value v;
  v.type = Type::Float;
  v.f = value;
  Write(key, std::move(v));
}

float Prefs::GetFloat(const std::string& key, float def) {
  const Value* v = Find(key, Type::Float);
  return v ? v->f : def;
}

void Prefs::SetString(const std::string& key, const std::string& value) {
  Value v;
  v.type = Type::String;
  v.s = value;
  Write(key, std::move(v));
}

std::string Prefs::GetString(const std::string& key, std::string def) {
  const Value* v = Find(key, Type::String);
  return v ? v->s : def;
}

namespace {
// One line per key and run: a value read every frame must not fill the log.
template <class T>
T Clamped(const std::string& key, T value, T use) {
  if (S().typeWarned.insert(key).second)
    Log::Warning("preference key \"" + key + "\" holds " + Printable(value) + ", which it cannot mean; using " +
                 Printable(use));
  return use;
}
}  // namespace

int32_t Prefs::GetInt(const std::string& key, int32_t def, int32_t lo, int32_t hi) {
  const Value* v = Find(key, Type::Int);
  if (!v) return def;
  if (v->i < lo) return Clamped(key, v->i, lo);
  if (v->i > hi) return Clamped(key, v->i, hi);
  return v->i;
}

float Prefs::GetFloat(const std::string& key, float def, float lo, float hi) {
  const Value* v = Find(key, Type::Float);
  if (!v) return def;
  if (std::isnan(v->f)) return Clamped(key, v->f, def);
  if (v->f < lo) return Clamped(key, v->f, lo);
  if (v->f > hi) return Clamped(key, v->f, hi);
  return v->f;
}

bool Prefs::HasKey(const std::string& key) { return S().cache.count(key) != 0; }

void Prefs::DeleteKey(const std::string& key) {
  Store& s = S();
  s.cache.erase(key);
  if (s.db) {
    Changed(s, &key);
    FlushIfOwed(s);
  }
}

void Prefs::DeleteAll() {
  Store& s = S();
  s.cache.clear();
  if (s.db) {
    Changed(s, nullptr);
    FlushIfOwed(s);
  }
}

void Prefs::BeginGroup() { ++g_groupDepth; }

void Prefs::EndGroup() {
  Store& s = S();
  if (g_groupDepth <= 0) return;
  if (--g_groupDepth > 0 || !s.db || !s.groupBegun) return;
  s.groupBegun = false;
  // What failed earlier goes in with this group, so that the file moves from one whole state to
  // the next; a group with a failed statement is rolled back, never half committed.
  bool ok = !s.groupFailed && StoreUnsaved(s) && (sqlite3_get_autocommit(s.db) || RunOnce(s.commit));
  if (!ok) {
    Failing(s, "commit a group");
    // A commit that failed may leave its transaction open; the writes it held are not on disk
    // either way, and the next group must begin afresh.
    if (!sqlite3_get_autocommit(s.db)) sqlite3_exec(s.db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (s.groupCleared) {
      s.unsaved.clear();
      s.clearOwed = true;
    }
    s.unsaved.insert(s.groupKeys.begin(), s.groupKeys.end());
  } else {
    s.unsaved.clear();
    s.clearOwed = false;
  }
  s.groupKeys.clear();
  s.groupCleared = s.groupFailed = false;
  if (ok) Working(s);
  FlushIfOwed(s);
}

void Prefs::Save() {
  Store& s = S();
  if (s.db && g_groupDepth == 0 && (!s.unsaved.empty() || s.clearOwed)) WriteOwed(s);
  if (!s.db || !s.unflushed) return;
  // Stacks save every few seconds each and purchases save too, while every write is already
  // committed to the log for a crash; a sync per call only adds power-cut safety, so once a
  // second is plenty.
  if (g_groupDepth > 0 || (s.lastFlush != Clock::time_point{} && Clock::now() - s.lastFlush < kFlushInterval)) {
    s.flushWanted = true;
    return;
  }
  Flush(s);
}

std::vector<Prefs::Entry> Prefs::All() {
  std::vector<Entry> out;
  out.reserve(S().cache.size());
  for (const auto& [key, v] : S().cache) {
    Entry e;
    e.key = key;
    e.type = v.type;
    e.i = v.i;
    e.f = v.f;
    e.s = v.s;
    out.push_back(std::move(e));
  }
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  return out;
}
