/*
 * Fills the component registry with the types a level can be built from. One call to
 * RegisterGameComponents does it: it registers the types that the headers listed here declare and,
 * midway, calls four functions for the station, customer, harvest and staff groups. Those groups
 * therefore need no header in this list.
 */
#include "characters/FloatingJoystick.h"
#include "characters/Loot.h"
#include "characters/LootBehaviour.h"
#include "characters/Packs.h"
#include "characters/Player.h"
#include "characters/Trasher.h"
#include "core/CameraManager.h"
#include "construction/BuyPlace.h"
#include "construction/ConstructionSite.h"
#include "construction/CostConfig.h"
#include "construction/UIUpdate.h"
#include "construction/UpgradeSystem.h"
#include "construction/UpgradeZone.h"
#include "core/ColliderTrigger.h"
#include "core/GameManager.h"
#include "core/HapticManager.h"
#include "core/IniAnal.h"
#include "core/LevelManager.h"
#include "core/Loader.h"
#include "platform/Level.h"
#include "progression/MapButton.h"
#include "progression/ProgressBar.h"
#include "progression/SequenceStep.h"
#include "progression/SequenceSystem.h"
#include "progression/TutorialArrow.h"
#include "progression/TutorialSystem.h"
#include "ui/CanvasManager.h"
#include "services/AdsController.h"
#include "services/AdsManager.h"
#include "services/AnalyticsManager.h"
#include "services/MediationComp.h"
#include "services/MetricsComp.h"
#include "ui/CashCounter.h"
#include "ui/DestroyAfterTime.h"
#include "ui/GodMode.h"
#include "ui/SquishAnimation.h"
#include "ui/Timer.h"
#include "ui/CoverFade.h"
#include "ui/GodMode.h"
#include "ui/SoundSwitch.h"
#include "ui/WindowState.h"

// These four are declared by hand, not through a header, so the name and the empty parameter list
// must match the definitions or the program does not link.
void RegisterStationComponents();
void RegisterCustomerComponents();
void RegisterHarvestComponents();
void RegisterStaffComponents();

// Every component type of the game, by subsystem, for the level loader.
void RegisterGameComponents() {
  // game core
  ComponentRegistry::Register<GameManager>();
  // The call passes just the type and no name string; LevelManager, for one, carries its name
  // itself in kTypeName.
  ComponentRegistry::Register<LevelManager>();
  ComponentRegistry::Register<Loader>();
  // IniAnal ends its wait by calling StartGame on the LevelManager, if there is one, so a boot
  // level needs both types to get into the game.
  ComponentRegistry::Register<IniAnal>();
  ComponentRegistry::Register<ColliderTrigger>();
  ComponentRegistry::Register<HapticManager>();
  ComponentRegistry::Register<CameraManager>();
  // LookAtCam and ObjectTransformCopy have no header of their own name in the list above; they
  // come in through one of the others.
  ComponentRegistry::Register<LookAtCam>();
  ComponentRegistry::Register<ObjectTransformCopy>();
  // characters and carrying
  ComponentRegistry::Register<Packs>();
  ComponentRegistry::Register<Loot>();
  ComponentRegistry::Register<LootBehaviour>();
  ComponentRegistry::Register<Trasher>();
  ComponentRegistry::Register<Player>();
  ComponentRegistry::Register<FloatingJoystick>();
  // The types behind these four calls are not named in this function, so a search for one of them
  // has to follow the calls.
  RegisterStationComponents();
  RegisterCustomerComponents();
  RegisterHarvestComponents();
  RegisterStaffComponents();
  // construction and progression
  ComponentRegistry::Register<BuyPlace>();
  ComponentRegistry::Register<ConstructionSite>();
  ComponentRegistry::Register<SiteOffer>();
  ComponentRegistry::Register<CostConfigAsset>();
  ComponentRegistry::Register<UpgradeZone>();
  ComponentRegistry::Register<UIUpdate>();
  ComponentRegistry::Register<UpgradeSystem>();
  ComponentRegistry::Register<SequenceSystem>();
  ComponentRegistry::Register<SequenceStep>();
  ComponentRegistry::Register<ProgressBar>();
  // Loader asks TutorialSystem::Exists() before it starts the tutorial, so a level may do without
  // this one.
  ComponentRegistry::Register<TutorialSystem>();
  ComponentRegistry::Register<TutorialArrow>();
  // interface
  ComponentRegistry::Register<CanvasManager>();
  // Register is a template called once per type, so each window state needs a line of its own.
  ComponentRegistry::Register<WindowStateMain>();
  ComponentRegistry::Register<WindowStateGame>();
  ComponentRegistry::Register<WindowStateUpgrade>();
  ComponentRegistry::Register<WindowStateAD>();
  ComponentRegistry::Register<WindowStateMap>();
  ComponentRegistry::Register<MapButton>();
  ComponentRegistry::Register<WindowStateCheats>();
  ComponentRegistry::Register<ADState>();
  ComponentRegistry::Register<GodMode>();
  ComponentRegistry::Register<Test>();
  ComponentRegistry::Register<CashCounter>();
  ComponentRegistry::Register<Timer>();
  ComponentRegistry::Register<TimerStruct>();
  ComponentRegistry::Register<SquishAnimation>();
  ComponentRegistry::Register<DestroyAfterTime>();
  ComponentRegistry::Register<ArrowLoop>();
  // services
  ComponentRegistry::Register<SocialInit>();
  // SocialInit, registered just before, is declared in core/IniAnal.h beside the boot sequence,
  // not in a services header.
  ComponentRegistry::Register<AdsController>();
  ComponentRegistry::Register<AdsManager>();
  ComponentRegistry::Register<MediationComp>();
  ComponentRegistry::Register<AnalyticsManager>();
  ComponentRegistry::Register<MetricsComp>();
  ComponentRegistry::Register<AttributionComp>();
  // SoundSwitch and CoverFade have their headers under ui/, though they are registered in this
  // group.
  ComponentRegistry::Register<SoundSwitch>();
  ComponentRegistry::Register<CoverFade>();
}
