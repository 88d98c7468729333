#pragma once
// What the engine gives the game: every service a game folder may use, with its entry point
// and what it promises. A game file includes the service headers named here and nothing else of
// src/platform; SDL, GL, SQLite, Recast/Detour and curl stay behind them, and the window
// (src/platform/window) is the app's alone. scripts/check_includes.sh holds the game to this page.
//
// service              entry point                         contract
// -------------------  ----------------------------------  --------------------------------------------------------
// objects              Object, World::CreateObject,        a tree of named objects with a local transform; a
//                      World::Instantiate, World::Destroy  destroyed object goes at the end of the frame
// components           Component, ComponentOf<T>           created, enabled, started, frame, physics step, after
//                                                          frame, disabled, destroyed, triggers, in the fixed order
//                                                          of World::Tick (see World.h)
// references           Ref<T>                              reads empty once its object is destroyed, never dangles
// time                 World::Time, DeltaTime,             scaled game time; a time scale of 0 freezes play, not
//                      SetTimeScale, UnscaledTime          the unscaled clock
// random               World::RandomRange, Random          one seeded generator: a seed repeats a headless run
// timed sequences      Sequence, Wait, NextFrame,          coroutines owned by a component; they stop when it is
//                      Component::StartSequence            disabled or destroyed
// events               Event<Args...>                      callbacks raised in the order they subscribed
// tweens               Tween::Move/Jump/Scale/...,         advanced after frame callbacks, killed with their
//                      TweenSequence                       target, completions fire once
// colliders, triggers  BoxCollider, SphereCollider,        trigger enter/stay/exit every 0.02 s physics step, ray
//                      CapsuleCollider, Rigidbody,         casts and overlaps by layer mask on a spatial grid
//                      PhysicsWorld::Raycast/OverlapSphere
// navigation           NavAgent, NavFloor, NavObstacle     agents walk a navmesh baked from the level's floor and
//                                                          obstacles; a rebake redoes only the tiles that changed
// widgets              Canvas, Widget, Text, Image, Button a retained tree, drawn by the window, clickable by name
//                                                          headless (Widgets::ClickByName)
// camera rig           Camera, VirtualCamera, CameraBrain  the live virtual camera of highest priority wins,
//                                                          blending over its brain's default blend
// what things look     Shape, Animator, DeformMesh,        data the window draws; headless they are plain state
//   like               CarvedTerrain, CircleClipper
// joystick             Joystick, InputState                the frame's thumb or stick, read by the game's control
// level data           FieldReader (in Component::Read),   typed fields with file + JSON path in every fault;
//                      Template, ComponentRegistry         templates with overrides; the game never sees raw JSON
// bindings             Binding, OperationTable<T>          level data calls only operations a component declares
// preference store     Prefs::Get*/Set*/HasKey/DeleteKey   every write is committed; a damaged file is moved aside
// analytics            AnalyticsSink::Event, Flush         one JSON line an event, on disk as soon as it is sent
// ads                  Ads() (AdPlatform), AdKind,         the mediation platform: a key, keywords, a banner, one
//                      AdRecord, AdError, DeviceInfo       rewarded and one interstitial by unit; its notifications
//                                                          wait in a queue until the game thread polls them
// attribution, social  Attribution::*, Social::*           local recorders; their keys are never written anywhere
// sound                Audio::Play, SetMuted, Muted        effects made at start-up; headless only counted; the
//                                                          switch holds whether or not a device is open
// haptics              Haptics::Get().Play/StopAll         named presets; the desktop records them, nothing more
// web                  Web::Get, Web::OpenPage             http(s) only; a page opens in the browser, no shell
// log                  Log::Info/Warning/Error             lines to stderr; tests capture them
// maths                Vector2, Vector3, Quaternion,       y up, left-handed; angles in level data are degrees
//                      Color, Math.h helpers
#include "platform/AdPlatform.h"
#include "platform/Analytics.h"
#include "platform/Animator.h"
#include "platform/Attribution.h"
#include "platform/Audio.h"
#include "platform/Binding.h"
#include "platform/CameraRig.h"
#include "platform/CarvedTerrain.h"
#include "platform/DeformMesh.h"
#include "platform/Event.h"
#include "platform/Haptics.h"
#include "platform/Input.h"
#include "platform/Joystick.h"
#include "platform/Level.h"
#include "platform/Log.h"
#include "platform/Math.h"
#include "platform/Nav.h"
#include "platform/Object.h"
#include "platform/Physics.h"
#include "platform/Prefs.h"
#include "platform/Sequence.h"
#include "platform/Shape.h"
#include "platform/Tween.h"
#include "platform/Web.h"
#include "platform/Widgets.h"
#include "platform/World.h"
