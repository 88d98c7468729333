// Tweens and tween sequences, driven through World frames.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/Tween.h"
#include "platform/World.h"

namespace {

// `frames` frames of `dt` seconds each.
void Frames(World& w, int frames, float dt = 0.1f) {
  for (int i = 0; i < frames; ++i) w.Tick(dt);
}

// ---- easing ------------------------------------------------------------------------------------

struct EaseCase {
  Ease ease;
  float atQuarter;  // the curve's value at t = 0.25
};

TEST(TweenEase, EveryCurveStartsAtZeroEndsAtOneAndHasItsShape) {
  const std::vector<EaseCase> cases = {
      {Ease::Linear, 0.25f},          {Ease::InSine, 0.0761205f},     {Ease::OutSine, 0.3826834f},
      {Ease::InOutSine, 0.1464466f},  {Ease::InQuad, 0.0625f},        {Ease::OutQuad, 0.4375f},
      {Ease::InOutQuad, 0.125f},      {Ease::InCubic, 0.015625f},     {Ease::OutCubic, 0.578125f},
      {Ease::InOutCubic, 0.0625f},    {Ease::InQuart, 0.00390625f},   {Ease::OutQuart, 0.68359375f},
      {Ease::InOutQuart, 0.03125f},   {Ease::InQuint, 0.0009765625f}, {Ease::OutQuint, 0.7626953f},
      {Ease::InOutQuint, 0.015625f},  {Ease::InExpo, 0.0055243f},     {Ease::OutExpo, 0.8232233f},
      {Ease::InOutExpo, 0.015625f},   {Ease::InCirc, 0.0317542f},     {Ease::OutCirc, 0.6614378f},
      {Ease::InOutCirc, 0.0669873f},  {Ease::InBack, -0.0641366f},    {Ease::OutBack, 0.8174097f},
      {Ease::InOutBack, -0.0996818f}, {Ease::InElastic, -0.0055243f}, {Ease::OutElastic, 0.9116117f},
      {Ease::InOutElastic, 0.0119694f}, {Ease::InBounce, 0.02734375f}, {Ease::OutBounce, 0.47265625f},
      {Ease::InOutBounce, 0.1171875f},
  };
  ASSERT_EQ(static_cast<int>(cases.size()), kEaseCount);
  std::set<std::string> names;
  for (const EaseCase& c : cases) {
    SCOPED_TRACE(EaseName(c.ease));
    names.insert(EaseName(c.ease));
    EXPECT_EQ(EaseValue(c.ease, 0.0f), 0.0f);
    EXPECT_EQ(EaseValue(c.ease, 1.0f), 1.0f);
    // The pinned ends must not hide a jump: the curve itself runs into them.
    EXPECT_NEAR(EaseValue(c.ease, 1e-5f), 0.0f, 0.01f);
    EXPECT_NEAR(EaseValue(c.ease, 1 - 1e-5f), 1.0f, 0.01f);
    EXPECT_NEAR(EaseValue(c.ease, 0.25f), c.atQuarter, 1e-5f);
  }
  EXPECT_EQ(static_cast<int>(names.size()), kEaseCount);
}

// ---- single tweens -----------------------------------------------------------------------------

class TweenTest : public ::testing::Test {
 protected:
  World w;
  Object* o = w.CreateObject("o");
};

struct EndCase {
  const char* name;
  std::function<TweenHandle(Object*)> make;
  std::function<bool(Object*)> atEnd;  // exact comparison
};

TEST_F(TweenTest, TransformTweensLandExactlyOnTheirEndValueInTheFrameTheyEnd) {
  const Vector3 p{1.3f, -0.7f, 2.9f};
  const Quaternion q = Quaternion::Euler(10, 250, -30).Normalized();
  const std::vector<EndCase> cases = {
      {"Move", [&](Object* x) { return Tween::Move(x, p, 1); },
       [&](Object* x) { return x->Position() == p; }},
      {"LocalMove", [&](Object* x) { return Tween::LocalMove(x, p, 1); },
       [&](Object* x) { return x->LocalPosition() == p; }},
      {"MoveY", [&](Object* x) { return Tween::MoveY(x, 4.1f, 1); },
       [&](Object* x) { return x->Position() == Vector3(0.3f, 4.1f, 0.3f); }},
      {"Jump", [&](Object* x) { return Tween::Jump(x, p, 3, 2, 1); },
       [&](Object* x) { return x->Position() == p; }},
      {"Scale", [&](Object* x) { return Tween::Scale(x, p, 1); },
       [&](Object* x) { return x->LocalScale() == p; }},
      {"ScaleUniform", [&](Object* x) { return Tween::Scale(x, 0.37f, 1); },
       [&](Object* x) { return x->LocalScale() == Vector3(0.37f, 0.37f, 0.37f); }},
      {"Rotate", [&](Object* x) { return Tween::Rotate(x, Vector3{10, 250, -30}, 1); },
       [&](Object* x) { return x->Rotation() == q; }},
      {"LocalRotate", [&](Object* x) { return Tween::LocalRotate(x, q, 1); },
       [&](Object* x) { return x->LocalRotation() == q; }},
      {"PunchScale", [&](Object* x) { return Tween::PunchScale(x, {0.4f, 0.4f, 0.4f}, 1); },
       [&](Object* x) { return x->LocalScale() == Vector3(1.1f, 0.9f, 1.2f); }},
      {"ShakePosition", [&](Object* x) { return Tween::ShakePosition(x, 1, {1, 1, 1}, 12); },
       [&](Object* x) { return x->LocalPosition() == Vector3(0.3f, 0.2f, 0.3f); }},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    Object* x = w.CreateObject(c.name);
    x->SetLocalPosition({0.3f, 0.2f, 0.3f});
    x->SetLocalScale({1.1f, 0.9f, 1.2f});
    int completed = 0;
    TweenHandle h = c.make(x).OnComplete([&] { ++completed; });
    Frames(w, 9);
    EXPECT_FALSE(c.atEnd(x));
    EXPECT_EQ(completed, 0);
    EXPECT_TRUE(h.IsActive());
    Frames(w, 1);  // 10 x 0.1f falls a hair short of 1 in floats; it still counts as the end
    EXPECT_TRUE(c.atEnd(x));
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(h.IsActive());
    Frames(w, 5);
    EXPECT_EQ(completed, 1);
    EXPECT_TRUE(c.atEnd(x));
  }
}

TEST_F(TweenTest, DefaultEaseIsOutQuadAndSetEaseChangesIt) {
  Object* lin = w.CreateObject("lin");
  Tween::Move(o, {10, 0, 0}, 1);
  Tween::Move(lin, {10, 0, 0}, 1).SetEase(Ease::Linear);
  Frames(w, 5);
  EXPECT_NEAR(o->Position().x, 7.5f, 1e-3f);
  EXPECT_NEAR(lin->Position().x, 5.0f, 1e-3f);
}

TEST_F(TweenTest, JumpArcPeaksAtItsHeightWithOneHopPerJump) {
  struct Case {
    float power;
    int jumps;
  };
  for (Case c : {Case{2.0f, 1}, Case{-10.0f, 1}, Case{1.5f, 3}}) {
    SCOPED_TRACE(c.jumps);
    Object* x = w.CreateObject("x");
    x->SetPosition({0, 1, 0});
    Tween::Jump(x, {6, 1, 0}, c.power, c.jumps, 1).SetEase(Ease::Linear);
    std::vector<float> ys;
    for (int i = 0; i < 50; ++i) {
      w.Tick(0.02f);
      ys.push_back(x->Position().y - 1);
    }
    float extreme = 0;
    int hops = 0;
    for (size_t i = 1; i + 1 < ys.size(); ++i) {
      if (std::fabs(ys[i]) > std::fabs(extreme)) extreme = ys[i];
      if (std::fabs(ys[i]) > std::fabs(ys[i - 1]) && std::fabs(ys[i]) >= std::fabs(ys[i + 1])) ++hops;
    }
    EXPECT_NEAR(extreme, c.power, std::fabs(c.power) * 0.03f);
    EXPECT_EQ(hops, c.jumps);
    EXPECT_EQ(x->Position(), Vector3(6, 1, 0));
  }
}

TEST_F(TweenTest, StartValueIsTakenWhenTheDelayEnds) {
  TweenHandle h = Tween::Scale(o, 3.0f, 1).SetDelay(0.5f).SetEase(Ease::Linear);
  Frames(w, 3);
  EXPECT_EQ(o->LocalScale(), Vector3::One());  // still waiting
  o->SetLocalScale({2, 2, 2});                 // changed before the tween starts
  Frames(w, 7);                              // 0.5 s of delay, then 0.5 s of the tween
  EXPECT_NEAR(o->LocalScale().x, 2.5f, 1e-4f);
  Frames(w, 5);
  EXPECT_EQ(o->LocalScale(), Vector3(3, 3, 3));
  EXPECT_FALSE(h.IsActive());
}

TEST_F(TweenTest, ValueTweensGoThroughGetterAndSetter) {
  float size = 11;
  int gets = 0;
  Color tint{1, 1, 1, 1};
  Vector3 v{1, 2, 3};
  Tween::Float([&] { ++gets; return size; }, [&](float s) { size = s; }, 6.7f, 1);
  Tween::ColorTo(o, [&] { return tint; }, [&](Color c) { tint = c; }, Color{1, 0, 0, 0.5f}, 0.5f)
      .SetEase(Ease::Linear);
  Tween::Vector3To([&] { return v; }, [&](Vector3 x) { v = x; }, {0, 0, 0}, 1).SetDelay(0.5f);
  Frames(w, 3);
  EXPECT_NEAR(tint.g, 0.4f, 1e-4f);
  EXPECT_EQ(v, Vector3(1, 2, 3));
  Frames(w, 7);
  EXPECT_EQ(size, 6.7f);
  EXPECT_EQ(gets, 1);
  EXPECT_EQ(tint, Color(1, 0, 0, 0.5f));
  EXPECT_GT(v.x, 0);  // half way through after its delay
  Frames(w, 5);
  EXPECT_EQ(v, Vector3(0, 0, 0));
}

struct LoopCase {
  LoopType type;
  int loops;
  float atQuarterSecond;  // x after 0.25 s: inside the second loop
  float atEnd;
};

TEST_F(TweenTest, LoopsRepeatAndCompleteOnceAfterTheLastLoop) {
  const std::vector<LoopCase> cases = {
      {LoopType::Restart, 3, 0.25f, 1}, {LoopType::Yoyo, 3, 0.75f, 1},
      {LoopType::Yoyo, 2, 0.75f, 0},    {LoopType::Incremental, 3, 1.25f, 3},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type) * 10 + c.loops);
    Object* x = w.CreateObject("x");
    int completed = 0;
    Tween::Move(x, {1, 0, 0}, 0.2f).SetEase(Ease::Linear).SetLoops(c.loops, c.type).OnComplete([&] {
      ++completed;
    });
    Frames(w, 5, 0.05f);
    EXPECT_NEAR(x->Position().x, c.atQuarterSecond, 1e-4f);
    Frames(w, 4 * c.loops - 6, 0.05f);
    EXPECT_EQ(completed, 0);  // one frame before the end of the last loop
    Frames(w, 1, 0.05f);
    EXPECT_EQ(completed, 1);
    EXPECT_NEAR(x->Position().x, c.atEnd, 1e-5f);
    Frames(w, 10, 0.05f);
    EXPECT_EQ(completed, 1);
  }
}

