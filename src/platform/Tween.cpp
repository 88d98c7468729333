#include "platform/Tween.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/Log.h"
#include "platform/Object.h"
#include "platform/World.h"

// ---- easing ------------------------------------------------------------------------------------

namespace {

float OutBounce(float t) {
  constexpr float n1 = 7.5625f, d1 = 2.75f;
  if (t < 1 / d1) return n1 * t * t;
  if (t < 2 / d1) {
    t -= 1.5f / d1;
    return n1 * t * t + 0.75f;
  }
  if (t < 2.5f / d1) {
    t -= 2.25f / d1;
    return n1 * t * t + 0.9375f;
  }
  t -= 2.625f / d1;
  return n1 * t * t + 0.984375f;
}

float Pow(float b, int n) {
  float r = 1;
  for (int i = 0; i < n; ++i) r *= b;
  return r;
}

}  // namespace

float EaseValue(Ease ease, float t) {
  // The ends are pinned so that a finished tween lands exactly on its end value whatever the
  // rounding of the curve's formula.
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  constexpr float c1 = 1.70158f, c2 = c1 * 1.525f, c3 = c1 + 1;
  constexpr float c4 = 2 * kPi / 3, c5 = 2 * kPi / 4.5f;
  switch (ease) {
    case Ease::Linear: return t;
    case Ease::InSine: return 1 - std::cos(t * kPi / 2);
    case Ease::OutSine: return std::sin(t * kPi / 2);
    case Ease::InOutSine: return -(std::cos(kPi * t) - 1) / 2;
    case Ease::InQuad: return t * t;
    case Ease::OutQuad: return 1 - (1 - t) * (1 - t);
    case Ease::InOutQuad: return t < 0.5f ? 2 * t * t : 1 - Pow(-2 * t + 2, 2) / 2;
    case Ease::InCubic: return Pow(t, 3);
    case Ease::OutCubic: return 1 - Pow(1 - t, 3);
    case Ease::InOutCubic: return t < 0.5f ? 4 * Pow(t, 3) : 1 - Pow(-2 * t + 2, 3) / 2;
    case Ease::InQuart: return Pow(t, 4);
    case Ease::OutQuart: return 1 - Pow(1 - t, 4);
    case Ease::InOutQuart: return t < 0.5f ? 8 * Pow(t, 4) : 1 - Pow(-2 * t + 2, 4) / 2;
    case Ease::InQuint: return Pow(t, 5);
    case Ease::OutQuint: return 1 - Pow(1 - t, 5);
    case Ease::InOutQuint: return t < 0.5f ? 16 * Pow(t, 5) : 1 - Pow(-2 * t + 2, 5) / 2;
    case Ease::InExpo: return std::pow(2.0f, 10 * t - 10);
    case Ease::OutExpo: return 1 - std::pow(2.0f, -10 * t);
    case Ease::InOutExpo:
      return t < 0.5f ? std::pow(2.0f, 20 * t - 10) / 2 : (2 - std::pow(2.0f, -20 * t + 10)) / 2;
    case Ease::InCirc: return 1 - std::sqrt(1 - t * t);
    case Ease::OutCirc: return std::sqrt(1 - (t - 1) * (t - 1));
    case Ease::InOutCirc:
      return t < 0.5f ? (1 - std::sqrt(1 - 4 * t * t)) / 2
                      : (std::sqrt(1 - Pow(-2 * t + 2, 2)) + 1) / 2;
    case Ease::InBack: return c3 * t * t * t - c1 * t * t;
    case Ease::OutBack: return 1 + c3 * Pow(t - 1, 3) + c1 * Pow(t - 1, 2);
    case Ease::InOutBack:
      return t < 0.5f ? (Pow(2 * t, 2) * ((c2 + 1) * 2 * t - c2)) / 2
                      : (Pow(2 * t - 2, 2) * ((c2 + 1) * (t * 2 - 2) + c2) + 2) / 2;
    case Ease::InElastic: return -std::pow(2.0f, 10 * t - 10) * std::sin((t * 10 - 10.75f) * c4);
    case Ease::OutElastic: return std::pow(2.0f, -10 * t) * std::sin((t * 10 - 0.75f) * c4) + 1;
    case Ease::InOutElastic:
      return t < 0.5f ? -(std::pow(2.0f, 20 * t - 10) * std::sin((20 * t - 11.125f) * c5)) / 2
                      : (std::pow(2.0f, -20 * t + 10) * std::sin((20 * t - 11.125f) * c5)) / 2 + 1;
    case Ease::InBounce: return 1 - OutBounce(1 - t);
    case Ease::OutBounce: return OutBounce(t);
    case Ease::InOutBounce:
      return t < 0.5f ? (1 - OutBounce(1 - 2 * t)) / 2 : (1 + OutBounce(2 * t - 1)) / 2;
  }
  return t;
}

const char* EaseName(Ease ease) {
  static const char* const kNames[kEaseCount] = {
      "Linear",    "InSine",     "OutSine",     "InOutSine",    "InQuad",     "OutQuad",
      "InOutQuad", "InCubic",    "OutCubic",    "InOutCubic",   "InQuart",    "OutQuart",
      "InOutQuart", "InQuint",   "OutQuint",    "InOutQuint",   "InExpo",     "OutExpo",
      "InOutExpo", "InCirc",     "OutCirc",     "InOutCirc",    "InBack",     "OutBack",
      "InOutBack", "InElastic",  "OutElastic",  "InOutElastic", "InBounce",   "OutBounce",
      "InOutBounce"};
  int i = static_cast<int>(ease);
  return i >= 0 && i < kEaseCount ? kNames[i] : "?";
}

