// Change and auto objects, the service's variant: see AutoObjectService.h.
#include "link/AutoObjectService.h"

#include "link/RemoteMethods.h"

// Defined by both variants under one name: a program that links both fails
// with a multiple definition of it.
extern "C" {
extern const char dicorum_link_variant_linked_twice[];
const char dicorum_link_variant_linked_twice[] = "service";
}

inline namespace link_service_variant {

// --- TChangeObject ---

TChangeObject::TChangeObject(TNotifyObject* owner) : TLinkObject(owner) {}

void TChangeObject::Changed() {
  Modified = true;
  if (ChangeTravelsWithState && UpdateCount == 0 && ChangeHandlers.empty()) {
    // DoChange would run no handler here: the notice goes with the state.
    struct TRestore {
      UINT& message;
      ~TRestore() { message = 0; }
    } restore{state_message_};
    state_message_ = LinkMsg::StateChangedDone;
    SendState();
    return;
  }
  SendState();
  if (UpdateCount == 0) DoChange();
}

void TChangeObject::SendState() {
  Query(state_message_ != 0 ? state_message_ : LinkMsg::StateChanged);
}

void TChangeObject::DoChange() {
  // By index, with a copy of each entry: a handler may change the array.
  for (size_t i = 0; i < ChangeHandlers.size(); ++i) {
    TChangeEvent handler = ChangeHandlers[i];
    handler(this);
  }
  Query(LinkMsg::DoChange);
}

void TChangeObject::BeginUpdate() {
  ++UpdateCount;
  Modified = false;
}

void TChangeObject::EndUpdate() {
  --UpdateCount;
  if (UpdateCount == 0 && Modified) DoChange();
}

void TChangeObject::DiscardChanges() { Modified = false; }

void TChangeObject::Dispatch(TMessage& message) {
  switch (message.Msg) {
    case LinkMsg::BeginUpdate:
      BeginUpdate();
      return;
    case LinkMsg::EndUpdate:
      EndUpdate();
      return;
    case LinkMsg::DiscardChanges:
      DiscardChanges();
      return;
    default:
      TLinkObject::Dispatch(message);
  }
}

// --- TAutoObject ---

TAutoObject::TAutoObject(TNotifyObject* owner) : TChangeObject(owner) {}

void TAutoObject::AddRef() { ++RefCount; }

void TAutoObject::Release() {
  if (--RefCount != 0) return;
  if (depth_ > 0)
    destroy_pending_ = true;
  else
    delete this;
}

void TAutoObject::WndProc(TMessage& message) {
  ++depth_;
  try {
    TChangeObject::WndProc(message);
  } catch (...) {
    --depth_;
    throw;  // not of the standard family: the object stays (nothing can answer for it)
  }
  if (--depth_ == 0 && destroy_pending_) delete this;
}

void TAutoObject::Dispatch(TMessage& message) {
  switch (message.Msg) {
    case LinkMsg::Connect:
      Connect(message);
      return;
    case LinkMsg::Disconnect:
      Disconnect(message);
      return;
    default:
      TChangeObject::Dispatch(message);
  }
}

void TAutoObject::Connect(TMessage& message) {
  TChangeObject::Connect(message);
  AddRef();
}

void TAutoObject::Disconnect(TMessage& message) {
  TChangeObject::Disconnect(message);
  Release();
}

}  // namespace link_service_variant