TEST_F(TweenTest, EndlessLoopRunsUntilKilledAndCompletesAtTheEndOfItsLoop) {
  int completed = 0;
  TweenHandle h = Tween::MoveY(o, 1.3f, 1).SetEase(Ease::InOutSine).SetLoops(-1, LoopType::Yoyo).OnComplete([&] {
    ++completed;
  });
  Frames(w, 115);  // 11.5 s: half way down in the twelfth run
  EXPECT_TRUE(h.IsPlaying());
  EXPECT_NEAR(o->Position().y, 0.65f, 1e-3f);
  h.Kill(true);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(o->Position().y, 0.0f);  // the twelfth run goes back down
  EXPECT_FALSE(h.IsActive());
}

TEST_F(TweenTest, SpinByAFullTurnLoopsWithoutEnd) {
  Tween::LocalRotateBy(o, {0, 360, 0}, 3).SetEase(Ease::Linear).SetLoops(-1);
  Frames(w, 15);
  EXPECT_NEAR(Angle(o->LocalRotation(), Quaternion::Identity()), 180.0f, 0.1f);
  Frames(w, 30);  // 4.5 s: half a turn into the second spin
  EXPECT_NEAR(Angle(o->LocalRotation(), Quaternion::Identity()), 180.0f, 0.1f);
  Frames(w, 3);  // 1.8 s into the second spin: 216 degrees
  EXPECT_NEAR((o->LocalRotation() * Vector3::Forward()).x, std::sin(216 * kDeg2Rad), 1e-3f);
}

