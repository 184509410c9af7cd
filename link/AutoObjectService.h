// Change and auto objects, the service's variant: the service owns the data,
// so a change object counts update brackets itself and tells its local
// handlers and its remote proxy when a change is complete; an auto object is
// reference-counted by remote connects and disconnects.
// Include "link/AutoObject.h" and link `link_service`.
#pragma once

#include "link/LinkShared.h"

// The two variants share their class names. Each lives in an inline
// namespace of its own, so that their mangled names differ and a program
// that uses both pulls both in; each then defines the same strong symbol
// (dicorum_link_variant_linked_twice), and the linker refuses the program.
inline namespace link_service_variant {

class TChangeObject : public TLinkObject {
 public:
  explicit TChangeObject(TNotifyObject* owner);

  // Modified := true; SendState; DoChange unless inside a bracket. With
  // ChangeTravelsWithState and no local handler, a change outside a bracket
  // reaches the peer as one call (StateChangedDone) instead of two.
  virtual void Changed();
  // Query(StateChanged) to the peer with whatever the buffer holds;
  // overrides write their state items first, then call this.
  virtual void SendState();
  // Every handler in array order, then Query(DoChange) to the peer.
  virtual void DoChange();
  virtual void BeginUpdate();
  virtual void EndUpdate();
  virtual void DiscardChanges();

  void Dispatch(TMessage& message) override;

  int32_t UpdateCount = 0;
  TChangeEventArray ChangeHandlers;
  bool Modified = false;

 protected:
  // Set by classes that keep this class's DoChange: for them a complete
  // change needs nothing between the state and the notice.
  bool ChangeTravelsWithState = false;

 private:
  UINT state_message_ = 0;  // what SendState sends (0: StateChanged)
};

class TAutoObject : public TChangeObject {
 public:
  explicit TAutoObject(TNotifyObject* owner);

  virtual void AddRef();
  // At 0 the object destroys itself (it was created with `new`); inside the
  // handling of a message of its own it does so once the outermost one has
  // been answered.
  // REQUIRES: the object was created with `new`, nobody else owns it, and
  // RefCount > 0 (every Release matches an AddRef).
  // ENSURES: when RefCount reached 0 outside the handling of its own messages,
  // the object is gone when Release returns: the caller touches it no more.
  virtual void Release();

  void WndProc(TMessage& message) override;
  void Dispatch(TMessage& message) override;

  int32_t RefCount = 0;

 protected:
  void Connect(TMessage& message);     // inherited, then AddRef
  void Disconnect(TMessage& message);  // inherited, then Release

 private:
  int depth_ = 0;  // messages of this object being handled right now
  bool destroy_pending_ = false;
};

}  // namespace link_service_variant
