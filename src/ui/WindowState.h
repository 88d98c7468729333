#pragma once
// The six windows of the canvas. Each window object carries one of these components.
#include <string>
#include <vector>

#include "platform/Binding.h"
#include "platform/Object.h"
#include "platform/Tween.h"

class Text;
class Button;
class ProgressBar;
class UIUpdate;
class UpgradeSystem;
class MapButton;

class WindowState : public Component {
 public:
  static constexpr const char* kTypeName = "WindowState";  // any window type
  virtual void Initialize() {}
};

class WindowStateMain : public ComponentOf<WindowStateMain, WindowState> {
 public:
  static constexpr const char* kTypeName = "WindowStateMain";

  Ref<Text> cashVisual;
  Ref<Button> buttonMap;
  Ref<Object> rateUs;
  Ref<Button> rateUsButtonYes;
  Ref<Button> rateUsButtonNo;
  TweenSequence cashSequence;
  TweenSequence mapSequence;
  Ref<Object> arrowMapTutorial;
  // The web pages the window opens; settings of the level data.
  std::string rateUsUrl = "https://plankshop.example/rate";
  std::string privacyUrl = "https://plankshop.example/privacy";

  void Initialize() override;
  void CashRefresh(int n);
  void RevealMapButton();
  void RevealMap();
  void RateApp();
  void RevealRateUs();
  void OpenPrivacy();
  void Save();
  void Load();

  void Read(FieldReader& r) override;
  static void DeclareOperations(OperationTable<WindowStateMain>& ops) {
    ops.Add("RateApp", &WindowStateMain::RateApp);
    ops.Add("RevealRateUs", &WindowStateMain::RevealRateUs);
    ops.Add("OpenPrivacy", &WindowStateMain::OpenPrivacy);
  }

 private:
  // The balance last shown, and the punch the cash panel gives when it grows.
  int shownCash_ = -1;
  TweenHandle cashPunch_;
};

class WindowStateGame : public ComponentOf<WindowStateGame, WindowState> {
 public:
  static constexpr const char* kTypeName = "WindowStateGame";
  Ref<ProgressBar> progressBar;
  Ref<Object> boostersLayot;
  void ChangeBar(int n);
  void OnStart() override;
  void Read(FieldReader& r) override;
};

class WindowStateUpgrade : public ComponentOf<WindowStateUpgrade, WindowState> {
 public:
  static constexpr const char* kTypeName = "WindowStateUpgrade";
  Ref<UpgradeSystem> system;
  // The entries of both pages; every entry inside the window when the data lists none.
  std::vector<Ref<UIUpdate>> updateButtons;
  void Initialize() override;
  void CheckGrey();
  // Shows the player page (true) or the staff page (false).
  void ShowPage(bool forPlayer);
  void Read(FieldReader& r) override;
};

class WindowStateAD : public ComponentOf<WindowStateAD, WindowState> {
 public:
  static constexpr const char* kTypeName = "WindowStateAD";
};

class WindowStateMap : public ComponentOf<WindowStateMap, WindowState> {
 public:
  static constexpr const char* kTypeName = "WindowStateMap";
  // The wall-clock time of the last moment played, in seconds since 1970 (a decimal string: it
  // outlives a 32-bit number).
  static constexpr const char* kClockKey = "IncomeClock";

  Ref<Object> map;  // the map panel, hidden at level start
  bool toggled = false;
  Ref<Button> exit;
  std::vector<Ref<MapButton>> levelsButtons;
  Ref<Object> arrow;
  bool go = false;
  // The short note shown at start when the locations earned while the game was closed.
  Ref<Object> awayPanel;
  Ref<Text> awayText;
  Ref<Button> awayOk;
  int awayEarned = 0;  // what this start credited

  // Shows the map if it is hidden, hides it if it is shown.
  void ToggleMap();
  // Credits every opened location for the time since the stored clock, then stores the clock.
  void CreditAway(long long now);
  void Initialize() override;
  void Read(FieldReader& r) override;
  void OnFrame() override;
  void OnDestroy() override;

 private:
  long long clockWritten_ = 0;
  void StoreClock(long long now);
};

class WindowStateCheats : public ComponentOf<WindowStateCheats, WindowState> {
 public:
  static constexpr const char* kTypeName = "WindowStateCheats";
  Ref<Button> addMoney;
  int ammountCheat = 1000;
  void Initialize() override;
  void AddCash();
  void Read(FieldReader& r) override;
};

class ADState : public ComponentOf<ADState, WindowState> {
 public:
  static constexpr const char* kTypeName = "ADState";
};
