// Link windows and notification lists: see ApiClasses.h.
#include "link/ApiClasses.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "platform/SysUtils.h"

// Read by AllocateWindow as the name of every window it creates.
std::string NextWindowName;

namespace {

// A registry slot: the bound method and the window whose messages go to it.
struct TAllocateEntry {
  TWndMethod method;
  HWND window = 0;
};

// The process-wide window registry; an entry with no method is free.
std::vector<TAllocateEntry>& Registry() {
  // Built on first call, so it exists before any window is allocated.
  static std::vector<TAllocateEntry> registry;
  return registry;
}

// The window procedure of every allocated window.
LRESULT SharedWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A linear search by window. A window with no live slot falls through to DefWindowProc.
  for (const TAllocateEntry& entry : Registry()) {
    if (entry.method && entry.window == window) {
      TMessage message{msg, wParam, lParam, 0};
      // A copy: the method may free its own entry while it runs.
      TWndMethod method = entry.method;
      method(message);
      return message.Result;
    }
  }
  return DefWindowProc(window, msg, wParam, lParam);
}

}  // namespace

HWND AllocateWindow(const TWndMethod& method) {
  // An empty method gets no window, and 0 is returned.
  if (!method) return 0;
  auto& registry = Registry();
  // Registering the same method again returns its existing window, so a method owns at most one
  // window.
  for (const TAllocateEntry& entry : registry)
    if (entry.method == method) return entry.window;
  auto free_entry = std::find_if(registry.begin(), registry.end(),
                                 [](const TAllocateEntry& e) { return !e.method; });
  // The index is taken before emplace_back, which may reallocate and invalidate free_entry. When
  // no slot is free, it equals the old size, which is the new slot's index.
  size_t index = static_cast<size_t>(free_entry - registry.begin());
  if (free_entry == registry.end()) registry.emplace_back();
  HWND window = CreateWindow(kStaticClass, NextWindowName, SharedWndProc);
  registry[index].method = method;
  registry[index].window = window;
  return window;
}

// A window that is unknown or already freed is ignored.
void DeallocateWindow(HWND window) {
  for (TAllocateEntry& entry : Registry()) {
    if (entry.method && entry.window == window) {
      DestroyWindow(window);
      // The slot is cleared, not erased, so other entries keep their positions and the vector
      // never shrinks.
      entry.method = TWndMethod();
      entry.window = 0;
      return;
    }
  }
}

// Counts every slot, free ones included.
size_t AllocatedWindowEntries() { return Registry().size(); }

// --- THandleObject ---

THandleObject::THandleObject() {
  // Binds this object's CallWndProc to it, so messages for its window reach this object's WndProc
  // through SharedWndProc.
  Handle = AllocateWindow(MakeMethod<&THandleObject::CallWndProc>(this));
}

THandleObject::~THandleObject() { DeallocateWindow(Handle); }

void THandleObject::CallWndProc(THandleObject* self, TMessage& message) { self->WndProc(message); }

void THandleObject::WndProc(TMessage& message) { Dispatch(message); }

void THandleObject::Dispatch(TMessage& message) { DefaultHandler(message); }

// End of the WndProc, Dispatch, DefaultHandler chain: DefWindowProc's answer goes into
// message.Result, which SharedWndProc returns.
void THandleObject::DefaultHandler(TMessage& message) {
  message.Result = DefWindowProc(Handle, message.Msg, message.WParam, message.LParam);
}

// --- TNotifyObject ---

TNotifyObject::TNotifyObject(TNotifyObject* owner) : Owner(owner) {}

// Lists is walked from the back because each Extract erases that list from Lists through Notify.
// OnDestroying runs while the object is still in the list.
TNotifyObject::~TNotifyObject() {
  for (int i = static_cast<int>(Lists.size()) - 1; i >= 0; --i) {
    if (i >= static_cast<int>(Lists.size())) {
      // Setting i to the size lets the loop's --i go on from the new last list.
      i = static_cast<int>(Lists.size());  // a handler took several lists away
      continue;
    }
    TNotifyList* list = Lists[static_cast<size_t>(i)];
    if (list->OnDestroying) list->OnDestroying(list, this);
    list->Extract(this);
  }
}