// ---- the pool ----------------------------------------------------------------------------------

namespace {

// Float sums of frame times land a hair short of round durations (0.1f * 3 < 0.3f); a tween
// that is this close to its end has reached it.
constexpr double kEps = 1e-5;

enum class Kind : uint8_t {
  Move, MoveY, LocalMove, LocalMoveY, Jump, Scale, PunchScale, PunchPosition,
  ShakeScale, ShakePosition, Rotate, LocalRotate, LocalRotateBy,
  Float, Vector, Colour, Sequence,
};

bool IsValueKind(Kind k) { return k == Kind::Float || k == Kind::Vector || k == Kind::Colour; }

struct Slot {
  uint32_t generation = 1;
  bool used = false;
  bool started = false;
  bool paused = false;
  bool unscaled = false;
  bool hasTarget = false;
  bool fadeOut = false;
  Kind kind = Kind::Move;
  Ease ease = kDefaultEase;
  LoopType loopType = LoopType::Restart;
  int loops = 1;        // -1: endless
  int count = 0;        // jumps, or swings per second
  float duration = 0;   // one run; for a sequence its length
  float delay = 0;
  float delayLeft = 0;
  float param = 0;      // jump height, elasticity or randomness
  double position = 0;  // seconds since the start, loops included
  uint64_t born = 0;    // advance in which it was made
  uint64_t seed = 0;
  uint32_t parent = 0, parentGen = 0;  // owning sequence (parentGen 0: none)
  uint32_t seq = 0;                    // sequence data, for Kind::Sequence
  Ref<Object> target;
  Vector3 from, to;
  Quaternion qFrom, qTo;
  Color cFrom, cTo;
  std::function<void()> onComplete, onUpdate;
};

// Getters and setters of value tweens, kept beside the pool so the slots stay small.
struct Access {
  std::function<float()> getF;
  std::function<void(float)> setF;
  std::function<Vector3()> getV;
  std::function<void(Vector3)> setV;
  std::function<Color()> getC;
  std::function<void(Color)> setC;
};

struct SeqItem {
  double at = 0;
  double last = -1;  // local time last shown; -1: not reached in this run
  uint32_t index = 0, gen = 0;
  bool isCallback = false;
  std::function<void()> callback;
};

struct SeqData {
  std::vector<SeqItem> items;
  double lastStart = 0;  // where Join places the next tween
  int64_t pass = 0;      // loop being played
  double local = -1;     // time within the pass last shown; -1: before the start
  bool used = false;
};

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

float Unit(uint64_t h) { return static_cast<float>(h >> 40) / static_cast<float>(1ull << 24); }

Vector3 WithY(Vector3 p, float y) {
  p.y = y;
  return p;
}

float LerpF(float a, float b, float e, int64_t inc) {
  if (inc == 0) {
    if (e == 1) return b;
    if (e == 0) return a;
  }
  return a + (b - a) * (e + static_cast<float>(inc));
}

Vector3 LerpV(Vector3 a, Vector3 b, float e, int64_t inc) {
  return {LerpF(a.x, b.x, e, inc), LerpF(a.y, b.y, e, inc), LerpF(a.z, b.z, e, inc)};
}

Color LerpC(Color a, Color b, float e, int64_t inc) {
  return {LerpF(a.r, b.r, e, inc), LerpF(a.g, b.g, e, inc), LerpF(a.b, b.b, e, inc),
          LerpF(a.a, b.a, e, inc)};
}

// q applied n times.
Quaternion PowQ(Quaternion q, int64_t n) {
  q = q.Normalized();
  if (q.w < 0) q = {-q.x, -q.y, -q.z, -q.w};
  float half = std::acos(std::clamp(q.w, -1.0f, 1.0f));
  float s = std::sin(half);
  if (s < 1e-6f) return Quaternion::Identity();
  Vector3 axis{q.x / s, q.y / s, q.z / s};
  return Quaternion::AngleAxis(2 * half * kRad2Deg * static_cast<float>(n), axis);
}

Quaternion LerpQ(Quaternion a, Quaternion b, float e, int64_t inc) {
  Quaternion q = e == 1 ? b : e == 0 ? a : Slerp(a, b, e);
  if (inc != 0) q = (PowQ(b * a.Inverse(), inc) * q).Normalized();
  return q;
}

// Vertical offset of a jump arc: `jumps` hops over the eased fraction; exactly 0 at both ends.
float Hop(float e, int jumps, float height) {
  float phase = e * static_cast<float>(jumps);
  float f = phase - std::floor(phase);
  return height * std::sin(kPi * f);
}

int Swings(float perSecond, float duration) {
  return std::max(2, static_cast<int>(perSecond * duration));
}

// Punch offset as a fraction of the punch: swings that die away, the ones to the far side
// shortened by the elasticity.
float PunchCurve(float e, float duration, int vibrato, float elasticity) {
  if (e <= 0 || e >= 1) return 0;
  float w = std::sin(kPi * static_cast<float>(Swings(static_cast<float>(vibrato), duration)) * e);
  if (w < 0) w *= std::clamp(elasticity, 0.0f, 1.0f);
  return w * (1 - e);
}

// Turning point i of a shake in loop k; points 0 and n are the start value.
Vector3 ShakePoint(const Slot& s, int i, int n, int64_t k) {
  if (i <= 0 || i >= n) return {};
  float r = std::clamp(s.param, 0.0f, 180.0f) / 180.0f;
  float fade = s.fadeOut ? static_cast<float>(n - i) / static_cast<float>(n - 1) : 1.0f;
  float sign = ((i & 1) ? 1.0f : -1.0f) * ((s.seed & 1) ? 1.0f : -1.0f);
  uint64_t base = Mix(s.seed ^ Mix(static_cast<uint64_t>(k) * 0x100000001B3ull + static_cast<uint64_t>(i)));
  auto axis = [&](float strength, uint64_t salt) {
    return strength * sign * fade * (1 - r * Unit(Mix(base + salt)));
  };
  return {axis(s.to.x, 1), axis(s.to.y, 2), axis(s.to.z, 3)};
}

Vector3 ShakeOffset(const Slot& s, float e, int64_t k) {
  int n = Swings(static_cast<float>(s.count), s.duration);
  float x = e * static_cast<float>(n);
  int seg = std::clamp(static_cast<int>(std::floor(x)), 0, n - 1);
  float f = x - static_cast<float>(seg);
  float smooth = f * f * (3 - 2 * f);
  Vector3 a = ShakePoint(s, seg, n, k), b = ShakePoint(s, seg + 1, n, k);
  return a + (b - a) * smooth;
}

double Total(const Slot& s) {
  if (s.duration <= 0) return 0;
  if (s.loops < 0) return std::numeric_limits<double>::infinity();
  return static_cast<double>(s.duration) * s.loops;
}

}  // namespace