TEST_F(TweenTest, TimeScaleZeroFreezesGameTimeTweensButNotUnscaledOnes) {
  Object* ui = w.CreateObject("ui");
  int done = 0;
  TweenHandle game = Tween::Move(o, {1, 0, 0}, 0.5f);
  Tween::Move(ui, {1, 0, 0}, 0.5f).SetUpdateUnscaled().OnComplete([&] { ++done; });
  w.SetTimeScale(0);
  Frames(w, 10);
  EXPECT_EQ(o->Position(), Vector3::Zero());
  EXPECT_EQ(ui->Position(), Vector3(1, 0, 0));
  EXPECT_EQ(done, 1);
  w.SetTimeScale(2);
  Frames(w, 3);  // 0.6 s of game time
  EXPECT_EQ(o->Position(), Vector3(1, 0, 0));
  EXPECT_FALSE(game.IsActive());
}

TEST_F(TweenTest, PauseHoldsATweenUntilPlay) {
  TweenHandle h = Tween::LocalMove(o, {1, 0, 0}, 0.4f).SetEase(Ease::Linear);
  Frames(w, 2);
  h.Pause();
  Frames(w, 10);
  EXPECT_FALSE(h.IsPlaying());
  EXPECT_TRUE(h.IsActive());
  EXPECT_NEAR(o->LocalPosition().x, 0.5f, 1e-5f);
  h.Play();
  Frames(w, 2);
  EXPECT_EQ(o->LocalPosition().x, 1.0f);
}

