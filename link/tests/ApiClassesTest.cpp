// Link windows, notify lists and change handlers, in one process.
#include <memory>
#include <string>
#include <vector>

#include "link/ApiClasses.h"
#include "link/tests/TestSupport.h"
#include "platform/SysUtils.h"

namespace {

// Registering through a static initializer lets gtest set up the PrivateRuntimeFolder environment
// before any test in this file runs.
auto* const g_runtime = ::testing::AddGlobalTestEnvironment(new PrivateRuntimeFolder);

// Keeps a copy of each message it gets and answers twice its wParam, so a test can tell a reached
// handler from the default answer of 0; Other does nothing and only gives the same object a second
// method.
struct Recorder {
  std::vector<TMessage> messages;
  void OnMessage(TMessage& m) {
    // The copy is taken before Result is set, so the recorded Result shows what the record held on
    // arrival.
    messages.push_back(m);
    m.Result = static_cast<LRESULT>(m.WParam) * 2;
  }
  void Other(TMessage&) {}
};

// An empty method gets no window; the same method of the same object gets the same handle and no
// new entry, while another object or another method of the same object each take one, hence
// entries + 3.
TEST(AllocateWindow, SameMethodSameWindowAndFreedEntriesAreReused) {
  Recorder a, b;
  EXPECT_EQ(AllocateWindow(TWndMethod()), 0);
  size_t entries = AllocatedWindowEntries();
  HWND wa = AllocateWindow(MakeMethod<&Recorder::OnMessage>(&a));
  EXPECT_NE(wa, 0);
  EXPECT_EQ(AllocateWindow(MakeMethod<&Recorder::OnMessage>(&a)), wa);
  HWND wb = AllocateWindow(MakeMethod<&Recorder::OnMessage>(&b));
  HWND wc = AllocateWindow(MakeMethod<&Recorder::Other>(&a));  // same object, other code
  EXPECT_NE(wb, wa);
  EXPECT_NE(wc, wa);
  EXPECT_EQ(AllocatedWindowEntries(), entries + 3);

  // 21 * 2 = 42 proves that a.OnMessage answered; lParam 3 arrives unchanged.
  EXPECT_EQ(SendMessage(wa, WM_USER, 21, 3), 42);
  ASSERT_EQ(a.messages.size(), 1u);
  EXPECT_EQ(a.messages[0].Msg, WM_USER);
  EXPECT_EQ(a.messages[0].LParam, 3);
  EXPECT_EQ(a.messages[0].Result, 0);  // the record starts at 0

  DeallocateWindow(wa);
  DeallocateWindow(wa);  // unknown now: nothing happens
  // The freed window answers the default (0) and reaches nobody.
  EXPECT_EQ(SendMessage(wa, WM_USER, 21, 0), 0);
  EXPECT_EQ(a.messages.size(), 1u);
  // The next allocation takes the freed entry and gets a new handle.
  HWND again = AllocateWindow(MakeMethod<&Recorder::OnMessage>(&a));
  EXPECT_NE(again, wa);
  EXPECT_EQ(AllocatedWindowEntries(), entries + 3);
  for (HWND w : {again, wb, wc}) DeallocateWindow(w);
}

TEST(AllocateWindow, NextWindowNameTitlesTheWindow) {
  Recorder r;
  // Cleared right after the allocation so that later windows of this process are not given the
  // same title.
  NextWindowName = "ApiClassesTestTitle";
  HWND w = AllocateWindow(MakeMethod<&Recorder::OnMessage>(&r));
  NextWindowName.clear();
  EXPECT_EQ(FindWindow("STATIC", "ApiClassesTestTitle"), w);
  DeallocateWindow(w);
  EXPECT_EQ(FindWindow("STATIC", "ApiClassesTestTitle"), 0);
}

class TCounting : public TNotifyObject {
 public:
  using TNotifyObject::TNotifyObject;
  // Answers WM_USER + 7 itself with 7 and passes every other number to the base, whose default
  // answers 0.
  void Dispatch(TMessage& m) override {
    if (m.Msg == WM_USER + 7) {
      m.Result = 7;
      return;
    }
    TNotifyObject::Dispatch(m);
  }
};

TEST(HandleObject, DispatchFallsBackToTheBaseAndTheDefault) {
  TCounting object(nullptr);
  EXPECT_EQ(SendMessage(object.Handle, WM_USER + 7, 0, 0), 7);
  EXPECT_EQ(SendMessage(object.Handle, WM_USER + 8, 5, 0), 0);
  EXPECT_EQ(object.Name(), "TCounting");
}

struct ListLog {
  std::vector<std::string> events;
  // Each handler logs the event with the index of its list in `lists`, or "?" for a list it does
  // not know.
  void Destroying(TNotifyList* list, TNotifyObject*) {
    events.push_back("destroying " + Tag(list));
  }
  void Removed(TNotifyList* list, TNotifyObject*) { events.push_back("removed " + Tag(list)); }
  void Added(TNotifyList* list, TNotifyObject*) { events.push_back("added " + Tag(list)); }
  std::vector<TNotifyList*> lists;
  std::string Tag(TNotifyList* list) const {
    for (size_t i = 0; i < lists.size(); ++i)
      if (lists[i] == list) return std::to_string(i);
    return "?";
  }
};

TEST(NotifyList, DestroyingAnObjectLeavesEveryListInOrder) {
  ListLog log;
  TNotifyList lists[3];
  for (TNotifyList& l : lists) {
    log.lists.push_back(&l);
    l.OnAdded = MakeMethod<&ListLog::Added>(&log);
    l.OnDestroying = MakeMethod<&ListLog::Destroying>(&log);
    l.OnRemoved = MakeMethod<&ListLog::Removed>(&log);
  }
  auto keep = std::make_unique<TNotifyObject>(nullptr);
  auto gone = std::make_unique<TNotifyObject>(nullptr);
  for (TNotifyList& l : lists) {
    l.Add(keep.get());
    l.Add(gone.get());
    // A null item is accepted and stays behind at index 1 once gone leaves.
    l.Add(nullptr);
  }
  // Each Add records the list in the object's Lists, which is how destroying the object finds
  // every list it must leave.
  EXPECT_EQ(gone->Lists.size(), 3u);
  log.events.clear();
  gone.reset();
  // From the last list to the first, each: OnDestroying, then OnRemoved.
  EXPECT_EQ(log.events, (std::vector<std::string>{"destroying 2", "removed 2", "destroying 1",
                                                  "removed 1", "destroying 0", "removed 0"}));
  for (TNotifyList& l : lists) {
    EXPECT_EQ(l.Count(), 2);
    EXPECT_EQ(l[0], keep.get());
    EXPECT_EQ(l[1], nullptr);
  }
  lists[1].Delete(1);  // the null item: notified, nothing to unlink
  // Extract returns the item and drops the list from keep->Lists, leaving lists 0 and 2 in their
  // order.
  EXPECT_EQ(lists[1].Extract(keep.get()), keep.get());
  EXPECT_EQ(keep->Lists, (std::vector<TNotifyList*>{&lists[0], &lists[2]}));
}

// A list going away unlinks itself from its items without freeing them; b was in inner twice
// (Insert and Add), so it had two entries in Lists, and both go.
TEST(NotifyList, DestroyingAListFreesNoItem) {
  TNotifyObject a(nullptr), b(nullptr);
  TNotifyList outer;
  outer.Add(&a);
  {
    TNotifyList inner;
    inner.Add(&a);
    inner.Add(&b);
    inner.Insert(0, &b);
    EXPECT_EQ(b.Lists.size(), 2u);
  }
  EXPECT_EQ(a.Lists, std::vector<TNotifyList*>{&outer});
  EXPECT_TRUE(b.Lists.empty());
  outer.Clear();
  EXPECT_TRUE(a.Lists.empty());
  // Delete on an empty list raises an Exception.
  EXPECT_THROW(outer.Delete(0), Exception);
}

struct Handler {
  std::vector<std::string>* calls;
  std::string name;
  void Changed(TNotifyObject*) { calls->push_back(name); }
  void Other(TNotifyObject*) { calls->push_back(name + "'"); }
};

// Handlers count as equal only when both code and object match: a added twice stays one entry,
// while c's Changed and Other are two.
TEST(ChangeHandlers, EqualityIsCodeAndObjectAndRemovalMovesTheLast) {
  std::vector<std::string> calls;
  Handler a{&calls, "a"}, b{&calls, "b"}, c{&calls, "c"};
  TChangeEventArray handlers;
  AddChangeHandler(handlers, MakeMethod<&Handler::Changed>(&a));
  AddChangeHandler(handlers, MakeMethod<&Handler::Changed>(&a));
  EXPECT_EQ(handlers.size(), 1u);
  AddChangeHandler(handlers, MakeMethod<&Handler::Changed>(&b));
  AddChangeHandler(handlers, MakeMethod<&Handler::Changed>(&c));
  AddChangeHandler(handlers, MakeMethod<&Handler::Other>(&c));
  EXPECT_EQ(handlers.size(), 4u);

  RemoveChangeHandler(handlers, MakeMethod<&Handler::Other>(&b));  // not there
  EXPECT_EQ(handlers.size(), 4u);
  // Removal moves the last entry (c') into the freed place instead of shifting the rest, so the
  // order becomes c', b, c.
  RemoveChangeHandler(handlers, MakeMethod<&Handler::Changed>(&a));
  for (const TChangeEvent& h : handlers) h(nullptr);
  // The last entry took the first place, still bound to its own object.
  EXPECT_EQ(calls, (std::vector<std::string>{"c'", "b", "c"}));
  // Removing the last entry just drops it, which leaves b last.
  RemoveChangeHandler(handlers, MakeMethod<&Handler::Changed>(&c));  // the last one
  EXPECT_EQ(handlers.size(), 2u);
  EXPECT_EQ(handlers.back(), MakeMethod<&Handler::Changed>(&b));
}

}  // namespace
