// Link windows and notification lists: every object that can be reached over
// the link owns a hidden window whose messages reach the object's Dispatch;
// notify objects know which notify lists hold them and leave them all when
// they are destroyed. Built into both programs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Messages.h"

// A procedure bound to an object: the code and the object, compared by both
// (handler arrays rely on that equality). Bind member functions with
// MakeMethod<&TClass::Member>(object) or free functions taking the object
// first with MakeMethod<&Function>(object).
template <class... Args>
struct TMethod {
  using Code = void (*)(void* object, Args... args);
  Code code = nullptr;
  void* object = nullptr;

  bool Assigned() const { return code != nullptr; }
  explicit operator bool() const { return code != nullptr; }
  void operator()(Args... args) const { code(object, args...); }
  friend bool operator==(const TMethod&, const TMethod&) = default;
};

namespace method_detail {
template <auto F>
struct Binder;
template <class C, class... A, void (C::*F)(A...)>
struct Binder<F> {
  using Object = C;
  using Method = TMethod<A...>;
  static void Call(void* object, A... args) { (static_cast<C*>(object)->*F)(args...); }
};
template <class C, class... A, void (*F)(C*, A...)>
struct Binder<F> {
  using Object = C;
  using Method = TMethod<A...>;
  static void Call(void* object, A... args) { F(static_cast<C*>(object), args...); }
};
}  // namespace method_detail

template <auto F, class T>
typename method_detail::Binder<F>::Method MakeMethod(T* object) {
  using B = method_detail::Binder<F>;
  typename B::Method m;
  m.code = &B::Call;
  m.object = static_cast<void*>(static_cast<typename B::Object*>(object));
  return m;
}

// What a message method receives. Result starts at 0 and is returned to the
// sender of the window message.
struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

using TWndMethod = TMethod<TMessage&>;

// The window title given to windows created while it is set (empty by
// default). Set it just around the constructor of the one object whose
// window must be found by title.
extern std::string NextWindowName;

// Returns the window of `method`: 0 for an unassigned method; the existing
// window when an entry holds the same method (code and object); otherwise a
// new "STATIC" window titled NextWindowName in the first free entry (or a
// new one at the end).
HWND AllocateWindow(const TWndMethod& method);
// Destroys the window and frees its entry; nothing for an unknown handle.
void DeallocateWindow(HWND window);
// Number of registry entries, free ones included (the registry never shrinks).
size_t AllocatedWindowEntries();

// Owns one window whose messages go to WndProc.
class THandleObject {
 public:
  THandleObject();
  virtual ~THandleObject();
  THandleObject(const THandleObject&) = delete;
  THandleObject& operator=(const THandleObject&) = delete;

  // Hands the message to Dispatch.
  virtual void WndProc(TMessage& message);
  // The by-number dispatch: each class handles its numbers and hands the rest
  // to its base class; this one sends everything to DefaultHandler.
  virtual void Dispatch(TMessage& message);
  // result := DefWindowProc(Handle, ...).
  virtual void DefaultHandler(TMessage& message);

  HWND Handle = 0;

 private:
  static void CallWndProc(THandleObject* self, TMessage& message);
};

class TNotifyList;

// A handle object that sits in notify lists and leaves all of them when it
// is destroyed (calling each list's OnDestroying, then OnRemoved).
class TNotifyObject : public THandleObject {
 public:
  explicit TNotifyObject(TNotifyObject* owner);
  ~TNotifyObject() override;

  // The object's class name (the dynamic class, without namespaces).
  std::string Name() const;

  TNotifyObject* Owner;             // not owned
  std::vector<TNotifyList*> Lists;  // the notify lists that hold this object
};

// The virtual constructor: a class reference is a factory function.
template <class T>
using TNotifyClass = std::unique_ptr<T> (*)(TNotifyObject* owner);
template <class Derived, class Base = Derived>
std::unique_ptr<Base> CreateObject(TNotifyObject* owner) {
  return std::make_unique<Derived>(owner);
}

// (list, item)
using TNotifyListEvent = TMethod<TNotifyList*, TNotifyObject*>;

enum class TListNotification { Added, Extracted, Deleted };

// A list of notify objects (or nulls) that does not own them. Adding an item
// appends the list to the item's Lists; extracting or deleting takes it out.
class TNotifyList {
 public:
  TNotifyList() = default;
  // Clears the list (every former item leaves it, none is freed).
  virtual ~TNotifyList();  // NOLINT(bugprone-exception-escape): see the definition
  TNotifyList(const TNotifyList&) = delete;
  TNotifyList& operator=(const TNotifyList&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  // REQUIRES: 0 <= index < Count().
  TNotifyObject* operator[](int index) const { return items_.at(static_cast<size_t>(index)); }
  TNotifyObject* Items(int index) const { return (*this)[index]; }
  int IndexOf(const TNotifyObject* item) const;
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  int Add(TNotifyObject* item);
  // REQUIRES: 0 <= index <= Count().
  void Insert(int index, TNotifyObject* item);
  // REQUIRES: 0 <= index < Count().
  void Delete(int index);
  // Takes the first occurrence out; returns it, or null when absent.
  TNotifyObject* Extract(TNotifyObject* item);
  // Deletes the first occurrence; returns its index or -1.
  int Remove(TNotifyObject* item);
  // Deletes every item from the last to the first.
  void Clear();

  TNotifyListEvent OnAdded;
  TNotifyListEvent OnDestroying;
  TNotifyListEvent OnRemoved;

 protected:
  virtual void Notify(TNotifyObject* item, TListNotification action);

 private:
  std::vector<TNotifyObject*> items_;
};

// Change handlers: (handler's object, the object that changed). Kept in a
// TChangeEventArray with AddChangeHandler / RemoveChangeHandler.
using TChangeEvent = TMethod<TNotifyObject*>;
using TChangeEventArray = std::vector<TChangeEvent>;

// Appends the handler unless an equal one (code and object) is there.
void AddChangeHandler(TChangeEventArray& handlers, const TChangeEvent& handler);
// Removes the equal handler: the last entry moves into its place.
void RemoveChangeHandler(TChangeEventArray& handlers, const TChangeEvent& handler);