TEST_F(TweenTest, TweensDieWithTheirTargetWithoutCallbacks) {
  Object* owner = w.CreateObject("owner");
  int callbacks = 0;
  int sets = 0;
  TweenHandle move = Tween::Move(o, {5, 0, 0}, 1).OnComplete([&] { ++callbacks; });
  TweenHandle value =
      Tween::Float(owner, [] { return 0.0f; }, [&](float) { ++sets; }, 1, 1).OnComplete([&] { ++callbacks; });
  Frames(w, 2);
  w.Destroy(o);
  w.Destroy(owner);
  int setsBefore = sets;
  Frames(w, 1);  // still there during this frame; removed at its end
  Frames(w, 20);
  EXPECT_FALSE(move.IsActive());
  EXPECT_FALSE(value.IsActive());
  EXPECT_EQ(callbacks, 0);
  EXPECT_EQ(sets, setsBefore + 1);
  EXPECT_EQ(w.Tweening().ActiveCount(), 0);
}

TEST_F(TweenTest, KillByTargetKillsOnlyThatObjectsTweens) {
  Object* other = w.CreateObject("other");
  int completed = 0;
  TweenHandle a = Tween::Move(o, {1, 0, 0}, 1);
  TweenHandle b = Tween::Scale(o, 2.0f, 1).SetDelay(3);
  TweenHandle c = Tween::Move(other, {1, 0, 0}, 1).OnComplete([&] { ++completed; });
  Frames(w, 2);
  w.Tweening().Kill(o);
  EXPECT_FALSE(a.IsActive());
  EXPECT_FALSE(b.IsActive());
  EXPECT_TRUE(c.IsActive());
  w.Tweening().Kill(other, true);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(other->Position(), Vector3(1, 0, 0));
  Vector3 stopped = o->Position();
  Frames(w, 20);
  EXPECT_EQ(o->Position(), stopped);
  EXPECT_EQ(o->LocalScale(), Vector3::One());
}

TEST_F(TweenTest, AnOldHandleCannotTouchTheTweenThatReusesItsSlot) {
  TweenHandle first = Tween::Move(o, {1, 0, 0}, 0.1f);
  Frames(w, 1);
  ASSERT_FALSE(first.IsActive());
  TweenHandle second = Tween::Move(o, {2, 0, 0}, 0.5f);
  first.Kill();
  first.SetDelay(10).SetLoops(-1);
  EXPECT_TRUE(second.IsActive());
  EXPECT_FALSE(first == second);
  Frames(w, 5);
  EXPECT_EQ(o->Position(), Vector3(2, 0, 0));
}

