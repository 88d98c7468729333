/*
 * Both the blocking GET and the page opener put an address through the same check first: curl's
 * URL parser takes it apart, and the form that curl writes back is what gets used, not the
 * caller's text. An empty result means refusal, with the reason handed out beside it, which the
 * callers turn into an error text or a log line. The opener hook is process-wide state: SetOpener
 * writes it, and OpenPage tries it before SDL.
 */
#include "platform/Web.h"

#include <SDL2/SDL_error.h>
#include <SDL2/SDL_misc.h>
#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/Log.h"

namespace {

std::function<void(const std::string&)>& Opener() {
  static std::function<void(const std::string&)> opener;
  return opener;
}

// A function-local static runs its initialiser once, even when several threads arrive together, so
// curl's global set-up is done by the first CheckUrl and later calls skip it.
void InitCurl() {
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
}

// Log lines show refused addresses, which come from outside: no control characters, bounded.
std::string Printable(const std::string& text) {
  std::string out = text.substr(0, 200);
  for (char& c : out) {
    // Without the cast, bytes from 0x80 up could be negative where char is signed, and UTF-8
    // letters would turn into question marks.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  if (text.size() > out.size()) out += "...";
  return out;
}

// curl_url_get hands out strings the caller must release with curl_free; this frees them on each
// return path, and a part that was never filled stays null, which curl_free accepts.
struct UrlPart {
  char* text = nullptr;
  ~UrlPart() { curl_free(text); }
};

struct Body {
  std::string text;
  bool tooLarge = false;
};

size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const size_t n = size * count;
  // Tested before appending, so the text never exceeds the limit; a body of exactly kMaxBody bytes
  // still passes. The flag lets Get tell this stop from other write errors.
  if (body->text.size() + n > Web::kMaxBody) {
    body->tooLarge = true;
    return 0;  // makes curl stop with a write error
  }
  body->text.append(data, n);
  return n;
}

}  // namespace

// Writes *why only on refusal, so why must point to a string and an accepted address leaves it
// unchanged.
std::string Web::CheckUrl(const std::string& url, std::string* why) {
  InitCurl();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u) {
    *why = "out of memory";
    return "";
  }
  // No scheme guessing: "example.com" is refused, not taken as http.
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    *why = "not a valid web address";
    return "";
  }
  UrlPart scheme, host, user, password, full;
  // The return code can be ignored: on failure the text stays null, becomes an empty scheme and is
  // refused below.
  curl_url_get(u.get(), CURLUPART_SCHEME, &scheme.text, 0);
  std::string s = scheme.text ? scheme.text : "";
  if (s != "http" && s != "https") {
    *why = "only http and https addresses are allowed";
    return "";
  }
  if (curl_url_get(u.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK || !host.text || !*host.text) {
    *why = "the address has no host";
    return "";
  }
  // "https://shop.example@elsewhere.example" reads as one site and goes to another, and a
  // password in a setting is a password in the clear.
  if (curl_url_get(u.get(), CURLUPART_USER, &user.text, 0) == CURLUE_OK ||
      curl_url_get(u.get(), CURLUPART_PASSWORD, &password.text, 0) == CURLUE_OK) {
    *why = "addresses with a user name or password are not allowed";
    return "";
  }
  if (curl_url_get(u.get(), CURLUPART_URL, &full.text, 0) != CURLUE_OK || !full.text) {
    *why = "not a valid web address";
    return "";
  }
  return full.text;
}

Web::Response Web::Get(const std::string& url, double timeoutSeconds) {
  Response r;
  std::string why;
  const std::string checked = CheckUrl(url, &why);
  if (checked.empty()) {
    r.error = "refused \"" + Printable(url) + "\": " + why;
    return r;
  }
  // Written as a negated comparison so that NaN is refused too; infinity needs the second test.
  if (!(timeoutSeconds > 0.0) || !std::isfinite(timeoutSeconds)) {
    r.error = "the time-out must be a positive number of seconds";
    return r;
  }
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) {
    r.error = "cannot start a web request";
    return r;
  }
  // curl reads a time-out of 0 as no limit, so 0.0004 s, which would truncate to 0 ms, is raised
  // to 1 ms. The upper bound of one day, 86,400,000 ms, fits a 32-bit long.
  const long timeoutMs = static_cast<long>(std::clamp(timeoutSeconds * 1000.0, 1.0, 24.0 * 3600.0 * 1000.0));
  Body body;
  char errorText[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, checked.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // no SIGALRM games inside a game process
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Plankshop");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  const CURLcode rc = curl_easy_perform(c);
  // Status and body are taken before rc is examined, so a failed transfer still reports whatever
  // arrived.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  r.body = std::move(body.text);
  if (rc != CURLE_OK) {
    if (body.tooLarge) {
      r.error = "the response is larger than " + std::to_string(kMaxBody) + " bytes";
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
      r.error = "timed out after " + std::to_string(timeoutMs) + " ms";
    } else {
      r.error = errorText[0] ? errorText : curl_easy_strerror(rc);
    }
    return r;
  }
  // curl counts a delivered 404 page as a successful transfer, so the status has to be judged
  // separately.
  if (r.status < 200 || r.status > 299) {
    r.error = "HTTP status " + std::to_string(r.status);
    return r;
  }
  r.ok = true;
  return r;
}

bool Web::OpenPage(const std::string& url) {
  std::string why;
  const std::string checked = CheckUrl(url, &why);
  if (checked.empty()) {
    Log::Warning("refusing to open page \"" + Printable(url) + "\": " + why);
    return false;
  }
  if (Opener()) {
    Opener()(checked);
    return true;
  }
  // SDL hands the address to the desktop's opener as one argument of an exec, not a shell line.
  if (SDL_OpenURL(checked.c_str()) != 0) {
    Log::Warning("cannot open page " + checked + ": " + SDL_GetError());
    return false;
  }
  return true;
}

void Web::SetOpener(std::function<void(const std::string&)> opener) { Opener() = std::move(opener); }