std::string TNotifyObject::Name() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  // __cxa_demangle returns a malloc'd buffer, freed below. If demangling fails, the mangled name
  // is used.
  std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
  free(demangled);
  // Only the last part of a qualified name is kept: "ns::TFoo" gives "TFoo".
  size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

// --- TNotifyList ---

// A handler that raises while its list goes is a fault of the program: it ends.
// NOLINTNEXTLINE(bugprone-exception-escape)
TNotifyList::~TNotifyList() {
  // Notify is virtual: a subclass is gone by now, so this is this class's
  // notification, which is what keeps the items' Lists right.
  Clear();
}

int TNotifyList::IndexOf(const TNotifyObject* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

// The item is in the list before Notify, so OnAdded sees it there. The returned index is its
// position at the end.
int TNotifyList::Add(TNotifyObject* item) {
  items_.push_back(item);
  Notify(item, TListNotification::Added);
  return static_cast<int>(items_.size()) - 1;
}

void TNotifyList::Insert(int index, TNotifyObject* item) {
  // An index equal to Count() is allowed and appends.
  if (index < 0 || index > Count()) throw Exception(Format("List index out of bounds (%d)", index));
  items_.insert(items_.begin() + index, item);
  Notify(item, TListNotification::Added);
}

void TNotifyList::Delete(int index) {
  if (index < 0 || index >= Count())
    throw Exception(Format("List index out of bounds (%d)", index));
  TNotifyObject* item = items_[static_cast<size_t>(index)];
  // The item is erased before notifying, so OnRemoved sees the list without it.
  items_.erase(items_.begin() + index);
  Notify(item, TListNotification::Deleted);
}

// Returns nullptr when the item is absent. It notifies Extracted rather than Deleted, but both
// reach OnRemoved.
TNotifyObject* TNotifyList::Extract(TNotifyObject* item) {
  int index = IndexOf(item);
  if (index < 0) return nullptr;
  items_.erase(items_.begin() + index);
  Notify(item, TListNotification::Extracted);
  return item;
}

// Returns the item's former index, or -1 when the item is absent.
int TNotifyList::Remove(TNotifyObject* item) {
  int index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

// Deleting from the end notifies each item in turn, last item first.
void TNotifyList::Clear() {
  while (!items_.empty()) Delete(Count() - 1);
}

// Keeps each item's Lists in step with the lists that hold it. Added appends this list; any other
// action removes one occurrence. A null item only reaches the handlers.
void TNotifyList::Notify(TNotifyObject* item, TListNotification action) {
  if (action == TListNotification::Added) {
    if (item != nullptr) item->Lists.push_back(this);
    if (OnAdded) OnAdded(this, item);
  } else {
    if (item != nullptr) {
      auto it = std::find(item->Lists.begin(), item->Lists.end(), this);
      if (it != item->Lists.end()) item->Lists.erase(it);
    }
    if (OnRemoved) OnRemoved(this, item);
  }
}

// --- change handlers ---

void AddChangeHandler(TChangeEventArray& handlers, const TChangeEvent& handler) {
  // A handler already present is not added a second time.
  if (std::find(handlers.begin(), handlers.end(), handler) == handlers.end())
    handlers.push_back(handler);
}

void RemoveChangeHandler(TChangeEventArray& handlers, const TChangeEvent& handler) {
  auto it = std::find(handlers.begin(), handlers.end(), handler);
  if (it == handlers.end()) return;
  // The last handler moves into the removed one's place. Removal takes constant time, but the
  // order of the remaining handlers changes.
  if (it != handlers.end() - 1) *it = handlers.back();
  handlers.pop_back();
}