struct Tweens::Impl {
  std::vector<Slot> slots;
  std::vector<Access> access;  // parallel to slots
  std::vector<uint32_t> freeSlots;
  std::vector<SeqData> seqs;
  std::vector<uint32_t> freeSeqs;
  uint64_t tick = 0;
  int active = 0;

  static TweenHandle MakeHandle(uint32_t i, uint32_t gen) { return TweenHandle(i, gen); }
  static TweenSequence MakeSequence(uint32_t i, uint32_t gen) { return TweenSequence(i, gen); }
  static uint32_t IndexOf(const TweenHandle& h) { return h.index_; }
  static uint32_t GenOf(const TweenHandle& h) { return h.generation_; }

  bool Alive(uint32_t i, uint32_t gen) const {
    return gen != 0 && i < slots.size() && slots[i].used && slots[i].generation == gen;
  }
  Slot* Find(const TweenHandle& h) { return Alive(h.index_, h.generation_) ? &slots[h.index_] : nullptr; }

  // ---- making and dropping ----

  uint32_t Alloc(Kind kind) {
    uint32_t i;
    if (!freeSlots.empty()) {
      i = freeSlots.back();
      freeSlots.pop_back();
    } else {
      i = static_cast<uint32_t>(slots.size());
      slots.emplace_back();
      access.emplace_back();
    }
    Slot& s = slots[i];
    uint32_t gen = s.generation;
    s = Slot{};
    s.generation = gen;
    s.used = true;
    s.kind = kind;
    s.born = tick;
    if (kind == Kind::Sequence) {
      s.ease = Ease::Linear;
      uint32_t q;
      if (!freeSeqs.empty()) {
        q = freeSeqs.back();
        freeSeqs.pop_back();
      } else {
        q = static_cast<uint32_t>(seqs.size());
        seqs.emplace_back();
      }
      SeqData& d = seqs[q];
      d.items.clear();  // keeps its room for the next sequence
      d.lastStart = 0;
      d.pass = 0;
      d.local = -1;
      d.used = true;
      s.seq = q;
    }
    ++active;
    return i;
  }

  TweenHandle NewTween(Kind kind, Object* target, float duration) {
    uint32_t i = Alloc(kind);
    Slot& s = slots[i];
    s.duration = std::max(0.0f, duration);
    if (target) {
      s.target.Set(target);
      s.hasTarget = true;
    }
    return MakeHandle(i, s.generation);
  }

  void Free(uint32_t i) {
    Slot& s = slots[i];
    if (!s.used) return;
    uint32_t gen = s.generation;
    s.used = false;
    if (++s.generation == 0) s.generation = 1;
    --active;
    s.onComplete = nullptr;
    s.onUpdate = nullptr;
    s.target = nullptr;
    if (IsValueKind(s.kind)) access[i] = Access{};
    freeSlots.push_back(i);
    if (s.kind == Kind::Sequence) {
      uint32_t q = s.seq;
      // Dropping never makes tweens, so the sequence pool cannot move under this loop.
      for (size_t j = 0; j < seqs[q].items.size(); ++j) {
        SeqItem& it = seqs[q].items[j];
        if (it.isCallback) continue;
        if (Alive(it.index, it.gen) && slots[it.index].parent == i && slots[it.index].parentGen == gen)
          Free(it.index);
      }
      seqs[q].items.clear();
      seqs[q].used = false;
      freeSeqs.push_back(q);
    }
  }

  // Runs one of a slot's callbacks. It is moved out while it runs, so that it survives the pool
  // growing or the tween being dropped by the callback itself.
  void Fire(uint32_t i, uint32_t gen, std::function<void()> Slot::*member) {
    if (!Alive(i, gen) || !(slots[i].*member)) return;
    std::function<void()> fn = std::move(slots[i].*member);
    slots[i].*member = nullptr;
    fn();
    if (Alive(i, gen) && !(slots[i].*member)) slots[i].*member = std::move(fn);
  }

