#include "platform/Analytics.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Log.h"

namespace {

struct Sink {
  int fd = -1;
  std::string path;
  bool writeFailing = false;
  std::function<double()> clock;
  std::vector<nlohmann::json> recent;
  std::vector<nlohmann::json> records;
  ~Sink() {
    if (fd >= 0) close(fd);
  }
};

Sink& S() {
  static Sink sink;
  return sink;
}

// O_APPEND makes each line one atomic append, even if some other tool appends to the same
// file; a short write (full disk) is finished in a loop.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void Write(Sink& s, const std::string& text) {
  if (WriteAll(s.fd, text)) {
    s.writeFailing = false;
  } else if (!s.writeFailing) {
    s.writeFailing = true;
    Log::Error("analytics log " + s.path + ": cannot write: " + std::strerror(errno));
  }
}

void Keep(std::vector<nlohmann::json>& list, nlohmann::json line) {
  if (list.size() >= AnalyticsSink::kMaxRecent) list.erase(list.begin());
  list.push_back(std::move(line));
}

}  // namespace

std::string AnalyticsSink::LogPath(const std::string& dataDir) {
  if (!dataDir.empty() && dataDir.back() == '/') return dataDir + "analytics.jsonl";
  return dataDir + "/analytics.jsonl";
}

bool AnalyticsSink::Open(const std::string& dataDir, std::string* err) {
  Close();
  if (dataDir.empty()) {
    if (err) *err = "no data folder given";
    return false;
  }
  Sink& s = S();
  const std::string path = LogPath(dataDir);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (err) *err = "cannot open analytics log " + path + ": " + std::strerror(errno);
    return false;
  }
  s.fd = fd;
  s.path = path;
  s.writeFailing = false;
  return true;
}

void AnalyticsSink::Close() {
  Sink& s = S();
  if (s.fd < 0) return;
  Flush();
  close(s.fd);
  s.fd = -1;
  s.path.clear();
}

bool AnalyticsSink::IsOpen() { return S().fd >= 0; }

namespace {

nlohmann::json Line(const std::string& name, const nlohmann::json& params) {
  Sink& s = S();
  nlohmann::json line = nlohmann::json::object();
  line["t"] = s.clock ? s.clock() : 0.0;
  line["event"] = name;
  line["params"] = params.is_null() ? nlohmann::json::object() : params;
  if (s.fd >= 0) {
    // Written in a fixed field order for people reading the file; a name or value that is not
    // valid UTF-8 is replaced rather than dropping the line.
    using nlohmann::json;
    std::string text = "{\"t\":" + line["t"].dump() +
                       ",\"event\":" + line["event"].dump(-1, ' ', false, json::error_handler_t::replace) +
                       ",\"params\":" + line["params"].dump(-1, ' ', false, json::error_handler_t::replace) +
                       "}\n";
    Write(s, text);
  }
  return line;
}

}  // namespace

void AnalyticsSink::Event(const std::string& name, const nlohmann::json& params) { Keep(S().recent, Line(name, params)); }

void AnalyticsSink::Record(const std::string& name, const nlohmann::json& params) {
  Keep(S().records, Line(name, params));
}

void AnalyticsSink::Flush() {
  Sink& s = S();
  if (s.fd < 0) return;
  if (fsync(s.fd) != 0) Log::Error("analytics log " + s.path + ": cannot flush: " + std::strerror(errno));
}

void AnalyticsSink::SetClock(std::function<double()> clock) { S().clock = std::move(clock); }

const std::vector<nlohmann::json>& AnalyticsSink::Recent() { return S().recent; }

const std::vector<nlohmann::json>& AnalyticsSink::RecentRecords() { return S().records; }

void AnalyticsSink::ClearRecent() {
  S().recent.clear();
  S().records.clear();
}