TEST_F(TweenTest, CallbacksMayKillAndMakeTweensDuringTheAdvance) {
  Object* x = w.CreateObject("x");
  int lateCompleted = 0;
  TweenHandle late;
  Tween::Move(o, {1, 0, 0}, 0.5f).OnComplete([&] {
    late.Kill();  // due to end in this same advance, after this one
    // Enough new tweens to make the pool grow while it is being advanced.
    for (int i = 0; i < 5000; ++i) Tween::Scale(o, 2.0f, 1);
    Tween::Move(o, {3, 0, 0}, 0.2f).SetEase(Ease::Linear);
  });
  late = Tween::Move(x, {1, 0, 0}, 0.5f).OnComplete([&] { ++lateCompleted; });
  Frames(w, 5);
  EXPECT_EQ(lateCompleted, 0);
  EXPECT_FALSE(late.IsActive());
  EXPECT_EQ(o->Position(), Vector3(1, 0, 0));  // the new tween waits for the next advance
  Frames(w, 1);
  EXPECT_NEAR(o->Position().x, 2.0f, 1e-5f);
  Frames(w, 1);
  EXPECT_EQ(o->Position(), Vector3(3, 0, 0));
}

// ---- punches and shakes ------------------------------------------------------------------------

TEST_F(TweenTest, PunchSwingsUpToThePunchAndElasticityLimitsTheBackSwing) {
  for (float elasticity : {1.0f, 0.0f}) {
    SCOPED_TRACE(elasticity);
    Object* x = w.CreateObject("x");
    Tween::PunchScale(x, {0.2f, 0.2f, 0.2f}, 0.5f, 10, elasticity).SetEase(Ease::Linear);
    float hi = 0, lo = 0;
    for (int i = 0; i < 25; ++i) {
      w.Tick(0.02f);
      hi = std::max(hi, x->LocalScale().x - 1);
      lo = std::min(lo, x->LocalScale().x - 1);
    }
    EXPECT_GT(hi, 0.15f);
    EXPECT_LE(hi, 0.2f);
    if (elasticity == 0)
      EXPECT_GE(lo, 0.0f);
    else
      EXPECT_LT(lo, -0.05f);
    EXPECT_EQ(x->LocalScale(), Vector3::One());
  }
}

std::vector<Vector3> ShakeTrace(uint32_t seed, bool fadeOut) {
  World w;
  w.Seed(seed);
  Object* o = w.CreateObject("o");
  Tween::ShakeScale(o, 1, {0.1f, -0.1f, 0.3f}, 10, 90, fadeOut).SetEase(Ease::Linear);
  std::vector<Vector3> trace;
  for (int i = 0; i < 50; ++i) {
    w.Tick(0.02f);
    trace.push_back(o->LocalScale() - Vector3::One());
  }
  return trace;
}

TEST(TweenShake, RepeatsUnderASeedStaysWithinItsStrengthAndFades) {
  std::vector<Vector3> a = ShakeTrace(7, true), b = ShakeTrace(7, true), c = ShakeTrace(8, true);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(a.back(), Vector3::Zero());
  float early = 0, late = 0, xy = 0, xx = 0, yy = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_LE(std::fabs(a[i].x), 0.1f + 1e-6f);
    EXPECT_LE(std::fabs(a[i].z), 0.3f + 1e-6f);
    xy += a[i].x * a[i].y;
    xx += a[i].x * a[i].x;
    yy += a[i].y * a[i].y;
    if (i < 15) early = std::max(early, std::fabs(a[i].z));
    if (i >= 35) late = std::max(late, std::fabs(a[i].z));
  }
  // x and y swing against each other, as the signs of the strength ask: a squash, not a wobble.
  EXPECT_LT(xy / std::sqrt(xx * yy), -0.8f);
  EXPECT_GT(early, 0.14f);
  EXPECT_LT(late, early * 0.6f);
  std::vector<Vector3> flat = ShakeTrace(7, false);
  float flatLate = 0;
  for (size_t i = 35; i + 2 < flat.size(); ++i) flatLate = std::max(flatLate, std::fabs(flat[i].z));
  EXPECT_GT(flatLate, late);
}

// ---- sequences ---------------------------------------------------------------------------------

