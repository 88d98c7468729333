#pragma once
// Tweens and tween sequences.
//
//   Tween::Jump(item, stack->Position(), 3, 1, 0.25f).SetEase(Ease::Linear).OnComplete([=] { Land(); });
//   TweenSequence s = Tween::NewSequence();
//   s.Append(Tween::Scale(label, 1.2f, 1)).AppendInterval(1).Append(Tween::Scale(label, 0, 1));
//
// A tween changes one property from the value it has when the tween starts (after its delay, not
// when it is made) to an end value, over a duration, along an easing curve. The World advances
// every tween once per frame, in its sequence phase; completion callbacks run in the frame in
// which a tween reaches its end, and a tween that has reached its end shows exactly its end value.
// Tweens run in game time unless told otherwise, so a time scale of 0 freezes them.
//
// A tween tied to an object (every transform tween, and the value tweens made with an owner) is
// dropped silently, without callbacks, once that object is gone.
//
// Handles are small ids: they stay safe to use after the tween has ended or been killed, and
// then do nothing.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Math.h"

class Object;

// The usual easing curves. Every curve gives exactly 0 at t = 0 and 1 at t = 1; Back and Elastic
// overshoot in between.
enum class Ease : uint8_t {
  Linear,
  InSine, OutSine, InOutSine,
  InQuad, OutQuad, InOutQuad,
  InCubic, OutCubic, InOutCubic,
  InQuart, OutQuart, InOutQuart,
  InQuint, OutQuint, InOutQuint,
  InExpo, OutExpo, InOutExpo,
  InCirc, OutCirc, InOutCirc,
  InBack, OutBack, InOutBack,
  InElastic, OutElastic, InOutElastic,
  InBounce, OutBounce, InOutBounce,
};
constexpr int kEaseCount = static_cast<int>(Ease::InOutBounce) + 1;
// What a tween uses when no ease is set.
constexpr Ease kDefaultEase = Ease::OutQuad;

// The eased fraction for a linear fraction t in [0, 1].
float EaseValue(Ease ease, float t);
const char* EaseName(Ease ease);

enum class LoopType : uint8_t {
  Restart,      // every loop runs from the start value again
  Yoyo,         // every other loop runs backwards
  Incremental,  // every loop carries on from where the last one ended
};

// A handle to a tween or to a sequence. The setters are meant to be chained right after the
// tween is made, before the World next advances it.
class TweenHandle {
 public:
  TweenHandle() = default;

  TweenHandle SetEase(Ease ease) const;
  // Seconds before the tween starts and takes its start value. Inside a sequence the delay
  // pushes the tween back from where it was placed; set it before adding the tween.
  TweenHandle SetDelay(float seconds) const;
  // loops: the number of runs, -1 for endless. Set before adding the tween to a sequence; a tween
  // inside a sequence cannot run endlessly and runs once instead.
  TweenHandle SetLoops(int loops, LoopType type = LoopType::Restart) const;
  // Advance by the frame's unscaled time, so the tween runs on while the game is frozen.
  TweenHandle SetUpdateUnscaled(bool unscaled = true) const;
  TweenHandle OnComplete(std::function<void()> fn) const;
  // After every change of the value (every frame while the tween runs).
  TweenHandle OnUpdate(std::function<void()> fn) const;
  TweenHandle Pause() const;
  TweenHandle Play() const;

  // Ends the tween. With `complete` it first jumps to its end value (for an endless tween: the end
  // of the loop it is in) and runs its completion callback; a tween inside a sequence is only
  // taken out of it.
  void Kill(bool complete = false) const;
  // Neither finished nor killed (nor dropped with its target).
  bool IsActive() const;
  // Active and not paused.
  bool IsPlaying() const;
  // Seconds of one run, as set when the tween was made (for a sequence: its current length).
  float Duration() const;

  uint64_t Id() const { return (static_cast<uint64_t>(generation_) << 32) | index_; }
  bool operator==(const TweenHandle&) const = default;

 protected:
  friend class Tweens;
  TweenHandle(uint32_t index, uint32_t generation) : index_(index), generation_(generation) {}
  uint32_t index_ = 0;
  uint32_t generation_ = 0;  // 0: no tween
};

// A timeline of tweens and callbacks. A tween added to a sequence is driven by the sequence only;
// add tweens right after making them, before the World next advances them, and before the sequence
// itself has started. The sequence's own delay, loops, pause and choice of time apply to its
// tweens; their ease, delay and loops shape each one's part. Sequences may be nested. A sequence
// runs linearly unless given an ease, which then bends its whole timeline.
class TweenSequence : public TweenHandle {
 public:
  TweenSequence() = default;

  // At the current end of the sequence. Each returns the sequence, for chaining.
  TweenSequence Append(TweenHandle tween);
  // At the same time as the element appended or inserted last.
  TweenSequence Join(TweenHandle tween);
  // At `time` seconds from the start of the sequence.
  TweenSequence Insert(float time, TweenHandle tween);
  TweenSequence AppendInterval(float seconds);
  TweenSequence AppendCallback(std::function<void()> fn);
  TweenSequence InsertCallback(float time, std::function<void()> fn);

