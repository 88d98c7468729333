#include "platform/Web.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

#include "platform/Log.h"

namespace {

// A tiny HTTP server on 127.0.0.1, for the paths that need a real answer. It serves one
// connection at a time from a fixed table and stops by itself after 30 seconds at most.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::map<std::string, std::string> routes) : routes_(std::move(routes)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
  }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  bool Running() const { return port_ != 0; }

 private:
  bool Wait(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 50) == 1;
  }
  void Serve() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stop_ && std::chrono::steady_clock::now() < end) {
      if (!Wait(listener_)) continue;
      int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      Answer(fd, end);
      close(fd);
    }
  }
  void Answer(int fd, std::chrono::steady_clock::time_point end) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos && !stop_ && std::chrono::steady_clock::now() < end) {
      if (!Wait(fd)) continue;
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      request.append(buf, static_cast<size_t>(n));
    }
    const size_t start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    auto it = routes_.find(path);
    if (it == routes_.end()) {
      Send(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
    } else if (it->second == "HANG") {
      // Never answers; waits for the client to give up.
      while (!stop_ && std::chrono::steady_clock::now() < end) {
        if (Wait(fd) && recv(fd, buf, sizeof buf, 0) <= 0) return;
      }
    } else {
      Send(fd, it->second);
    }
  }
  static void Send(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  std::map<std::string, std::string> routes_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string Ok(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}
std::string Redirect(const std::string& to) {
  return "HTTP/1.1 302 Found\r\nLocation: " + to + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

class WebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Web::SetOpener([this](const std::string& url) { opened.push_back(url); });
    Log::SetSink([this](LogLevel level, const std::string& line) {
      if (level == LogLevel::Warning) warnings.push_back(line);
    });
    Log::SetQuiet(true);
  }
  void TearDown() override {
    Web::SetOpener(nullptr);
    Log::SetSink(nullptr);
    Log::SetQuiet(false);
  }
  std::vector<std::string> opened;
  std::vector<std::string> warnings;
};

struct Refused {
  std::string url;
  std::string reason;
};

const Refused kRefused[] = {
    {"file:///etc/passwd", "only http and https"},
    {"FILE:///etc/passwd", "only http and https"},
    {"ftp://example.com/file", "only http and https"},
    {"javascript:alert(1)", ""},
    {"data:text/html,<b>hi</b>", ""},
    {"plankshop://cheat", ""},
    {"example.com/privacy", "not a valid web address"},
    {"", "not a valid web address"},
    {"http://", ""},
    {"https://user:secret@example.com/", "user name or password"},
    {"https://example.com@evil.example/", "user name or password"},
    {"https://exa mple.com/", "not a valid web address"},
    {"https://example.com/\nX-Injected: 1", "not a valid web address"},
};

TEST_F(WebTest, OnlyHttpAndHttpsPagesAreOpened) {
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.url);
    warnings.clear();
    EXPECT_FALSE(Web::OpenPage(c.url));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("refusing to open page"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(c.reason), std::string::npos) << warnings[0];
    EXPECT_EQ(warnings[0].find('\n'), std::string::npos) << "the log line must stay one line";
  }
  EXPECT_TRUE(opened.empty());
}

TEST_F(WebTest, AcceptedPagesGoToTheOpenerInTheirCheckedForm) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://example.com/privacy", "https://example.com/privacy"},
      {"HTTPS://Example.COM", "https://Example.COM/"},
      {"http://127.0.0.1:8080/rate?from=game#top", "http://127.0.0.1:8080/rate?from=game#top"},
  };
  for (const auto& [given, expected] : cases) {
    opened.clear();
    EXPECT_TRUE(Web::OpenPage(given)) << given;
    EXPECT_EQ(opened, std::vector<std::string>{expected}) << given;
  }
  EXPECT_TRUE(warnings.empty());
}

TEST_F(WebTest, GetRefusesAddressesOtherThanHttpAndHttps) {
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.url);
    const Web::Response r = Web::Get(c.url, 1.0);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.body.empty());
    EXPECT_NE(r.error.find("refused"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
  }
}

TEST_F(WebTest, GetRefusesTimeOutsThatAreNotPositive) {
  for (double t : {0.0, -1.0, std::nan(""), double(INFINITY)}) {
    const Web::Response r = Web::Get("http://127.0.0.1:9/", t);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("time-out"), std::string::npos) << t << ": " << r.error;
  }
}

TEST_F(WebTest, GetAgainstALoopbackServer) {
  LoopbackServer server({
      {"/ok", Ok("pong")},
      {"/to-ok", Redirect("/ok")},
      {"/to-file", Redirect("file:///etc/passwd")},
      {"/big", Ok(std::string(Web::kMaxBody + 1, 'b'))},
      {"/hang", "HANG"},
  });
  ASSERT_TRUE(server.Running());
  setenv("no_proxy", "127.0.0.1", 1);  // a proxy from the environment must not see loopback traffic

  Web::Response r = Web::Get(server.Url("/ok"), 5.0);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "pong");
  EXPECT_TRUE(r.error.empty());

  r = Web::Get(server.Url("/to-ok"), 5.0);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.body, "pong");

  r = Web::Get(server.Url("/missing"), 5.0);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "not found");
  EXPECT_EQ(r.error, "HTTP status 404");

  // A redirect may not leave http and https.
  r = Web::Get(server.Url("/to-file"), 5.0);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body.find("root:"), std::string::npos);
  EXPECT_FALSE(r.error.empty());

  r = Web::Get(server.Url("/big"), 5.0);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("larger than"), std::string::npos) << r.error;

  // Without the time-out this would wait for the server to give up instead.
  r = Web::Get(server.Url("/hang"), 0.3);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("timed out"), std::string::npos) << r.error;
}

}  // namespace
