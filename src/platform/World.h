#pragma once
// The World runs one level at a time: it owns the objects, calls the components in the fixed
// order of a frame, keeps game time, and holds the engine's subsystems.
//
// One frame (Tick), in order:
//   1. Input is read (the runner has set it before calling Tick).
//   2. Physics steps: as many 0.02 s steps as scaled game time has built up (none while the time
//      scale is 0). In each: start callbacks of components not started yet, every enabled
//      component's OnPhysicsStep, then bodies and agents move, then trigger contacts are
//      delivered: enter and exit as they happen, stay for every object still inside.
//   3. Start callbacks of components created since, then OnFrame of every enabled component.
//   4. Timed sequences whose waits have run out resume; tweens advance and fire completions.
//   5. OnAfterFrame callbacks (camera followers, labels that face the camera).
//   6. Objects destroyed during the frame are removed; handles to them now read empty. A level
//      load asked for during the frame happens here too.
//   7. Drawing (the window front end, after Tick returns).
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/Object.h"
#include "platform/Sequence.h"

class PhysicsWorld;
class Navigation;
class Tweens;
class LevelLibrary;
struct Template;
struct InputState;

class World {
 public:
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // The world that is running; every component reaches the engine through it.
  static World* Get();

  // ---- time ---------------------------------------------------------------------------------
  static constexpr float kPhysicsStep = 0.02f;
  double Time() const { return time_; }                  // scaled game time, seconds
  double UnscaledTime() const { return unscaledTime_; }
  // The frame's scaled duration; inside a physics step, the step's length.
  float DeltaTime() const { return inPhysics_ ? kPhysicsStep : deltaTime_; }
  float UnscaledDeltaTime() const { return unscaledDelta_; }
  float TimeScale() const { return timeScale_; }
  void SetTimeScale(float s) { timeScale_ = s < 0 ? 0 : s; }
  uint64_t FrameCount() const { return frame_; }
  bool InPhysicsStep() const { return inPhysics_; }

  // Runs one frame of `realSeconds` of wall-clock time.
  void Tick(float realSeconds);

  // ---- objects ------------------------------------------------------------------------------
  // A new empty, active object under `parent` (nullptr: level root); it is live at once.
  Object* CreateObject(const std::string& name, Object* parent = nullptr);
  // A deep copy of a template, placed at a world position and rotation under `parent`.
  Object* Instantiate(const Template& t, Object* parent, Vector3 position, Quaternion rotation);
  Object* Instantiate(const Template& t, Object* parent = nullptr);
  // Removal at the end of this frame (or `delay` seconds of game time later).
  void Destroy(Object* o, float delay = 0);
  void DontDestroyOnLoad(Object* o);

  const std::vector<Object*>& Roots() const { return roots_; }
  // First active object with this name, searched depth-first from the roots.
  Object* Find(const std::string& name) const;
  // Object at "Root/Child/Sub" from the level roots (inactive ones too).
  Object* FindPath(const std::string& path) const;
  template <class T> T* FindComponent(bool includeInactive = false) const;
  template <class T> std::vector<T*> FindComponents(bool includeInactive = false) const;
  size_t LiveObjectCount() const { return liveObjects_; }
  void ForEachObject(const std::function<void(Object*)>& fn) const;

  // ---- levels -------------------------------------------------------------------------------
  void SetLibrary(std::shared_ptr<LevelLibrary> lib);
  LevelLibrary* Library() const { return library_.get(); }
  // Replaces the level at the end of this frame: every object that does not survive loads is
  // destroyed, then the level with this build index is created. `whenCleared` runs in between,
  // once nothing of the old level is left to run and before anything of the new one exists.
  void LoadLevel(int buildIndex, std::function<void()> whenCleared = {});
  // Loads at once (start-up and tests); the previous level is removed first.
  void LoadLevelNow(int buildIndex, const std::function<void()>& whenCleared = {});
  int LevelIndex() const { return levelIndex_; }
  int LevelCount() const;
  uint64_t LevelGeneration() const { return levelGeneration_; }
  bool LevelLoadPending() const { return pendingLevel_ >= 0; }

  // ---- engine subsystems --------------------------------------------------------------------
  PhysicsWorld& Physics() { return *physics_; }
  Navigation& Nav() { return *nav_; }
  Tweens& Tweening() { return *tweens_; }
  InputState& Input() { return *input_; }
  std::mt19937& Random() { return rng_; }
  float RandomRange(float lo, float hi);  // [lo, hi]
  int RandomRange(int lo, int hiExclusive);
  void Seed(uint32_t seed) { rng_.seed(seed); }

  // ---- used by Object, Component and the level builder ----------------------------------------
  void Enter(Object* root);  // makes a freshly built subtree live (callbacks run)
  void AttachRoot(Object* o);
  void DetachRoot(Object* o);
  Object* NewObject();
  void ComponentEnabled(Component* c);
  void ComponentDisabled(Component* c);
  uint64_t StartSequence(Component* owner, Sequence seq);
  void StopSequence(uint64_t id);
  void StopSequences(Component* owner);

 private:
  struct SeqEntry;
  void PhysicsPhase();
  void RunStarts();
  void ResumeSequences();
  void RemoveDestroyed();
  void DestroyNow(Object* o);
  void MarkDestroying(Object* o);
  void ClearLevel();
  template <class F> void CallList(std::vector<Component*>& list, F&& f);

  double time_ = 0, unscaledTime_ = 0, accumulator_ = 0;
  float deltaTime_ = 0, unscaledDelta_ = 0, timeScale_ = 1;
  uint64_t frame_ = 0;
  bool inPhysics_ = false;

  std::vector<Object*> roots_;
  std::vector<Object*> pendingDestroy_;
  struct DelayedDestroy { Handle h; double at; };
  std::vector<DelayedDestroy> delayed_;
  size_t liveObjects_ = 0;
  uint64_t nextSerial_ = 1;

  std::vector<Component*> startQueue_;
  std::vector<Component*> frameList_, physicsList_, afterList_;

  std::vector<std::unique_ptr<SeqEntry>> sequences_;
  uint64_t nextSeqId_ = 1;

  std::shared_ptr<LevelLibrary> library_;
  int levelIndex_ = -1;
  int pendingLevel_ = -1;
  std::function<void()> pendingCleared_;
  uint64_t levelGeneration_ = 0;

  std::unique_ptr<PhysicsWorld> physics_;
  std::unique_ptr<Navigation> nav_;
  std::unique_ptr<Tweens> tweens_;
  std::unique_ptr<InputState> input_;
  std::mt19937 rng_{12345};
  World* previous_ = nullptr;
};

template <class T>
T* World::FindComponent(bool includeInactive) const {
  for (Object* r : roots_)
    if (r->IsDestroying() == false)
      if (T* t = r->GetComponentInChildren<T>(includeInactive)) return t;
  return nullptr;
}

template <class T>
std::vector<T*> World::FindComponents(bool includeInactive) const {
  std::vector<T*> out;
  for (Object* r : roots_) r->CollectComponentsInChildren<T>(out, includeInactive);
  return out;
}
