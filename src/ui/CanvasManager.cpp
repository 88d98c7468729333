/*
 * Switches the level's windows on and off and passes cash, progress and map requests on to them.
 * Initialize prepares the windows first, may then reveal the map button, and ends by entering the
 * Game state. SetWindowState acts only on Game and Upgrade; a request for Upgrade made before Game
 * was reached is repeated through WaitState on later frames.
 */
#include "ui/CanvasManager.h"

#include "characters/FloatingJoystick.h"
#include "core/GameManager.h"
#include "platform/Prefs.h"
#include "platform/Widgets.h"
#include "platform/World.h"
#include "progression/ProgressBar.h"

void CanvasManager::Read(FieldReader& r) {
  r.Get("joystick", joystick);
  r.Get("stateWindows", stateWindows);
  // The count matters because UIState values index this list directly; a level that leaves the
  // field out is not checked.
  if (r.Has("stateWindows") && stateWindows.size() != static_cast<size_t>(kUIStates))
    r.Fail("stateWindows", "needs the six windows in the order Main, Game, Upgrade, AD, Map, Cheats");
  r.Get("black", black);
}

void CanvasManager::Initialize() {
  for (auto& w : stateWindows)
    if (w) w->Initialize();
  // The points are saved when they are earned, the button only when their star lands: a run that
  // ended in between must not leave the map out of reach for good.
  WindowStateGame* game = stateGame();
  // RevealMapButton stores MapOpened through the main window, so the next start finds the key and
  // skips this.
  if (game && game->progressBar && game->progressBar->MapReached() && !Prefs::HasKey("MapOpened")) RevealMapButton();
  SetWindowState(UIState::Game);
}

void CanvasManager::Fade() {
  if (black) black->GetObject().SetActive(false);
}

bool CanvasManager::CoverShown() const { return black && black->GetObject().ActiveInHierarchy(); }

void CanvasManager::SetSortingOrder(int order) {
  if (Canvas* c = GetObject().GetComponent<Canvas>()) c->sortingOrder = order;
}

void CanvasManager::State(UIState st, bool open) {
  size_t i = static_cast<size_t>(st);
  if (i < stateWindows.size() && stateWindows[i]) stateWindows[i]->GetObject().SetActive(open);
}

void CanvasManager::SetWindowState(UIState state) {
  if (state == UIState::Game) {
    GetWorld().SetTimeScale(1);
    SetSortingOrder(0);
    State(UIState::Main, true);
    State(UIState::Game, true);
    State(UIState::Upgrade, false);
    State(UIState::AD, false);
    currentState = UIState::Game;
  } else if (state == UIState::Upgrade) {
    GetWorld().SetTimeScale(1);
    // Upgrade opens on top of the Game windows, so it is entered only from there; a request while
    // already in Upgrade changes nothing.
    if (currentState == UIState::Game) {
      State(UIState::Main, true);
      State(UIState::Game, true);
      State(UIState::Upgrade, true);
      State(UIState::AD, false);
      currentState = UIState::Upgrade;
      SetSortingOrder(5);
    } else if (currentState != UIState::Upgrade) {
      StartSequence(WaitState(state));  // the level is not initialised yet: try again each frame
    }
  }
}

Sequence CanvasManager::WaitState(UIState st) {
  // The wait for a frame keeps SetWindowState and this sequence from calling each other without
  // end while the state is still Main.
  if (!(currentState == UIState::Game && st == UIState::Game)) co_await NextFrame();
  SetWindowState(st);
}

void CanvasManager::ChangeUpgradeState(bool st) {
  if (WindowStateUpgrade* u = stateUpgrade()) u->ShowPage(st);
}

void CanvasManager::CashRefresh(int n) {
  if (WindowStateMain* m = stateMain()) m->CashRefresh(n);
  // The save runs even when there is no main window to show the amount.
  GameManager::Instance()->SaveStatus();
}

void CanvasManager::FillFiller(int add) {
  if (WindowStateGame* g = stateGame()) g->ChangeBar(add);
}

void CanvasManager::RevealMapButton() {
  if (WindowStateMain* m = stateMain()) m->RevealMapButton();
}

void CanvasManager::RevealMap() {
  if (WindowStateMap* m = stateMap()) m->ToggleMap();
}
