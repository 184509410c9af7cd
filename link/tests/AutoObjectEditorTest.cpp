// The editor's auto and change objects, against a stand-in for the service
// in the same process.
#include <memory>
#include <string>
#include <vector>

#include "link/AutoObject.h"
#include "link/RemoteMethods.h"
#include "link/tests/TestSupport.h"
#include "platform/MessageBox.h"

namespace {

auto* const g_runtime = ::testing::AddGlobalTestEnvironment(new PrivateRuntimeFolder);

// Stands for a service object: accepts or rejects connects and brackets.
class TFakeService : public TLinkObject {
 public:
  using TLinkObject::TLinkObject;
  int reject_code = 0;  // non-zero: Connect, BeginUpdate and EndUpdate fail with it
  std::vector<std::string> calls;

  void Dispatch(TMessage& m) override {
    switch (m.Msg) {
      case LinkMsg::Connect:
        calls.push_back("connect");
        Connect(m);
        break;
      case LinkMsg::BeginUpdate:
        calls.push_back("begin");
        break;
      case LinkMsg::EndUpdate:
        calls.push_back("end");
        break;
      case LinkMsg::DiscardChanges:
        calls.push_back("discard");
        return;
      default:
        return TLinkObject::Dispatch(m);
    }
    if (reject_code != 0) throw ELocal("Rejected", reject_code);
  }
};

class TProxy : public TChangeObject {
 public:
  using TChangeObject::TChangeObject;
  int states = 0;
  void StateChanged() override { ++states; }
};

class EditorObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetMessageBoxHandler(
        [this](HWND, const std::string& text, const std::string& caption, unsigned) {
          boxes_.push_back(caption + ": " + text);
          return IDOK;
        });
  }
  void TearDown() override { SetMessageBoxHandler(previous_); }
  TMessageBoxHandler previous_;
  std::vector<std::string> boxes_;
};

TEST_F(EditorObjects, RejectedAttachLeavesPeerZero) {
  TFakeService service(nullptr);
  TProxy proxy(nullptr);
  service.reject_code = 102;
  try {
    proxy.Attach(service.Handle);
    ADD_FAILURE();
  } catch (const ERemote& e) {
    EXPECT_EQ(e.HelpContext, 102);
  }
  EXPECT_EQ(proxy.Peer, 0);
  // The callee showed the error, captioned "Dicorum".
  EXPECT_EQ(boxes_, std::vector<std::string>{"Dicorum: Rejected"});
  // Not attached: calls are skipped.
  proxy.BeginUpdate();
  EXPECT_EQ(service.calls, std::vector<std::string>{"connect"});

  service.reject_code = 0;
  proxy.UpdateCount = 0;
  proxy.Attach(service.Handle);
  EXPECT_EQ(proxy.Peer, service.Handle);
  EXPECT_EQ(service.Peer, proxy.Handle);
}

TEST_F(EditorObjects, BracketsAreForwardedAndCountedAroundTheCall) {
  TFakeService service(nullptr);
  TProxy proxy(nullptr);
  proxy.Attach(service.Handle);
  proxy.BeginUpdate();
  proxy.DiscardChanges();
  proxy.EndUpdate();
  EXPECT_EQ(service.calls, (std::vector<std::string>{"connect", "begin", "discard", "end"}));
  EXPECT_EQ(proxy.UpdateCount, 0);

  service.reject_code = 261;
  EXPECT_THROW(proxy.BeginUpdate(), ERemote);
  EXPECT_EQ(proxy.UpdateCount, 1);  // raised before the call
  EXPECT_THROW(proxy.EndUpdate(), ERemote);
  EXPECT_EQ(proxy.UpdateCount, 1);  // not yet lowered
}

struct Handler {
  std::vector<std::string>* calls;
  std::string name;
  void Changed(TNotifyObject* sender) { calls->push_back(name + (sender != nullptr ? "" : "?")); }
};

TEST_F(EditorObjects, PushedStateAndChangesReachTheProxy) {
  TFakeService service(nullptr);
  TProxy proxy(nullptr);
  proxy.Attach(service.Handle);
  std::vector<std::string> calls;
  Handler a{&calls, "a"}, b{&calls, "b"}, c{&calls, "c"};
  for (Handler* h : {&a, &b, &c, &a}) proxy.AddChangeHandler(MakeMethod<&Handler::Changed>(h));
  proxy.RemoveChangeHandler(MakeMethod<&Handler::Changed>(&a));
  service.Query(LinkMsg::StateChanged);
  service.Query(LinkMsg::DoChange);
  EXPECT_EQ(proxy.states, 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"c", "b"}));
  // Both in one call: the state first, then the handlers.
  calls.clear();
  service.Query(LinkMsg::StateChangedDone);
  EXPECT_EQ(proxy.states, 2);
  EXPECT_EQ(calls, (std::vector<std::string>{"c", "b"}));
  // A method the proxy does not handle answers "not implemented".
  EXPECT_THROW(service.Query(LinkMsg::ParamsChanged), Exception);
}

}  // namespace
