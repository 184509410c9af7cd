// Change and auto objects, the editor's variant: an auto object is a proxy
// that attaches itself to a window of the service; a change object forwards
// update brackets to the service and runs the editor's handlers when the
// service reports a completed change.
// Include "link/AutoObject.h" and link `link_editor`.
#pragma once

#include "link/LinkShared.h"

// The two variants share their class names. Each lives in an inline
// namespace of its own, so that their mangled names differ and a program
// that uses both pulls both in; each then defines the same strong symbol
// (dicorum_link_variant_linked_twice), and the linker refuses the program.
inline namespace link_editor_variant {

class TAutoObject : public TLinkObject {
 public:
  explicit TAutoObject(TNotifyObject* owner);

  // Peer := window; Query(Connect) with whatever the buffer holds. When that
  // raises, Peer goes back to 0 and the exception propagates.
  virtual void Attach(HWND window);
};

class TChangeObject : public TAutoObject {
 public:
  explicit TChangeObject(TNotifyObject* owner);

  // Pushed state from the service: nothing here; proxies read their items.
  virtual void StateChanged();
  // Every handler in array order.
  virtual void DoChange();
  virtual void BeginUpdate();     // UpdateCount + 1, then Query(BeginUpdate)
  virtual void EndUpdate();       // Query(EndUpdate), then UpdateCount - 1
  virtual void DiscardChanges();  // Query(DiscardChanges)

  void AddChangeHandler(const TChangeEvent& handler);
  void RemoveChangeHandler(const TChangeEvent& handler);

  void Dispatch(TMessage& message) override;

  int32_t UpdateCount = 0;
  TChangeEventArray ChangeHandlers;
};

}  // namespace link_editor_variant