TEST_F(TweenTest, SequencePlaysItsPartsInOrderWithIntervalsAndCallbacks) {
  Object* joined = w.CreateObject("joined");
  Object* inserted = w.CreateObject("inserted");
  std::vector<std::string> log;
  auto at = [&](const std::string& what) {
    log.push_back(what + "@" + std::to_string(static_cast<int>(std::lround(w.Time() * 10))));
  };
  TweenSequence s = Tween::NewSequence();
  s.Append(Tween::Move(o, {1, 0, 0}, 0.5f).OnComplete([&] { at("move"); }))
      .Join(Tween::Scale(joined, 2.0f, 0.3f).OnComplete([&] { at("joined"); }))
      .Insert(0.2f, Tween::LocalMoveY(inserted, 5, 0.2f).OnComplete([&] { at("inserted"); }))
      .AppendInterval(0.3f)
      .AppendCallback([&] { at("callback"); })
      .Append(Tween::Scale(o, 0.1f, 0.2f).OnComplete([&] { at("shrink"); }));
  s.OnComplete([&] { at("sequence"); });
  EXPECT_NEAR(s.Duration(), 1.0f, 1e-6f);
  Frames(w, 1);
  EXPECT_EQ(inserted->LocalPosition().y, 0.0f);  // not its turn yet
  Frames(w, 6);
  EXPECT_EQ(o->LocalScale(), Vector3::One());  // the shrink starts at 0.8
  EXPECT_EQ(log, (std::vector<std::string>{"joined@3", "inserted@4", "move@5"}));
  Frames(w, 6);
  EXPECT_EQ(log, (std::vector<std::string>{"joined@3", "inserted@4", "move@5", "callback@8", "shrink@10",
                                           "sequence@10"}));
  EXPECT_EQ(o->LocalScale(), Vector3(0.1f, 0.1f, 0.1f));
  EXPECT_EQ(o->Position(), Vector3(1, 0, 0));
  EXPECT_FALSE(s.IsActive());
}

TEST_F(TweenTest, SequenceTweensTakeTheirStartWhenTheirTurnComes) {
  // Scale up, hold, scale down: the second tween starts from where the first one ended.
  TweenSequence s = Tween::NewSequence();
  s.Append(Tween::Scale(o, 1.2f, 1).SetEase(Ease::Linear))
      .AppendInterval(1)
      .Append(Tween::Scale(o, 0.0f, 1).SetEase(Ease::Linear));
  Frames(w, 25);
  EXPECT_NEAR(o->LocalScale().x, 0.6f, 1e-4f);
  Frames(w, 5);
  EXPECT_EQ(o->LocalScale(), Vector3::Zero());
}

TEST_F(TweenTest, SequenceLoopsRestartAndYoyo) {
  struct Case {
    LoopType type;
    float endX;
    int callbacks;
  };
  for (Case c : {Case{LoopType::Restart, 1, 2}, Case{LoopType::Yoyo, 0, 1}}) {
    SCOPED_TRACE(static_cast<int>(c.type));
    Object* x = w.CreateObject("x");
    int callbacks = 0, completed = 0;
    TweenSequence s = Tween::NewSequence();
    s.Append(Tween::LocalMove(x, {1, 0, 0}, 0.4f).SetEase(Ease::Linear))
        .AppendCallback([&] { ++callbacks; })
        .SetLoops(2, c.type);
    s.OnComplete([&] { ++completed; });
    Frames(w, 6);
    // 0.2 s into the second run: forwards again, or on the way back.
    EXPECT_NEAR(x->LocalPosition().x, 0.5f, 1e-4f);
    Frames(w, 1);
    EXPECT_NEAR(x->LocalPosition().x, c.type == LoopType::Restart ? 0.75f : 0.25f, 1e-4f);
    EXPECT_EQ(completed, 0);
    Frames(w, 1);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(callbacks, c.callbacks);
    EXPECT_EQ(x->LocalPosition().x, c.endX);
  }
}