  template <class F, class... A>
  auto CallAccess(uint32_t i, F Access::*member, A... args) {
    uint32_t gen = slots[i].generation;
    F fn = std::move(access[i].*member);
    access[i].*member = nullptr;
    struct Restore {
      Impl* self;
      uint32_t i, gen;
      F Access::*member;
      F* fn;
      ~Restore() {
        if (self->Alive(i, gen) && !(self->access[i].*member)) self->access[i].*member = std::move(*fn);
      }
    } restore{this, i, gen, member, &fn};
    if constexpr (std::is_same_v<decltype(fn(args...)), void>) {
      if (fn) fn(args...);
    } else {
      using R = decltype(fn(args...));
      return fn ? fn(args...) : R{};
    }
  }

  // ---- running ----

  // Takes the start values. False when the tween is gone (its target, or dropped by a getter).
  bool Start(uint32_t i) {
    Slot& s = slots[i];
    uint32_t gen = s.generation;
    s.started = true;
    Object* o = s.hasTarget ? s.target.Get() : nullptr;
    if (s.hasTarget && !o) {
      Free(i);
      return false;
    }
    switch (s.kind) {
      case Kind::Move:
      case Kind::Jump: s.from = o->Position(); break;
      case Kind::MoveY: s.from.x = o->Position().y; break;
      case Kind::LocalMove:
      case Kind::PunchPosition:
      case Kind::ShakePosition: s.from = o->LocalPosition(); break;
      case Kind::LocalMoveY: s.from.x = o->LocalPosition().y; break;
      case Kind::Scale:
      case Kind::PunchScale:
      case Kind::ShakeScale: s.from = o->LocalScale(); break;
      case Kind::Rotate: s.qFrom = o->Rotation(); break;
      case Kind::LocalRotate:
      case Kind::LocalRotateBy: s.qFrom = o->LocalRotation(); break;
      case Kind::Float: {
        float v = CallAccess(i, &Access::getF);
        if (!Alive(i, gen)) return false;
        slots[i].from.x = v;
        break;
      }
      case Kind::Vector: {
        Vector3 v = CallAccess(i, &Access::getV);
        if (!Alive(i, gen)) return false;
        slots[i].from = v;
        break;
      }
      case Kind::Colour: {
        Color c = CallAccess(i, &Access::getC);
        if (!Alive(i, gen)) return false;
        slots[i].cFrom = c;
        break;
      }
      case Kind::Sequence: break;
    }
    Slot& now = slots[i];  // a getter may have grown the pool
    if (now.kind == Kind::ShakeScale || now.kind == Kind::ShakePosition) {
      World* w = World::Get();
      now.seed = w ? (static_cast<uint64_t>(w->Random()()) << 32) | w->Random()() : 0;
    }
    return true;
  }

  // Shows the tween at `pos` seconds after its start.
  void Evaluate(uint32_t i, double pos) {
    Slot& s = slots[i];
    if (s.kind == Kind::Sequence) {
      SeekSequence(i, pos);
      return;
    }
    int64_t k;
    float t;
    double d = s.duration;
    if (d <= 0 || (s.loops >= 0 && pos >= Total(s))) {
      k = std::max(0, s.loops - 1);
      t = 1;
    } else {
      k = static_cast<int64_t>(std::floor(pos / d));
      t = std::clamp(static_cast<float>((pos - static_cast<double>(k) * d) / d), 0.0f, 1.0f);
    }
    if (s.loopType == LoopType::Yoyo && (k & 1)) t = 1 - t;
    Apply(i, t, s.loopType == LoopType::Incremental ? k : 0, k);
  }

  void Apply(uint32_t i, float t, int64_t inc, int64_t loop) {
    Slot& s = slots[i];
    Object* o = nullptr;
    if (s.hasTarget) {
      o = s.target.Get();
      if (!o) return;
    }
    float e = EaseValue(s.ease, t);
    switch (s.kind) {
      case Kind::Move: o->SetPosition(LerpV(s.from, s.to, e, inc)); break;
      case Kind::MoveY: o->SetPosition(WithY(o->Position(), LerpF(s.from.x, s.to.x, e, inc))); break;
      case Kind::LocalMove: o->SetLocalPosition(LerpV(s.from, s.to, e, inc)); break;
      case Kind::LocalMoveY: o->SetLocalPosition(WithY(o->LocalPosition(), LerpF(s.from.x, s.to.x, e, inc))); break;
      case Kind::Jump: {
        Vector3 p = LerpV(s.from, s.to, e, inc);
        p.y += Hop(e, s.count, s.param);
        o->SetPosition(p);
        break;
      }
      case Kind::Scale: o->SetLocalScale(LerpV(s.from, s.to, e, inc)); break;
      case Kind::PunchScale:
        o->SetLocalScale(s.from + s.to * PunchCurve(e, s.duration, s.count, s.param));
        break;
      case Kind::PunchPosition:
        o->SetLocalPosition(s.from + s.to * PunchCurve(e, s.duration, s.count, s.param));
        break;
      case Kind::ShakeScale: o->SetLocalScale(s.from + ShakeOffset(s, e, loop)); break;
      case Kind::ShakePosition: o->SetLocalPosition(s.from + ShakeOffset(s, e, loop)); break;
      case Kind::Rotate: o->SetRotation(LerpQ(s.qFrom, s.qTo, e, inc)); break;
      case Kind::LocalRotate: o->SetLocalRotation(LerpQ(s.qFrom, s.qTo, e, inc)); break;
      case Kind::LocalRotateBy:
        o->SetLocalRotation((Quaternion::Euler(s.to * (e + static_cast<float>(inc))) * s.qFrom).Normalized());
        break;
      case Kind::Float: CallAccess(i, &Access::setF, LerpF(s.from.x, s.to.x, e, inc)); break;
      case Kind::Vector: CallAccess(i, &Access::setV, LerpV(s.from, s.to, e, inc)); break;
      case Kind::Colour: CallAccess(i, &Access::setC, LerpC(s.cFrom, s.cTo, e, inc)); break;
      case Kind::Sequence: break;
    }
  }

