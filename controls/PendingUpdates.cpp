// The pending updates of one dictionary (see PendingUpdates.h).
#include "controls/PendingUpdates.h"

#include <algorithm>
#include <utility>

#include "dictionary/Collation.h"
#include "platform/SysUtils.h"

namespace {

// Strict order for the sorted vector: CompareTitles decides, and code units break its ties, so two
// titles it counts equal are still two keys with a fixed order.
bool before(const std::u16string& a, const std::u16string& b) {
  const int c = CompareTitles(a, b);
  return c != 0 ? c < 0 : a < b;
}

}  // namespace

int TPendingUpdates::IndexOf(std::u16string_view title) const {
  // Trims as Put does, so "cat " finds the update stored as "cat".
  const std::u16string key = TrimBlank(title);
  const auto it = std::lower_bound(
      items_.begin(), items_.end(), key,
      [](const TPendingUpdate& item, const std::u16string& k) { return before(item.Title, k); });
  // lower_bound gives the first item not before the key; the title is present only if that item's
  // title equals the key exactly.
  if (it == items_.end() || it->Title != key) return -1;
  return static_cast<int>(it - items_.begin());
}

size_t TPendingUpdates::Put(uint8_t kind, std::u16string_view title, std::u16string_view body) {
  std::u16string key = TrimBlank(title);
  if (key.empty()) throw Exception("An entry needs a title");
  auto it = std::lower_bound(
      items_.begin(), items_.end(), key,
      [](const TPendingUpdate& item, const std::u16string& k) { return before(item.Title, k); });
  // A new title goes in at the lower-bound position, which keeps items_ sorted without a re-sort;
  // an existing one is overwritten in place and keeps its index.
  if (it == items_.end() || it->Title != key) {
    it = items_.insert(it, TPendingUpdate{});
    it->Title = std::move(key);
  }
  it->Kind = kind;
  it->Body = kind == kDelete ? std::u16string() : std::u16string(body);
  // Resetting fate and message makes a refused update that the user mends pending again.
  it->Fate = TUpdateFate::Pending;
  it->Message.clear();
  return static_cast<size_t>(it - items_.begin());
}

bool TPendingUpdates::Remove(std::u16string_view title) {
  const int index = IndexOf(title);
  if (index < 0) return false;
  RemoveAt(static_cast<size_t>(index));
  return true;
}

void TPendingUpdates::RemoveAt(size_t index) {
  // An index out of range changes nothing.
  if (index < items_.size()) items_.erase(items_.begin() + static_cast<ptrdiff_t>(index));
}

void TPendingUpdates::SetFate(size_t index, TUpdateFate fate, std::string message) {
  if (index >= items_.size()) return;
  items_[index].Fate = fate;
  items_[index].Message = std::move(message);
}

void TPendingUpdates::RemoveApplied() {
  // erase_if keeps the relative order, so the rest stays in title order.
  std::erase_if(items_,
                [](const TPendingUpdate& item) { return item.Fate == TUpdateFate::Applied; });
}

size_t TPendingUpdates::CountOf(TUpdateFate fate) const {
  return static_cast<size_t>(
      std::count_if(items_.begin(), items_.end(),
                    [fate](const TPendingUpdate& item) { return item.Fate == fate; }));
}