TEST_F(TweenTest, NestedSequencePlaysInsideItsParentAndLoopsThere) {
  std::vector<int> hits;
  TweenSequence inner = Tween::NewSequence();
  inner.Append(Tween::LocalMove(o, {1, 0, 0}, 0.2f).SetEase(Ease::Linear))
      .AppendCallback([&] { hits.push_back(static_cast<int>(std::lround(w.Time() * 10))); })
      .SetLoops(2, LoopType::Restart);
  int done = 0;
  TweenSequence outer = Tween::NewSequence();
  outer.AppendInterval(0.1f).Append(inner).Append(Tween::Scale(o, 2.0f, 0.2f));
  outer.OnComplete([&] { ++done; });
  EXPECT_NEAR(outer.Duration(), 0.7f, 1e-6f);
  Frames(w, 4);  // 0.3 s after the interval: half way through the inner's second run
  EXPECT_NEAR(o->LocalPosition().x, 0.5f, 1e-4f);
  Frames(w, 3);
  EXPECT_EQ(hits, (std::vector<int>{3, 5}));
  EXPECT_EQ(o->LocalPosition().x, 1.0f);
  EXPECT_EQ(o->LocalScale(), Vector3(2, 2, 2));
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(inner.IsActive());
}

TEST_F(TweenTest, SequenceSurvivesATweenWhoseTargetIsGone) {
  Object* doomed = w.CreateObject("doomed");
  int completed = 0;
  TweenSequence s = Tween::NewSequence();
  s.Append(Tween::Move(doomed, {1, 0, 0}, 0.5f)).Append(Tween::Move(o, {2, 0, 0}, 0.5f));
  s.OnComplete([&] { ++completed; });
  Frames(w, 2);
  w.Destroy(doomed);
  Frames(w, 10);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(o->Position(), Vector3(2, 0, 0));
}

TEST_F(TweenTest, KillingASequenceDropsItsTweens) {
  int calls = 0;
  TweenHandle inner = Tween::Move(o, {1, 0, 0}, 1).OnComplete([&] { ++calls; });
  TweenSequence s = Tween::NewSequence().Append(inner).AppendCallback([&] { ++calls; });
  Frames(w, 3);
  s.Kill();
  EXPECT_FALSE(inner.IsActive());
  Frames(w, 10);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(w.Tweening().ActiveCount(), 0);
}

// ---- the pool ----------------------------------------------------------------------------------

TEST_F(TweenTest, CapacityIsReservedAndGrowsWhenExceeded) {
  Tweens& t = w.Tweening();
  t.SetCapacity(3000, 200);
  size_t tweens = t.TweenCapacity(), sequences = t.SequenceCapacity();
  EXPECT_GE(tweens, 3200u);
  EXPECT_GE(sequences, 200u);
  std::vector<Object*> objs;
  for (int i = 0; i < 3000; ++i) {
    objs.push_back(w.CreateObject("x"));
    Tween::Move(objs.back(), {static_cast<float>(i), 0, 0}, 0.5f);
  }
  int seqDone = 0;
  for (int i = 0; i < 200; ++i) Tween::NewSequence().AppendInterval(0.5f).OnComplete([&] { ++seqDone; });
  EXPECT_EQ(t.TweenCapacity(), tweens);
  EXPECT_EQ(t.SequenceCapacity(), sequences);
  EXPECT_EQ(t.ActiveCount(), 3200);
  for (int i = 0; i < 300; ++i) Tween::NewSequence().Append(Tween::Scale(objs[static_cast<size_t>(i)], 2.0f, 0.5f));
  EXPECT_GT(t.TweenCapacity(), tweens);
  EXPECT_GT(t.SequenceCapacity(), sequences);
  Frames(w, 5);
  EXPECT_EQ(seqDone, 200);
  EXPECT_EQ(objs.front()->Position(), Vector3(0, 0, 0));
  EXPECT_EQ(objs.back()->Position(), Vector3(2999, 0, 0));
  EXPECT_EQ(objs[299]->LocalScale(), Vector3(2, 2, 2));
  EXPECT_EQ(t.ActiveCount(), 0);
}

TEST_F(TweenTest, ClearDropsEverythingWithoutCallbacks) {
  int calls = 0;
  Tween::Move(o, {1, 0, 0}, 1).OnComplete([&] { ++calls; });
  Tween::NewSequence().AppendInterval(1).OnComplete([&] { ++calls; });
  w.Tweening().Clear();
  EXPECT_EQ(w.Tweening().ActiveCount(), 0);
  Frames(w, 20);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(o->Position(), Vector3::Zero());
}

}  // namespace
