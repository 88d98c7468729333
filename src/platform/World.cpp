/*
 * Runs a level frame by frame: Tick advances the clocks, steps physics, calls components, resumes
 * coroutines, then removes what was destroyed and swaps levels. New objects pass through Enter,
 * which queues components for RunStarts; that puts them in the lists CallList walks. Destruction
 * takes two stages: MarkDestroying flags a subtree at once, and RemoveDestroyed later runs the
 * callbacks, purges the raw pointers and frees the memory. Sequences work alike, with a dead flag
 * now and the coroutine frame freed later. Waits find the clocks through g_current, so it must
 * name the world whose code is running.
 */
#include "platform/World.h"

#include <algorithm>
#include <cstdlib>

#include "platform/Input.h"
#include "platform/Level.h"
#include "platform/Log.h"
#include "platform/Nav.h"
#include "platform/Physics.h"
#include "platform/Tween.h"

namespace {
// Worlds nest: the constructor saves the earlier value in previous_ and the destructor puts it
// back, so they must be destroyed in reverse order of creation.
World* g_current = nullptr;
// A frame longer than this many physics steps drops the rest rather than spiral.
constexpr int kMaxStepsPerFrame = 50;
}  // namespace

// Held by unique_ptr so that its address stays put when a running coroutine starts another and
// sequences_ grows. A dead entry no longer counts in its owner's sequenceCount_, and its owner
// must not be touched. A running entry is on the call stack, so its frame must be neither resumed
// nor destroyed.
struct World::SeqEntry {
  Sequence::HandleType handle;
  Component* owner = nullptr;
  uint64_t id = 0;
  bool dead = false;
  bool running = false;
};

World::World()
    : physics_(std::make_unique<PhysicsWorld>()),
      nav_(std::make_unique<Navigation>()),
      tweens_(std::make_unique<Tweens>()),
      input_(std::make_unique<InputState>()) {
  previous_ = g_current;
  g_current = this;
}

World::~World() {
  g_current = this;
  // Everything goes, survivors included; callbacks still run so components can let go of
  // services they registered with.
  std::vector<Object*> roots = roots_;
  for (Object* r : roots) MarkDestroying(r);
  RemoveDestroyed();
  // Stopping a sequence only flagged it, so the coroutine frames still exist. Destroying them runs
  // the destructors of their locals, while the subsystems are still there.
  for (auto& e : sequences_)
    if (e->handle) e->handle.destroy();
  sequences_.clear();
  // Reset by hand rather than left to member destruction, so that these destructors run while
  // g_current still names this world.
  tweens_.reset();
  nav_.reset();
  physics_.reset();
  g_current = previous_;
}

World* World::Get() { return g_current; }

// Needs lo <= hi, a precondition of the standard distribution.
float World::RandomRange(float lo, float hi) {
  std::uniform_real_distribution<float> d(lo, hi);
  return d(rng_);
}

// RandomRange(0, 3) gives 0, 1 or 2. An empty range returns lo without drawing, so the generator's
// state does not move.
int World::RandomRange(int lo, int hiExclusive) {
  if (hiExclusive <= lo) return lo;
  std::uniform_int_distribution<int> d(lo, hiExclusive - 1);
  return d(rng_);
}

// ---- the frame ---------------------------------------------------------------------------------

