#pragma once
// The two things the game asks of the web: a GET with a time-out (the ad service's
// connectivity check) and opening a page in the system browser (rate-us, privacy policy).
//
// Only http and https addresses with a host and no user name or password are accepted, by
// both: a page address is a setting, and a file:, javascript: or custom-scheme address in it
// must not turn into reading local files or starting another program.
#include <cstddef>
#include <functional>
#include <string>

class Web {
 public:
  struct Response {
    bool ok = false;   // the request completed with a 2xx status
    long status = 0;   // the last HTTP status received, 0 when none came
    std::string body;  // the body, even for a non-2xx status
    std::string error; // why ok is false; empty when ok
  };

  // Follows up to kMaxRedirects redirects, to http and https only. Bodies over kMaxBody bytes
  // are cut off and fail: a connectivity check never needs more. Blocks; safe to call from a
  // worker thread.
  static Response Get(const std::string& url, double timeoutSeconds);

  // Opens the page through SDL (no shell is involved) or through the opener set for tests.
  // Returns false, with a warning line, for a refused address or when no browser could start.
  static bool OpenPage(const std::string& url);

  // Tests see the address that would be opened instead of a browser starting; nullptr restores
  // the system browser.
  static void SetOpener(std::function<void(const std::string&)> opener);

  // The address in the form that will be used when it is acceptable, else "" and *why says why.
  static std::string CheckUrl(const std::string& url, std::string* why);

  static constexpr size_t kMaxBody = 1 << 20;
  static constexpr long kMaxRedirects = 5;
};