  // Moves a tween that runs on its own to `pos`; at its end it shows the end value, runs its
  // completion and is dropped.
  void MoveTo(uint32_t i, double pos) {
    uint32_t gen = slots[i].generation;
    double total = Total(slots[i]);
    bool done = pos >= total - kEps;
    if (done) pos = total;
    slots[i].position = pos;
    Evaluate(i, pos);
    Fire(i, gen, &Slot::onUpdate);
    if (!done || !Alive(i, gen)) return;
    Fire(i, gen, &Slot::onComplete);
    if (Alive(i, gen)) Free(i);
  }

  void Step(uint32_t i, float dt) {
    Slot& s = slots[i];
    if (s.hasTarget && !s.target.Get()) {
      Free(i);  // its object is gone: no callbacks
      return;
    }
    if (dt <= 0) return;
    if (!s.started) {
      s.delayLeft -= dt;
      if (s.delayLeft > kEps) return;
      dt = std::max(0.0f, -s.delayLeft);
      s.delayLeft = 0;
      if (!Start(i)) return;
    }
    MoveTo(i, slots[i].position + dt);
  }

  void Complete(uint32_t i) {
    uint32_t gen = slots[i].generation;
    if (!slots[i].started && !Start(i)) return;
    if (!Alive(i, gen)) return;
    Slot& s = slots[i];
    if (s.loops < 0) {
      // An endless tween completes at the end of the loop it is in.
      int64_t k = s.duration > 0 ? static_cast<int64_t>(std::floor(s.position / s.duration)) : 0;
      s.loops = static_cast<int>(std::min<int64_t>(k + 1, std::numeric_limits<int>::max()));
    }
    MoveTo(i, Total(s));
  }

  void Kill(uint32_t i, bool complete) {
    if (complete && slots[i].parentGen == 0)
      Complete(i);
    else
      Free(i);
  }

  // ---- sequences ----

  // Puts the tweens of a sequence back to their start values, the later ones first so that the
  // earliest start value of a shared property wins.
  bool Rewind(uint32_t i, uint32_t gen) {
    uint32_t q = slots[i].seq;
    for (size_t jj = seqs[q].items.size(); jj-- > 0;) {
      SeqItem& it = seqs[q].items[jj];
      if (it.isCallback) continue;
      double last = it.last;
      it.last = -1;
      if (last <= 0 || !Alive(it.index, it.gen) || !slots[it.index].started) continue;
      uint32_t c = it.index;
      if (slots[c].kind == Kind::Sequence) {
        if (!Rewind(c, slots[c].generation)) return false;
        uint32_t cq = slots[c].seq;
        seqs[cq].pass = 0;
        seqs[cq].local = -1;
      } else {
        Evaluate(c, 0);
      }
      if (!Alive(i, gen)) return false;
    }
    return true;
  }

  // Plays the current pass of a sequence from local time `from` to `to` (either way), showing its
  // tweens and running the callbacks passed on the way. False when the sequence is gone.
  bool RunPass(uint32_t i, uint32_t gen, double from, double to) {
    uint32_t q = slots[i].seq;
    bool forward = to >= from;
    size_t n = seqs[q].items.size();
    for (size_t jj = 0; jj < n; ++jj) {
      size_t j = forward ? jj : n - 1 - jj;
      SeqItem& it = seqs[q].items[j];
      if (it.isCallback) {
        bool hit = forward ? (it.at > from + kEps && it.at <= to + kEps)
                           : (it.at >= to - kEps && it.at < from - kEps);
        if (!hit) continue;
        std::function<void()> fn = std::move(it.callback);
        it.callback = nullptr;
        if (fn) fn();
        if (!Alive(i, gen)) return false;
        SeqItem& again = seqs[q].items[j];
        if (!again.callback) again.callback = std::move(fn);
        continue;
      }
      uint32_t c = it.index, cg = it.gen;
      if (!Alive(c, cg)) continue;
      if (slots[c].hasTarget && !slots[c].target.Get()) {
        Free(c);
        continue;
      }
      double t0 = it.at + slots[c].delay;
      double total = Total(slots[c]);
      double local = to - t0;
      if (local < -kEps) {
        if (forward || it.last <= 0) continue;
        local = 0;
      }
      local = std::clamp(local, 0.0, total);
      if (local > total - kEps) local = total;
      double prev = it.last;
      if (local == prev) continue;
      it.last = local;
      if (!slots[c].started) {
        if (!Start(c)) continue;
        if (!Alive(i, gen)) return false;
      }
      slots[c].position = local;
      Evaluate(c, local);
      if (!Alive(i, gen)) return false;
      Fire(c, cg, &Slot::onUpdate);
      if (!Alive(i, gen)) return false;
      if (forward && local == total && prev < total) {
        Fire(c, cg, &Slot::onComplete);
        if (!Alive(i, gen)) return false;
      }
    }
    seqs[q].local = to;
    return true;
  }

