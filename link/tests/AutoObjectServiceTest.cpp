// The service's change and auto objects, driven in one process by a plain
// link object that stands for the editor's proxy.
#include <memory>
#include <string>
#include <vector>

#include "link/AutoObject.h"
#include "link/RemoteMethods.h"
#include "link/tests/TestSupport.h"
#include "platform/MessageBox.h"

namespace {

auto* const g_runtime = ::testing::AddGlobalTestEnvironment(new PrivateRuntimeFolder);

// Stands for the editor's proxy: records what the service object pushes.
class TProxy : public TLinkObject {
 public:
  TProxy(std::vector<std::string>* log) : TLinkObject(nullptr), log_(log) {}
  void Dispatch(TMessage& m) override {
    if (m.Msg == LinkMsg::StateChanged) return log_->push_back("state");
    if (m.Msg == LinkMsg::DoChange) return log_->push_back("remote change");
    TLinkObject::Dispatch(m);
  }

 private:
  std::vector<std::string>* log_;
};

struct LocalHandler {
  std::vector<std::string>* log;
  void Changed(TNotifyObject*) { log->push_back("local change"); }
};

TEST(ServiceChangeObject, BracketsDecideWhenTheChangeIsDone) {
  // B, E and D are remote calls from the proxy; C is a local change.
  struct Case {
    std::string steps;
    std::vector<std::string> log;
  };
  const std::vector<std::string> change = {"local change", "remote change"};
  const Case cases[] = {
      {"BCCE", {"state", "state", "local change", "remote change"}},
      {"BE", {}},
      {"BCDE", {"state"}},
      {"BCBEE", {"state"}},  // the nested begin cleared Modified
      {"C", {"state", "local change", "remote change"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    std::vector<std::string> log;
    TProxy proxy(&log);
    TChangeObject object(nullptr);
    LocalHandler handler{&log};
    AddChangeHandler(object.ChangeHandlers, MakeMethod<&LocalHandler::Changed>(&handler));
    proxy.Peer = object.Handle;
    proxy.Query(LinkMsg::Connect);
    EXPECT_EQ(object.Peer, proxy.Handle);
    for (char step : c.steps) {
      if (step == 'B') proxy.Query(LinkMsg::BeginUpdate);
      if (step == 'E') proxy.Query(LinkMsg::EndUpdate);
      if (step == 'D') proxy.Query(LinkMsg::DiscardChanges);
      if (step == 'C') object.Changed();
    }
    EXPECT_EQ(object.UpdateCount, 0);
    EXPECT_EQ(log, c.log);
  }
}

struct DestroyWatch {
  int destroyed = 0;
  void Destroying(TNotifyList*, TNotifyObject*) { ++destroyed; }
};

TEST(ServiceAutoObject, LastDisconnectDestroysItAfterAnswering) {
  std::vector<std::string> log;
  TProxy first(&log), second(&log);
  auto* object = new TAutoObject(nullptr);  // destroys itself
  TNotifyList watch_list;
  DestroyWatch watch;
  watch_list.OnDestroying = MakeMethod<&DestroyWatch::Destroying>(&watch);
  watch_list.Add(object);
  HWND window = object->Handle;

  for (TProxy* p : {&first, &second}) {
    p->Peer = window;
    p->Query(LinkMsg::Connect);
  }
  EXPECT_EQ(object->RefCount, 2);
  first.Query(LinkMsg::Disconnect);
  EXPECT_EQ(watch.destroyed, 0);
  EXPECT_EQ(object->RefCount, 1);
  // The last disconnect still reads a success answer (from its cached view).
  EXPECT_NO_THROW(second.Query(LinkMsg::Disconnect));
  EXPECT_EQ(watch.destroyed, 1);
  EXPECT_EQ(watch_list.Count(), 0);
  EXPECT_FALSE(IsLocalWindow(window));
}

TEST(ServiceAutoObject, ReleaseOutsideAMessageDestroysAtOnce) {
  auto* object = new TAutoObject(nullptr);
  HWND window = object->Handle;
  object->AddRef();
  object->Release();
  EXPECT_FALSE(IsLocalWindow(window));
}

}  // namespace
