#pragma once
// The install-attribution and social platforms of the desktop: local recorders. What they are
// told goes to the analytics log as records; their keys are never written anywhere.
#include <functional>
#include <optional>
#include <string>

namespace Attribution {
// Starts the platform; the conversion data (the install's media source) arrives with a later
// TakeConversion().
void Init(const std::string& devKey, const std::string& appId, bool debug);
bool Initialized();
// What this machine reports as the install's source (a setting of the local ad network); empty:
// none, an organic install.
void SetInstallSource(const std::string& source);
// The conversion data once, after Init: the raw media source, or nullopt for an organic install.
bool TakeConversion(std::optional<std::string>* mediaSource);
void ReportAdRevenue(double amount, const std::string& currency, const std::string& adType);
void Reset();
}  // namespace Attribution

namespace Social {
bool IsInitialized();
// Initialises the platform; `done` runs when that is over (at once on this machine).
void Init(const std::function<void()>& done);
void ActivateApp();
void Reset();
}  // namespace Social