  void SeekSequence(uint32_t i, double pos) {
    uint32_t gen = slots[i].generation;
    const Slot& s = slots[i];
    uint32_t q = s.seq;
    double len = s.duration;
    bool yoyo = s.loopType == LoopType::Yoyo;
    Ease ease = s.ease;
    int64_t k;
    double local;
    if (len <= 0 || (s.loops >= 0 && pos >= Total(s))) {
      k = std::max(0, s.loops - 1);
      local = len;
    } else {
      k = static_cast<int64_t>(std::floor(pos / len));
      local = pos - static_cast<double>(k) * len;
    }
    auto passEnd = [&](int64_t pass) { return (yoyo && (pass & 1)) ? 0.0 : len; };
    auto shown = [&](int64_t pass, double l) {
      double x = (yoyo && (pass & 1)) ? len - l : l;
      if (ease != Ease::Linear && len > 0)
        x = std::clamp(len * EaseValue(ease, static_cast<float>(x / len)), 0.0, len);
      return x;
    };
    if (k < seqs[q].pass) seqs[q].pass = k;  // sought back over a loop: no callbacks
    while (seqs[q].pass < k) {
      int64_t pass = seqs[q].pass;
      if (!RunPass(i, gen, seqs[q].local, passEnd(pass))) return;
      seqs[q].pass = pass + 1;
      if (yoyo) {
        seqs[q].local = passEnd(pass);
      } else {
        if (!Rewind(i, gen)) return;
        seqs[q].local = -1;
      }
    }
    RunPass(i, gen, seqs[q].local, shown(k, local));
  }

  void AddToSequence(const TweenHandle& seqH, const TweenHandle& child, double at, bool join) {
    Slot* s = Find(seqH);
    if (!s || s->kind != Kind::Sequence) return;
    SeqData& d = seqs[s->seq];
    if (s->started) {
      Log::Warning("tween sequence: cannot add to a sequence that has started");
      return;
    }
    Slot* c = Find(child);
    if (!c) return;  // an ended tween adds nothing
    if (c == s || c->parentGen != 0 || c->started) {
      Log::Warning("tween sequence: the tween is already running or in a sequence");
      return;
    }
    if (join) at = d.lastStart;
    if (at < 0) at = 0;
    if (c->loops < 0) {
      Log::Warning("tween sequence: an endless tween inside a sequence runs once");
      c->loops = 1;
    }
    c->parent = seqH.index_;
    c->parentGen = seqH.generation_;
    SeqItem it;
    it.at = at;
    it.index = child.index_;
    it.gen = child.generation_;
    d.items.push_back(std::move(it));
    d.lastStart = at;
    double end = at + c->delay + Total(*c);
    s->duration = static_cast<float>(std::max<double>(s->duration, end));
  }

  void AddCallback(const TweenHandle& seqH, double at, std::function<void()> fn, bool atEnd) {
    Slot* s = Find(seqH);
    if (!s || s->kind != Kind::Sequence) return;
    if (s->started) {
      Log::Warning("tween sequence: cannot add to a sequence that has started");
      return;
    }
    if (atEnd) at = s->duration;
    if (at < 0) at = 0;
    SeqItem it;
    it.at = at;
    it.isCallback = true;
    it.callback = std::move(fn);
    seqs[s->seq].items.push_back(std::move(it));
    s->duration = static_cast<float>(std::max<double>(s->duration, at));
  }
};

// ---- Tweens ------------------------------------------------------------------------------------

Tweens::Tweens() : impl_(std::make_unique<Impl>()) { SetCapacity(256, 16); }

Tweens::~Tweens() = default;

void Tweens::Advance(float scaledDt, float unscaledDt) {
  Impl& m = *impl_;
  ++m.tick;
  // Tweens made by callbacks during this advance wait for the next one; indices, not
  // references, because callbacks may grow the pool.
  size_t n = m.slots.size();
  for (size_t i = 0; i < n; ++i) {
    const Slot& s = m.slots[i];
    if (!s.used || s.parentGen != 0 || s.paused || s.born == m.tick) continue;
    m.Step(static_cast<uint32_t>(i), s.unscaled ? unscaledDt : scaledDt);
  }
}

void Tweens::Clear() {
  Impl& m = *impl_;
  for (size_t i = 0; i < m.slots.size(); ++i)
    if (m.slots[i].used) m.Free(static_cast<uint32_t>(i));
}

void Tweens::SetCapacity(int tweens, int sequences) {
  Impl& m = *impl_;
  size_t t = static_cast<size_t>(std::max(0, tweens)) + static_cast<size_t>(std::max(0, sequences));
  size_t q = static_cast<size_t>(std::max(0, sequences));
  if (t > m.slots.capacity()) {
    m.slots.reserve(t);
    m.access.reserve(t);
    m.freeSlots.reserve(t);
  }
  if (q > m.seqs.capacity()) {
    m.seqs.reserve(q);
    m.freeSeqs.reserve(q);
  }
}

size_t Tweens::TweenCapacity() const { return impl_->slots.capacity(); }
size_t Tweens::SequenceCapacity() const { return impl_->seqs.capacity(); }
int Tweens::ActiveCount() const { return impl_->active; }

void Tweens::Kill(Object* target, bool complete) {
  if (!target) return;
  Impl& m = *impl_;
  // Collected first: completion callbacks may start new tweens on the same object, and those
  // are not meant to be killed.
  std::vector<TweenHandle> victims;
  for (size_t i = 0; i < m.slots.size(); ++i) {
    const Slot& s = m.slots[i];
    if (s.used && s.hasTarget && s.target.Get() == target)
      victims.push_back(Impl::MakeHandle(static_cast<uint32_t>(i), s.generation));
  }
  for (const TweenHandle& h : victims)
    if (m.Find(h)) m.Kill(Impl::IndexOf(h), complete);
}

