// The pending updates of one dictionary, without a window: the entry
// commands put an update per title here (the last command for a title
// wins), the updates window shows them, and Apply records what became of
// each. An update is keyed by its title as typed, without its leading and
// trailing blanks: "cat " and "cat" are one update; titles are never squeezed
// through a code page, so two titles that one cannot hold stay two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What became of an update when the updates were applied.
enum class TUpdateFate : uint8_t { Pending, Applied, Refused };

struct TPendingUpdate {
  uint8_t Kind = 0;      // as TUpdateItem::UpdateKind: 0 insert, 1 update, 2 delete
  std::u16string Title;  // without leading and trailing blanks
  std::u16string Body;   // in the body form; empty for a delete
  TUpdateFate Fate = TUpdateFate::Pending;
  std::string Message;  // why it was refused
};

class TPendingUpdates {
 public:
  static constexpr uint8_t kDelete = 2;

  // Adds the update of `title`, or replaces the one of the same title (its
  // fate is pending again). The body is kept for insert and update only.
  // Returns its index in Items(). Raises for a title of blanks only.
  size_t Put(uint8_t kind, std::u16string_view title, std::u16string_view body);
  // Removes the update of `title`; false when there is none.
  bool Remove(std::u16string_view title);
  void RemoveAt(size_t index);
  void Clear() { items_.clear(); }

  // The index of the update of `title` (trimmed as Put trims it); -1: none.
  int IndexOf(std::u16string_view title) const;
  // In title order (CompareTitles, then code unit by code unit).
  const std::vector<TPendingUpdate>& Items() const { return items_; }
  size_t Count() const { return items_.size(); }
  bool Empty() const { return items_.empty(); }

  // Records the fate of the update at `index`; the message says why it was
  // refused.
  void SetFate(size_t index, TUpdateFate fate, std::string message = {});
  // Drops the applied updates; the refused ones stay with their fate and
  // message, for the user to mend (Put) or remove.
  void RemoveApplied();
  size_t CountOf(TUpdateFate fate) const;

 private:
  std::vector<TPendingUpdate> items_;
};