 private:
  friend class Tweens;
  TweenSequence(uint32_t index, uint32_t generation) : TweenHandle(index, generation) {}
};

// The tween engine of one World, reached as World::Get()->Tweening().
class Tweens {
 public:
  Tweens();
  ~Tweens();
  Tweens(const Tweens&) = delete;
  Tweens& operator=(const Tweens&) = delete;

  // Called by the World once per frame, in the sequence phase.
  void Advance(float scaledDt, float unscaledDt);
  // Called when a level is replaced: every tween is dropped without callbacks.
  void Clear();

  // Room for this many tweens and sequences before the pools have to grow (they still grow when
  // it is exceeded). Never shrinks.
  void SetCapacity(int tweens, int sequences);
  // Slots in the pool before it grows; every tween and every sequence takes one.
  size_t TweenCapacity() const;
  size_t SequenceCapacity() const;
  // Tweens and sequences that are active (a sequence counts once, plus its tweens).
  int ActiveCount() const;

  // Kills every tween tied to this object (not those of its children). With `complete` each one
  // first jumps to its end and runs its completion callback.
  void Kill(Object* target, bool complete = false);

  // ---- used by the factories in Tween:: and by the handles ---------------------------------------
  struct Impl;
  Impl& Internal() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Factories. Each makes a tween in the running World's engine and returns its handle; with no
// World running they return an empty handle. The default ease is kDefaultEase.
namespace Tween {
// World position.
TweenHandle Move(Object* o, Vector3 worldTo, float duration);
// World height only (x and z stay free for other movers).
TweenHandle MoveY(Object* o, float worldY, float duration);
TweenHandle LocalMove(Object* o, Vector3 localTo, float duration);
TweenHandle LocalMoveY(Object* o, float localY, float duration);
// An arc to a world point: the position moves along the ease from start to `worldTo` while
// `numJumps` hops of height `jumpPower` (negative: the arc bends downwards) are added on the
// vertical axis. The tween ends exactly on `worldTo`.
TweenHandle Jump(Object* o, Vector3 worldTo, float jumpPower, int numJumps, float duration);

// Local scale.
TweenHandle Scale(Object* o, Vector3 to, float duration);
TweenHandle Scale(Object* o, float uniformTo, float duration);

// A springy kick away from the start value and back: `punch` is the largest offset, `vibrato`
// the number of swings per second, `elasticity` (0..1) how far the swings go past the start
// value to the other side. Ends exactly on the start value.
TweenHandle PunchScale(Object* o, Vector3 punch, float duration, int vibrato = 10, float elasticity = 1);
TweenHandle PunchPosition(Object* o, Vector3 punch, float duration, int vibrato = 10, float elasticity = 1);

// Random-looking swings around the start value, `strength` per axis, `vibrato` swings per second
// (at least one out-and-back). The swings alternate in sign on every axis at once, so a strength
// of (0.1, -0.1, 0.1) squashes as it widens; `randomness` (degrees, 0..180) shortens each swing on
// each axis by a random part of up to randomness/180. With `fadeOut` the swings die down towards
// the end. Ends exactly on the start value. Uses the World's random generator, so a seeded run
// shakes the same way every time.
TweenHandle ShakeScale(Object* o, float duration, Vector3 strength, int vibrato = 10,
                       float randomness = 90, bool fadeOut = true);
TweenHandle ShakePosition(Object* o, float duration, Vector3 strength, int vibrato = 10,
                          float randomness = 90, bool fadeOut = true);

// World / local rotation, along the shortest way.
TweenHandle Rotate(Object* o, Vector3 eulerTo, float duration);
TweenHandle Rotate(Object* o, Quaternion to, float duration);
TweenHandle LocalRotate(Object* o, Vector3 eulerTo, float duration);
TweenHandle LocalRotate(Object* o, Quaternion to, float duration);
// Turns the local rotation by `eulerBy` degrees about the parent's axes, the whole way: 360 about
// y is a full turn (a spinning pickup loops it endlessly).
TweenHandle LocalRotateBy(Object* o, Vector3 eulerBy, float duration);

// Any value through a getter and a setter (camera orthographic size, image colour or fill,
// material colour...). The getter is asked once, when the tween starts. With an owner the tween
// is dropped with that object; without one it runs until it ends or is killed.
TweenHandle Float(std::function<float()> get, std::function<void(float)> set, float to, float duration);
TweenHandle Float(Object* owner, std::function<float()> get, std::function<void(float)> set, float to,
                  float duration);
TweenHandle ColorTo(std::function<Color()> get, std::function<void(Color)> set, Color to, float duration);
TweenHandle ColorTo(Object* owner, std::function<Color()> get, std::function<void(Color)> set, Color to,
                    float duration);
TweenHandle Vector3To(std::function<Vector3()> get, std::function<void(Vector3)> set, Vector3 to,
                      float duration);
TweenHandle Vector3To(Object* owner, std::function<Vector3()> get, std::function<void(Vector3)> set,
                      Vector3 to, float duration);

// An empty sequence; it starts in the next advance, like a tween.
TweenSequence NewSequence();
}  // namespace Tween