// ---- handles -----------------------------------------------------------------------------------

namespace {
Tweens::Impl* Engine() {
  World* w = World::Get();
  return w ? &w->Tweening().Internal() : nullptr;
}

struct Found {
  Tweens::Impl* m;
  Slot* s;
};
Found Lookup(const TweenHandle& h) {
  Tweens::Impl* m = Engine();
  return {m, m ? m->Find(h) : nullptr};
}
}  // namespace

TweenHandle TweenHandle::SetEase(Ease ease) const {
  auto [m, s] = Lookup(*this);
  if (s) s->ease = ease;
  return *this;
}

TweenHandle TweenHandle::SetDelay(float seconds) const {
  auto [m, s] = Lookup(*this);
  if (s && !s->started) {
    s->delay = std::max(0.0f, seconds);
    s->delayLeft = s->delay;
  }
  return *this;
}

TweenHandle TweenHandle::SetLoops(int loops, LoopType type) const {
  auto [m, s] = Lookup(*this);
  if (s) {
    s->loops = loops < 0 ? -1 : std::max(1, loops);
    s->loopType = type;
    if (s->parentGen != 0 && s->loops < 0) s->loops = 1;
  }
  return *this;
}

TweenHandle TweenHandle::SetUpdateUnscaled(bool unscaled) const {
  auto [m, s] = Lookup(*this);
  if (s) s->unscaled = unscaled;
  return *this;
}

TweenHandle TweenHandle::OnComplete(std::function<void()> fn) const {
  auto [m, s] = Lookup(*this);
  if (s) s->onComplete = std::move(fn);
  return *this;
}

TweenHandle TweenHandle::OnUpdate(std::function<void()> fn) const {
  auto [m, s] = Lookup(*this);
  if (s) s->onUpdate = std::move(fn);
  return *this;
}

TweenHandle TweenHandle::Pause() const {
  auto [m, s] = Lookup(*this);
  if (s) s->paused = true;
  return *this;
}

TweenHandle TweenHandle::Play() const {
  auto [m, s] = Lookup(*this);
  if (s) s->paused = false;
  return *this;
}

void TweenHandle::Kill(bool complete) const {
  auto [m, s] = Lookup(*this);
  if (s) m->Kill(index_, complete);
}

bool TweenHandle::IsActive() const {
  auto [m, s] = Lookup(*this);
  return s != nullptr;
}

bool TweenHandle::IsPlaying() const {
  auto [m, s] = Lookup(*this);
  return s && !s->paused;
}

float TweenHandle::Duration() const {
  auto [m, s] = Lookup(*this);
  return s ? s->duration : 0;
}

TweenSequence TweenSequence::Append(TweenHandle tween) {
  if (Tweens::Impl* m = Engine()) {
    Slot* s = m->Find(*this);
    if (s) m->AddToSequence(*this, tween, s->duration, false);
  }
  return *this;
}

TweenSequence TweenSequence::Join(TweenHandle tween) {
  if (Tweens::Impl* m = Engine()) m->AddToSequence(*this, tween, 0, true);
  return *this;
}

TweenSequence TweenSequence::Insert(float time, TweenHandle tween) {
  if (Tweens::Impl* m = Engine()) m->AddToSequence(*this, tween, time, false);
  return *this;
}

TweenSequence TweenSequence::AppendInterval(float seconds) {
  auto [m, s] = Lookup(*this);
  if (s && s->kind == Kind::Sequence && !s->started) s->duration += std::max(0.0f, seconds);
  return *this;
}

TweenSequence TweenSequence::AppendCallback(std::function<void()> fn) {
  if (Tweens::Impl* m = Engine()) m->AddCallback(*this, 0, std::move(fn), true);
  return *this;
}

TweenSequence TweenSequence::InsertCallback(float time, std::function<void()> fn) {
  if (Tweens::Impl* m = Engine()) m->AddCallback(*this, time, std::move(fn), false);
  return *this;
}

// ---- factories ---------------------------------------------------------------------------------

namespace {

// A tween of `kind` on `o`, or an empty handle when there is no World or no object.
TweenHandle Make(Kind kind, Object* o, float duration, Slot** out) {
  Tweens::Impl* m = Engine();
  if (!m || !o) return {};
  TweenHandle h = m->NewTween(kind, o, duration);
  *out = m->Find(h);
  return h;
}

TweenHandle Vec(Kind kind, Object* o, Vector3 to, float duration) {
  Slot* s = nullptr;
  TweenHandle h = Make(kind, o, duration, &s);
  if (s) s->to = to;
  return h;
}

TweenHandle Rot(Kind kind, Object* o, Quaternion to, float duration) {
  Slot* s = nullptr;
  TweenHandle h = Make(kind, o, duration, &s);
  if (s) s->qTo = to.Normalized();
  return h;
}

TweenHandle Punch(Kind kind, Object* o, Vector3 punch, float duration, int vibrato, float elasticity) {
  Slot* s = nullptr;
  TweenHandle h = Make(kind, o, duration, &s);
  if (s) {
    s->to = punch;
    s->count = std::max(1, vibrato);
    s->param = elasticity;
  }
  return h;
}

TweenHandle Shake(Kind kind, Object* o, float duration, Vector3 strength, int vibrato, float randomness,
                  bool fadeOut) {
  Slot* s = nullptr;
  TweenHandle h = Make(kind, o, duration, &s);
  if (s) {
    s->to = strength;
    s->count = std::max(1, vibrato);
    s->param = randomness;
    s->fadeOut = fadeOut;
  }
  return h;
}

template <class Get, class Set>
TweenHandle Value(Kind kind, Object* owner, Get get, Set set, float duration,
                  Get Access::*getM, Set Access::*setM, Slot** out) {
  Tweens::Impl* m = Engine();
  if (!m || !set) return {};
  TweenHandle h = m->NewTween(kind, owner, duration);
  uint32_t i = Tweens::Impl::IndexOf(h);
  m->access[i].*getM = std::move(get);
  m->access[i].*setM = std::move(set);
  *out = m->Find(h);
  return h;
}

}  // namespace

