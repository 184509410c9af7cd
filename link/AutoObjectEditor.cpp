// Change and auto objects, the editor's variant: see AutoObjectEditor.h.
#include "link/AutoObjectEditor.h"

#include "link/RemoteMethods.h"

// Defined by both variants under one name: a program that links both fails
// with a multiple definition of it.
extern "C" {
extern const char dicorum_link_variant_linked_twice[];
const char dicorum_link_variant_linked_twice[] = "editor";
}

inline namespace link_editor_variant {

// --- TAutoObject ---

TAutoObject::TAutoObject(TNotifyObject* owner) : TLinkObject(owner) {}

void TAutoObject::Attach(HWND window) {
  Peer = window;
  try {
    Query(LinkMsg::Connect);
  } catch (...) {
    Peer = 0;
    throw;
  }
}

// --- TChangeObject ---

TChangeObject::TChangeObject(TNotifyObject* owner) : TAutoObject(owner) {}

void TChangeObject::StateChanged() {}

void TChangeObject::DoChange() {
  // By index, with a copy of each entry: a handler may change the array.
  for (size_t i = 0; i < ChangeHandlers.size(); ++i) {
    TChangeEvent handler = ChangeHandlers[i];
    handler(this);
  }
}

void TChangeObject::BeginUpdate() {
  ++UpdateCount;
  Query(LinkMsg::BeginUpdate);
}

void TChangeObject::EndUpdate() {
  Query(LinkMsg::EndUpdate);
  --UpdateCount;
}

void TChangeObject::DiscardChanges() { Query(LinkMsg::DiscardChanges); }

void TChangeObject::AddChangeHandler(const TChangeEvent& handler) {
  ::AddChangeHandler(ChangeHandlers, handler);
}

void TChangeObject::RemoveChangeHandler(const TChangeEvent& handler) {
  ::RemoveChangeHandler(ChangeHandlers, handler);
}

void TChangeObject::Dispatch(TMessage& message) {
  switch (message.Msg) {
    case LinkMsg::StateChanged:
      StateChanged();
      return;
    case LinkMsg::StateChangedDone:
      StateChanged();
      DoChange();
      return;
    case LinkMsg::DoChange:
      DoChange();
      return;
    default:
      TAutoObject::Dispatch(message);
  }
}

}  // namespace link_editor_variant
