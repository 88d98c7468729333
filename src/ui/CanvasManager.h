/*
 * Gives the level one access point to its windows. The typed getters find a window by its UIState
 * index and fetch the wanted component from its object, and the forwarding methods work through
 * them. currentState starts as Main and is moved to Game or Upgrade by SetWindowState. A getter
 * can return null, so its result has to be tested before use.
 */
#pragma once
// The level's interface: six windows in UIState order, the black cover of the level start, the
// joystick reference, and the cash display path (every change of the balance is shown and
// saved from here).
#include <vector>

#include "core/Singleton.h"
#include "platform/Sequence.h"
#include "ui/UIState.h"
#include "ui/WindowState.h"

class Image;
class FloatingJoystick;

class CanvasManager : public Singleton<CanvasManager> {
 public:
  static constexpr const char* kTypeName = "CanvasManager";

  Ref<FloatingJoystick> joystick;
  std::vector<Ref<WindowState>> stateWindows;
  Ref<Image> black;
  UIState currentState = UIState::Main;

  WindowStateMain* stateMain() const { return Window<WindowStateMain>(UIState::Main); }
  WindowStateGame* stateGame() const { return Window<WindowStateGame>(UIState::Game); }
  WindowStateUpgrade* stateUpgrade() const { return Window<WindowStateUpgrade>(UIState::Upgrade); }
  WindowStateAD* stateAD() const { return Window<WindowStateAD>(UIState::AD); }
  WindowStateMap* stateMap() const { return Window<WindowStateMap>(UIState::Map); }
  WindowStateCheats* stateCheats() const { return Window<WindowStateCheats>(UIState::Cheats); }

  void Initialize();
  void Fade();
  void SetWindowState(UIState state);
  // The number is cast without a range check; SetWindowState acts on 1 (Game) and 2 (Upgrade), and
  // a value such as 4 changes nothing.
  void ChangeStateHelper(int n) { SetWindowState(static_cast<UIState>(n)); }
  static void DeclareOperations(OperationTable<CanvasManager>& ops) {
    ops.Add("ChangeStateHelper", &CanvasManager::ChangeStateHelper);
  }
  UIState GetState() const { return currentState; }
  void State(UIState st, bool open);
  void ChangeUpgradeState(bool st);
  void CashRefresh(int n);
  void FillFiller(int add);
  void RevealMapButton();
  void RevealMap();
  Sequence WaitState(UIState st);
  bool CoverShown() const;

  void Read(FieldReader& r) override;

 private:
  template <class T>
  T* Window(UIState s) const {
    size_t i = static_cast<size_t>(s);
    // Null stands for an index past the list's end or an empty slot; with four windows listed, Map
    // (index 4) gives null.
    if (i >= stateWindows.size() || !stateWindows[i]) return nullptr;
    return stateWindows[i]->GetObject().GetComponent<T>();
  }
  void SetSortingOrder(int order);
};