namespace Tween {

TweenHandle Move(Object* o, Vector3 worldTo, float duration) { return Vec(Kind::Move, o, worldTo, duration); }

TweenHandle MoveY(Object* o, float worldY, float duration) {
  return Vec(Kind::MoveY, o, {worldY, 0, 0}, duration);
}

TweenHandle LocalMove(Object* o, Vector3 localTo, float duration) {
  return Vec(Kind::LocalMove, o, localTo, duration);
}

TweenHandle LocalMoveY(Object* o, float localY, float duration) {
  return Vec(Kind::LocalMoveY, o, {localY, 0, 0}, duration);
}

TweenHandle Jump(Object* o, Vector3 worldTo, float jumpPower, int numJumps, float duration) {
  Slot* s = nullptr;
  TweenHandle h = Make(Kind::Jump, o, duration, &s);
  if (s) {
    s->to = worldTo;
    s->param = jumpPower;
    s->count = std::max(1, numJumps);
  }
  return h;
}

TweenHandle Scale(Object* o, Vector3 to, float duration) { return Vec(Kind::Scale, o, to, duration); }

TweenHandle Scale(Object* o, float uniformTo, float duration) {
  return Vec(Kind::Scale, o, {uniformTo, uniformTo, uniformTo}, duration);
}

TweenHandle PunchScale(Object* o, Vector3 punch, float duration, int vibrato, float elasticity) {
  return Punch(Kind::PunchScale, o, punch, duration, vibrato, elasticity);
}

TweenHandle PunchPosition(Object* o, Vector3 punch, float duration, int vibrato, float elasticity) {
  return Punch(Kind::PunchPosition, o, punch, duration, vibrato, elasticity);
}

TweenHandle ShakeScale(Object* o, float duration, Vector3 strength, int vibrato, float randomness,
                       bool fadeOut) {
  return Shake(Kind::ShakeScale, o, duration, strength, vibrato, randomness, fadeOut);
}

TweenHandle ShakePosition(Object* o, float duration, Vector3 strength, int vibrato, float randomness,
                          bool fadeOut) {
  return Shake(Kind::ShakePosition, o, duration, strength, vibrato, randomness, fadeOut);
}

TweenHandle Rotate(Object* o, Vector3 eulerTo, float duration) {
  return Rot(Kind::Rotate, o, Quaternion::Euler(eulerTo), duration);
}

TweenHandle Rotate(Object* o, Quaternion to, float duration) { return Rot(Kind::Rotate, o, to, duration); }

TweenHandle LocalRotate(Object* o, Vector3 eulerTo, float duration) {
  return Rot(Kind::LocalRotate, o, Quaternion::Euler(eulerTo), duration);
}

TweenHandle LocalRotate(Object* o, Quaternion to, float duration) {
  return Rot(Kind::LocalRotate, o, to, duration);
}

TweenHandle LocalRotateBy(Object* o, Vector3 eulerBy, float duration) {
  return Vec(Kind::LocalRotateBy, o, eulerBy, duration);
}

TweenHandle Float(std::function<float()> get, std::function<void(float)> set, float to, float duration) {
  return Float(nullptr, std::move(get), std::move(set), to, duration);
}

TweenHandle Float(Object* owner, std::function<float()> get, std::function<void(float)> set, float to,
                  float duration) {
  Slot* s = nullptr;
  TweenHandle h = Value(Kind::Float, owner, std::move(get), std::move(set), duration, &Access::getF,
                        &Access::setF, &s);
  if (s) s->to.x = to;
  return h;
}

TweenHandle ColorTo(std::function<Color()> get, std::function<void(Color)> set, Color to, float duration) {
  return ColorTo(nullptr, std::move(get), std::move(set), to, duration);
}

TweenHandle ColorTo(Object* owner, std::function<Color()> get, std::function<void(Color)> set, Color to,
                    float duration) {
  Slot* s = nullptr;
  TweenHandle h = Value(Kind::Colour, owner, std::move(get), std::move(set), duration, &Access::getC,
                        &Access::setC, &s);
  if (s) s->cTo = to;
  return h;
}

TweenHandle Vector3To(std::function<Vector3()> get, std::function<void(Vector3)> set, Vector3 to,
                      float duration) {
  return Vector3To(nullptr, std::move(get), std::move(set), to, duration);
}

TweenHandle Vector3To(Object* owner, std::function<Vector3()> get, std::function<void(Vector3)> set,
                      Vector3 to, float duration) {
  Slot* s = nullptr;
  TweenHandle h = Value(Kind::Vector, owner, std::move(get), std::move(set), duration, &Access::getV,
                        &Access::setV, &s);
  if (s) s->to = to;
  return h;
}

TweenSequence NewSequence() {
  Tweens::Impl* m = Engine();
  if (!m) return {};
  uint32_t i = m->Alloc(Kind::Sequence);
  return Tweens::Impl::MakeSequence(i, m->slots[i].generation);
}

}  // namespace Tween
