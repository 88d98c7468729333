// Raising an event while its callbacks add and remove others, and themselves.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Event.h"

namespace {

TEST(EventTest, CallsInTheOrderOfSubscribingAndCountsTheLive) {
  Event<int> e;
  std::vector<std::string> seen;
  e.Subscribe([&](int v) { seen.push_back("a" + std::to_string(v)); });
  uint64_t b = e.Subscribe([&](int v) { seen.push_back("b" + std::to_string(v)); });
  e.Subscribe(nullptr);  // an empty callback is kept out of the count and never called
  e.Subscribe([&](int v) { seen.push_back("c" + std::to_string(v)); });
  EXPECT_EQ(e.Count(), 3u);
  e.Raise(1);
  e.Unsubscribe(b);
  EXPECT_EQ(e.Count(), 2u);
  e.Raise(2);
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "b1", "c1", "a2", "c2"}));
  e.Clear();
  EXPECT_EQ(e.Count(), 0u);
  e.Raise(3);
  EXPECT_EQ(seen.size(), 5u);
}

TEST(EventTest, CallbacksAddedWhileRaisingWaitForTheNextRaise) {
  Event<> e;
  std::vector<std::string> seen;
  // The first callback adds enough others to move the list while it still runs, and reads what
  // it holds after that (two references: small enough to be kept inside the callback itself).
  Event<>* event = &e;
  e.Subscribe([event, &seen] {
    for (int i = 0; i < 40; ++i) event->Subscribe([&seen, i] { seen.push_back("added" + std::to_string(i)); });
    seen.push_back("first");
  });
  e.Subscribe([&] { seen.push_back("second"); });
  e.Raise();
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(e.Count(), 42u);
  seen.clear();
  e.Raise();
  ASSERT_EQ(seen.size(), 42u);
  EXPECT_EQ(seen[0], "first");
  EXPECT_EQ(seen[1], "second");
  EXPECT_EQ(seen[2], "added0");
  EXPECT_EQ(seen[41], "added39");
}

TEST(EventTest, CallbacksRemovedWhileRaisingAreSkippedAtOnce) {
  struct Case {
    const char* what;
    bool clear;  // Clear() instead of removing the later two one by one
  };
  for (const Case& c : {Case{"unsubscribe", false}, Case{"clear", true}}) {
    SCOPED_TRACE(c.what);
    Event<> e;
    std::vector<std::string> seen;
    uint64_t later1 = 0, later2 = 0;
    e.Subscribe([&] {
      seen.push_back("remover");
      if (c.clear) {
        e.Clear();
      } else {
        e.Unsubscribe(later1);
        e.Unsubscribe(later2);
      }
    });
    later1 = e.Subscribe([&] { seen.push_back("later1"); });
    later2 = e.Subscribe([&] { seen.push_back("later2"); });
    e.Raise();
    EXPECT_EQ(seen, (std::vector<std::string>{"remover"}));
    EXPECT_EQ(e.Count(), c.clear ? 0u : 1u);
    e.Raise();
    EXPECT_EQ(seen.size(), c.clear ? 1u : 2u);
  }
}

TEST(EventTest, ACallbackMayRemoveItselfAndGoOnRunning) {
  Event<> e;
  std::vector<std::string> seen;
  uint64_t self = 0;
  auto state = std::make_shared<std::string>("still here");
  self = e.Subscribe([&, state] {
    e.Unsubscribe(self);
    seen.push_back(*state);  // its captures live until the raise is over
  });
  e.Subscribe([&] { seen.push_back("next"); });
  std::weak_ptr<std::string> watch = state;
  state.reset();
  e.Raise();
  EXPECT_EQ(seen, (std::vector<std::string>{"still here", "next"}));
  EXPECT_TRUE(watch.expired());  // and no longer
  e.Raise();
  EXPECT_EQ(seen, (std::vector<std::string>{"still here", "next", "next"}));
}

TEST(EventTest, ARemovedCallbackIsLetGoAtOnceOutsideARaise) {
  Event<> e;
  auto state = std::make_shared<int>(1);
  uint64_t id = e.Subscribe([state] { ++*state; });
  std::weak_ptr<int> watch = state;
  state.reset();
  EXPECT_FALSE(watch.expired());
  e.Unsubscribe(id);
  EXPECT_TRUE(watch.expired());
}

TEST(EventTest, ARaiseFromACallbackCallsWhatWasAddedBeforeItBegan) {
  Event<int> e;
  std::vector<std::string> seen;
  e.Subscribe([&](int depth) {
    seen.push_back("outer" + std::to_string(depth));
    if (depth > 0) return;
    e.Subscribe([&](int d) { seen.push_back("added" + std::to_string(d)); });
    e.Raise(1);
  });
  uint64_t last = e.Subscribe([&](int d) { seen.push_back("last" + std::to_string(d)); });
  // The inner raise removes nothing: the outer one still calls "last" after it.
  e.Raise(0);
  EXPECT_EQ(seen, (std::vector<std::string>{"outer0", "outer1", "last1", "added1", "last0"}));
  e.Unsubscribe(last);
  seen.clear();
  e.Raise(1);
  EXPECT_EQ(seen, (std::vector<std::string>{"outer1", "added1"}));
}

}  // namespace