void World::Tick(float realSeconds) {
  if (realSeconds < 0) realSeconds = 0;
  // Put back at the end, so a world ticked from inside another's callback hands control back to
  // it.
  World* outer = g_current;
  g_current = this;
  ++frame_;
  unscaledDelta_ = realSeconds;
  unscaledTime_ += realSeconds;
  deltaTime_ = realSeconds * timeScale_;
  time_ += deltaTime_;

  PhysicsPhase();

  RunStarts();
  // The returned flag tells CallList to drop the component from this list. It is read after the
  // call, so the callback itself may set it.
  CallList(frameList_, [](Component* c) {
    c->OnFrame();
    return c->skipFrame_;
  });

  ResumeSequences();
  tweens_->Advance(deltaTime_, unscaledDelta_);

  CallList(afterList_, [](Component* c) {
    c->OnAfterFrame();
    return c->skipAfter_;
  });

  // Destroy(o, 2) called at time 10 is due in the first frame whose time_ reaches 12. Erasing
  // slides the next entry into slot i, so i moves on only when nothing was erased.
  for (size_t i = 0; i < delayed_.size();) {
    if (delayed_[i].at <= time_) {
      if (Object* o = ObjectSlots::Resolve(delayed_[i].h)) Destroy(o);
      delayed_.erase(delayed_.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
  RemoveDestroyed();
  // Both pending fields are emptied before the load, so a callback of the new level may ask for
  // yet another one; that request waits for the end of the next frame.
  if (pendingLevel_ >= 0) {
    int index = pendingLevel_;
    pendingLevel_ = -1;
    std::function<void()> cleared = std::move(pendingCleared_);
    pendingCleared_ = nullptr;
    LoadLevelNow(index, cleared);
  }
  g_current = outer ? outer : this;
}

// Time that does not fill a step is carried over: a frame of 0.05 s on an empty accumulator runs
// two steps and leaves 0.01 s.
void World::PhysicsPhase() {
  accumulator_ += deltaTime_;
  int steps = 0;
  // The tolerance lets a remainder that rounding left just short of a step count as a whole one.
  // It can push the accumulator slightly below zero, hence the clamp at the end.
  while (accumulator_ >= kPhysicsStep - 1e-6) {
    accumulator_ -= kPhysicsStep;
    // A 3 s frame runs 50 steps, 1 s of physics, and forgets the other 2 s, although time_ has
    // advanced by all 3.
    if (++steps > kMaxStepsPerFrame) {
      accumulator_ = 0;
      break;
    }
    // Before inPhysics_ is set, so DeltaTime() in OnStart gives the frame's length and not the
    // step's.
    RunStarts();
    inPhysics_ = true;
    CallList(physicsList_, [](Component* c) {
      c->OnPhysicsStep();
      return c->skipPhysics_;
    });
    physics_->MoveBodies(kPhysicsStep);
    nav_->Step(kPhysicsStep);
    physics_->DeliverContacts();
    inPhysics_ = false;
  }
  if (accumulator_ < 0) accumulator_ = 0;
}

template <class F>
void World::CallList(std::vector<Component*>& list, F&& f) {
  // Components added during the loop wait for the next round; the list is compacted after.
  size_t n = list.size();
  bool removed = false;
  for (size_t i = 0; i < n; ++i) {
    Component* c = list[i];
    if (!c) continue;
    // A disabled component is passed over but keeps its place, so it is called again once enabled.
    if (c->destroyed_ || !c->IsActiveAndEnabled()) continue;
    if (f(c)) {
      // Nulled rather than erased, so the indexes of the running loop stay valid.
      list[i] = nullptr;
      removed = true;
    }
  }
  if (removed) std::erase(list, nullptr);
}

void World::RunStarts() {
  while (!startQueue_.empty()) {
    std::vector<Component*> batch;
    // Swapping the queue out lets OnStart enable or create components: they land in the emptied
    // queue, and the outer loop starts them before returning.
    batch.swap(startQueue_);
    for (Component* c : batch) {
      // A component switched off before its start is dropped here; ComponentEnabled queues it
      // again later because started_ is still false. Off and on again before the start queues it
      // twice, and started_ stops the second entry.
      if (c->destroyed_ || c->started_ || !c->IsActiveAndEnabled()) continue;
      c->started_ = true;
      c->OnStart();
      // RemoveDestroyed reads these flags too, to tell whether the lists need purging.
      if (!c->inFrameList_) { c->inFrameList_ = true; frameList_.push_back(c); }
      if (!c->inPhysicsList_) { c->inPhysicsList_ = true; physicsList_.push_back(c); }
      if (!c->inAfterList_) { c->inAfterList_ = true; afterList_.push_back(c); }
    }
  }
}

// ---- lifecycle ---------------------------------------------------------------------------------

void World::ComponentEnabled(Component* c) {
  // wasLive_ pairs the callbacks: after OnEnable there is no second one until ComponentDisabled
  // has run OnDisable.
  if (c->destroyed_ || c->wasLive_ || !c->IsActiveAndEnabled()) return;
  // Objects still being built are not live yet; Enter comes back to their components once they
  // are.
  if (!c->object_->live_ || c->object_->destroying_) return;
  c->wasLive_ = true;
  c->OnEnable();
  if (!c->started_) startQueue_.push_back(c);
}

void World::ComponentDisabled(Component* c) {
  if (!c->wasLive_) return;
  // Nothing happens while the component is still active and its object is staying, so callers need
  // not check first.
  if (c->IsActiveAndEnabled() && !c->object_->destroying_) return;
  c->wasLive_ = false;
  // Stopped for good: enabling the component again does not bring its sequences back.
  StopSequences(c);
  c->OnDisable();
}

Object* World::NewObject() {
  Object* o = new Object(this);
  o->serial_ = nextSerial_++;
  return o;
}

Object* World::CreateObject(const std::string& name, Object* parent) {
  Object* o = NewObject();
  o->name = name;
  // Linked before Enter, which works out activity from parent_ and lists only parentless objects
  // in roots_.
  if (parent) {
    o->parent_ = parent;
    parent->children_.push_back(o);
  }
  Enter(o);
  return o;
}

void World::Enter(Object* root) {
  // The whole subtree becomes live first, so that created callbacks can find one another; then
  // every component's created callback runs, then enabled callbacks of the active ones.
  std::vector<Object*> objs;
  std::vector<Object*> stack{root};
  while (!stack.empty()) {
    Object* o = stack.back();
    stack.pop_back();
    objs.push_back(o);
    // Pushed in reverse so that they pop in their listed order, each child followed by its own
    // subtree.
    for (auto it = o->children_.rbegin(); it != o->children_.rend(); ++it) stack.push_back(*it);
  }
  // Not live yet, so no callbacks: just work out every object's activity from its parent's
  // (objs is in tree order, parents first).
  for (Object* o : objs) {
    bool parentActive = o->parent_ ? o->parent_->activeInHierarchy_ : true;
    o->activeInHierarchy_ = parentActive && o->activeSelf_;
  }
  for (Object* o : objs) {
    o->live_ = true;
    ++liveObjects_;
  }
  if (!root->parent_) AttachRoot(root);

  // Gathered before any callback runs, since OnCreate may add components or children and so move
  // the vectors walked here.
  std::vector<Component*> comps;
  for (Object* o : objs)
    for (auto& c : o->components_) comps.push_back(c.get());
  for (Component* c : comps) {
    // An object destroyed by an earlier OnCreate gets no created callback, and RemoveDestroyed
    // then skips OnDestroy for it as well.
    if (c->created_ || c->object_->destroying_) continue;
    c->created_ = true;
    c->OnCreate();
  }
  for (Component* c : comps)
    if (!c->object_->destroying_) ComponentEnabled(c);
}

void World::AttachRoot(Object* o) {
  if (std::find(roots_.begin(), roots_.end(), o) == roots_.end()) roots_.push_back(o);
}

void World::DetachRoot(Object* o) { std::erase(roots_, o); }

Object* World::Instantiate(const Template& t, Object* parent, Vector3 position, Quaternion rotation) {
  Object* o = BuildTemplate(*this, t);
  if (!o) return nullptr;
  // The parent comes first because the position is in world space, and Enter last so that OnCreate
  // already sees the final place.
  if (parent) {
    o->parent_ = parent;
    parent->children_.push_back(o);
  }
  o->SetPosition(position);
  o->SetRotation(rotation);
  Enter(o);
  return o;
}

Object* World::Instantiate(const Template& t, Object* parent) {
  Object* o = BuildTemplate(*this, t);
  if (!o) return nullptr;
  if (parent) {
    o->parent_ = parent;
    parent->children_.push_back(o);
  }
  Enter(o);
  return o;
}

void World::Destroy(Object* o, float delay) {
  if (!o || o->destroying_) return;
  if (delay > 0) {
    // Kept as a handle, since the object may go by another route before the delay is up. The delay
    // runs on scaled time and stands still at time scale 0.
    delayed_.push_back({o->GetHandle(), time_ + delay});
    return;
  }
  MarkDestroying(o);
}

void World::MarkDestroying(Object* o) {
  if (o->destroying_) return;
  std::vector<Object*> stack{o};
  while (!stack.empty()) {
    Object* x = stack.back();
    stack.pop_back();
    x->destroying_ = true;
    x->ReportChange();  // its colliders leave the grid
    for (Object* c : x->children_) stack.push_back(c);
  }
  // Only the top is queued; DestroyNow takes the children with it.
  pendingDestroy_.push_back(o);
}

void World::DontDestroyOnLoad(Object* o) {
  if (!o) return;
  // ClearLevel looks at survivesLoad_ on roots alone, so a child has to become a root to survive.
  if (o->parent_) o->SetParent(nullptr, true);
  o->survivesLoad_ = true;
}

void World::RemoveDestroyed() {
  // Callbacks may destroy further objects; these form the next batch, until none are left.
  while (!pendingDestroy_.empty()) {
    std::vector<Handle> batch;
    for (Object* o : pendingDestroy_) batch.push_back(o->GetHandle());
    pendingDestroy_.clear();
    // Callbacks first, for the whole batch, while every object of it still exists.
    std::vector<Object*> objs;
    for (Handle h : batch) {
      Object* top = ObjectSlots::Resolve(h);
      if (!top) continue;
      std::vector<Object*> stack{top};
      while (!stack.empty()) {
        Object* x = stack.back();
        stack.pop_back();
        objs.push_back(x);
        for (auto it = x->children_.rbegin(); it != x->children_.rend(); ++it) stack.push_back(*it);
      }
    }
    for (Object* x : objs) {
      if (!x->live_) continue;
      for (auto& c : x->components_) {
        Component* cp = c.get();
        // A batch can hold both a parent and its child, so a component may turn up twice here.
        if (cp->destroyed_) continue;
        ComponentDisabled(cp);
        // Needed again: ComponentDisabled returns early if the component was not live, and
        // OnDisable may have started a new sequence. Once destroyed_ is set StartSequence refuses,
        // so no live entry is left pointing at freed memory.
        StopSequences(cp);
        cp->destroyed_ = true;
        if (cp->created_) cp->OnDestroy();
      }
    }
    bool anyInLists = false;
    for (Object* x : objs)
      for (auto& c : x->components_)
        anyInLists |= c->inFrameList_ || c->inPhysicsList_ || c->inAfterList_;
    if (anyInLists) {
      auto gone = [](Component* c) { return c && c->destroyed_; };
      std::erase_if(frameList_, gone);
      std::erase_if(physicsList_, gone);
      std::erase_if(afterList_, gone);
    }
    // The queue and the lists hold raw pointers and are filtered by reading destroyed_, so this
    // must come before DestroyNow frees the components.
    std::erase_if(startQueue_, [](Component* c) { return c->destroyed_; });
    // Resolved afresh, as a child in the batch may already have gone with its parent.
    for (Handle h : batch)
      if (Object* top = ObjectSlots::Resolve(h)) DestroyNow(top);
  }
}

void World::DestroyNow(Object* o) {
  if (o->parent_) {
    auto& v = o->parent_->children_;
    auto it = std::find(v.begin(), v.end(), o);
    if (it != v.end()) v.erase(it);
    o->parent_ = nullptr;
  } else {
    DetachRoot(o);
  }
  std::vector<Object*> stack{o};
  std::vector<Object*> all;
  while (!stack.empty()) {
    Object* x = stack.back();
    stack.pop_back();
    all.push_back(x);
    for (Object* c : x->children_) stack.push_back(c);
  }
  // Parents were collected before their children, so walking backwards deletes children first.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if ((*it)->live_) --liveObjects_;
    delete *it;
  }
}

void World::ForEachObject(const std::function<void(Object*)>& fn) const {
  std::vector<Object*> stack(roots_.rbegin(), roots_.rend());
  while (!stack.empty()) {
    Object* o = stack.back();
    stack.pop_back();
    // Runs before the children are pushed, so children that fn adds to o are visited too.
    fn(o);
    for (auto it = o->children_.rbegin(); it != o->children_.rend(); ++it) stack.push_back(*it);
  }
}

Object* World::Find(const std::string& name) const {
  Object* found = nullptr;
  std::vector<Object*> stack(roots_.rbegin(), roots_.rend());
  while (!stack.empty() && !found) {
    Object* o = stack.back();
    stack.pop_back();
    // Leaves out the whole subtree, not just this object.
    if (!o->ActiveInHierarchy() || o->IsDestroying()) continue;
    if (o->name == name) found = o;
    for (auto it = o->children_.rbegin(); it != o->children_.rend(); ++it) stack.push_back(*it);
  }
  return found;
}

Object* World::FindPath(const std::string& path) const {
  size_t slash = path.find('/');
  std::string first = path.substr(0, slash);
  for (Object* r : roots_) {
    // "Root/Child/Sub" splits into "Root" and "Child/Sub". Several roots may share a name, so the
    // search goes on when one lacks the rest of the path.
    if (r->name != first || r->IsDestroying()) continue;
    if (slash == std::string::npos) return r;
    if (Object* o = r->FindChild(std::string_view(path).substr(slash + 1))) return o;
  }
  return nullptr;
}

// ---- levels ------------------------------------------------------------------------------------

void World::SetLibrary(std::shared_ptr<LevelLibrary> lib) { library_ = std::move(lib); }

int World::LevelCount() const { return library_ ? library_->LevelCount() : 0; }

void World::LoadLevel(int buildIndex, std::function<void()> whenCleared) {
  // A second request in the same frame replaces the first, along with its callback.
  pendingLevel_ = buildIndex;
  pendingCleared_ = std::move(whenCleared);
}

void World::ClearLevel() {
  // Callbacks of the dying level may still create objects (a manager looked up on the way out);
  // those go with it, a few rounds at most.
  for (int round = 0; round < 4; ++round) {
    bool any = false;
    std::vector<Object*> roots = roots_;
    for (Object* r : roots)
      if (!r->survivesLoad_) {
        MarkDestroying(r);
        any = true;
      }
    if (!any) break;
    RemoveDestroyed();
  }
  tweens_->Clear();
  nav_->Clear();
  physics_->Clear();
}

void World::LoadLevelNow(int buildIndex, const std::function<void()>& whenCleared) {
  // A bad index leaves the present level untouched, and whenCleared does not run.
  if (!library_ || buildIndex < 0 || buildIndex >= library_->LevelCount()) {
    Log::Error("no level with build index " + std::to_string(buildIndex));
    return;
  }
  World* outer = g_current;
  g_current = this;
  ClearLevel();
  if (whenCleared) whenCleared();
  std::vector<Object*> built = library_->BuildLevel(*this, buildIndex);
  // Index, generation and navigation are brought up to date before Enter, so the new level's first
  // callbacks already see them.
  levelIndex_ = buildIndex;
  ++levelGeneration_;
  nav_->Bake(built);
  for (Object* r : built) Enter(r);
  g_current = outer ? outer : this;
}

// ---- timed sequences ---------------------------------------------------------------------------

void Sequence::promise_type::unhandled_exception() {
  Log::Error("a timed sequence threw an exception; stopping");
  std::abort();
}

void Wait::await_suspend(Sequence::HandleType h) const {
  // Suspending only records what to wait for; ResumeSequences checks it once a frame. A wait of 1
  // s begun at time 5 ends in the first frame that reaches 6.
  auto& p = h.promise();
  p.kind = Sequence::WaitKind::GameTime;
  p.wakeAt = World::Get()->Time() + seconds;
}

void WaitRealtime::await_suspend(Sequence::HandleType h) const {
  auto& p = h.promise();
  p.kind = Sequence::WaitKind::Unscaled;
  p.wakeAt = World::Get()->UnscaledTime() + seconds;
}

void NextFrame::await_suspend(Sequence::HandleType h) const {
  auto& p = h.promise();
  p.kind = Sequence::WaitKind::NextFrame;
  // The test is frame_ > p.frame, so a sequence begun in OnFrame is not resumed later in that same
  // frame.
  p.frame = World::Get()->FrameCount();
}

void WaitUntil::await_suspend(Sequence::HandleType h) const {
  auto& p = h.promise();
  p.kind = Sequence::WaitKind::Until;
  p.until = pred;
}

uint64_t World::StartSequence(Component* owner, Sequence seq) {
  // 0 is free to mean "not started" because ids count from 1.
  if (!owner || !owner->IsActiveAndEnabled() || owner->destroyed_) return 0;  // like the engine: inactive owners start nothing
  auto e = std::make_unique<SeqEntry>();
  e->handle = seq.Release();
  e->owner = owner;
  e->id = nextSeqId_++;
  SeqEntry* raw = e.get();
  sequences_.push_back(std::move(e));
  // Counted before the first resume, or StopSequences called from inside the coroutine would
  // return early on a zero count.
  ++owner->sequenceCount_;
  raw->running = true;
  raw->handle.resume();
  raw->running = false;
  // A sequence that stopped itself has already been taken off the count.
  if (raw->handle.done() && !raw->dead) {
    raw->dead = true;
    --owner->sequenceCount_;
  }
  return raw->id;
}

void World::StopSequence(uint64_t id) {
  for (auto& e : sequences_)
    if (e->id == id && !e->dead) {
      // Only flagged, because the caller may be this very coroutine; ResumeSequences frees the
      // frame later.
      e->dead = true;
      --e->owner->sequenceCount_;
    }
}

void World::StopSequences(Component* owner) {
  if (owner->sequenceCount_ <= 0) return;
  for (auto& e : sequences_)
    if (e->owner == owner && !e->dead) {
      e->dead = true;
      --owner->sequenceCount_;
    }
}

void World::ResumeSequences() {
  // Sequences started during the loop have already run to their first wait in StartSequence, so
  // they are left for the next frame.
  size_t n = sequences_.size();
  for (size_t i = 0; i < n; ++i) {
    SeqEntry* e = sequences_[i].get();
    if (e->dead || e->running) continue;
    auto& p = e->handle.promise();
    bool ready = false;
    switch (p.kind) {
      // Frame lengths in float add up a hair short of a round wait.
      case Sequence::WaitKind::GameTime: ready = time_ >= p.wakeAt - 1e-5; break;
      case Sequence::WaitKind::Unscaled: ready = unscaledTime_ >= p.wakeAt - 1e-5; break;
      case Sequence::WaitKind::NextFrame: ready = frame_ > p.frame; break;
      case Sequence::WaitKind::Until: ready = !p.until || p.until(); break;
      case Sequence::WaitKind::None: ready = true; break;
    }
    // Checked again because the predicate may have stopped this sequence.
    if (!ready || e->dead) continue;
    p.kind = Sequence::WaitKind::None;
    e->running = true;
    e->handle.resume();
    e->running = false;
    if (e->handle.done() && !e->dead) {
      e->dead = true;
      --e->owner->sequenceCount_;
    }
  }
  std::erase_if(sequences_, [](const std::unique_ptr<SeqEntry>& e) {
    if (!e->dead || e->running) return false;
    e->handle.destroy();
    return true;
  });
}
