// Cursors: one merged, sorted walk over the titles of every open base of a
// base set. The current item is a title with the bases that hold exactly that
// title. The readers are shared by every cursor and client, so a cursor keeps
// its own position in each base and puts the readers back before it reads.
// Every change of a cursor is pushed to its proxy as state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/AutoObject.h"

class TCustomBase;
class TCustomBaseSet;
class TVocabTable;

// Logic of a cursor.
class TCustomCursor : public TChangeObject {
 public:
  explicit TCustomCursor(TNotifyObject* owner);

  // Marks the cursor active while it handles a message.
  void WndProc(TMessage& message) override;
  // Pushes the new state, or, during a batch read, notes that it changed:
  // the batch pushes it once, at its end.
  void Changed() override;

  bool First();
  bool Last();
  bool Next();
  bool Prior();
  // Lands on the smallest title that begins with `text`, else on the largest
  // title before it, else on the smallest after it.
  bool SeekWide(std::u16string_view text);
  // As SeekWide for text in the system code page, with the longest prefix
  // any base offers; goes to the first title when none shares a character.
  bool SeekBestPrefix(std::string_view text);
  // Exact searches; the cursor has no position afterwards.
  bool FindWide(std::u16string_view text);
  bool FindAnsi(std::string_view text);
  // Takes the position of another cursor of the same set.
  void Assign(HWND window);
  // The body at the cursor's title in the current base with that window;
  // empty when it is not current.
  std::u16string GetBody(HWND window);

  // The base set keeps Positions in step with its Bases.
  void InsertPosition(int index);
  void DeletePosition(int index);

  TNotifyList CurrentBases;
  std::vector<int32_t> Positions;
  int32_t Position = -1;
  std::u16string Title;
  bool AtEnd = false;

 protected:
  // The state last pushed to the proxy, so that a move that changes anything
  // the proxy shows is always pushed.
  void RememberPushedState();
  bool StateDiffers() const;
  // While set, Changed only notes the change (batch_changed_).
  bool batching_ = false;
  bool batch_changed_ = false;

 private:
  TCustomBaseSet* BaseSet() const;
  int BaseCount() const;
  TCustomBase* BaseAt(int index) const;
  TCustomBase* CurrentBase(int index) const;

  bool HasBases();
  // No base offered a title: no title, no position.
  void Vacate();
  void RestorePositions();
  bool TakeSmallest(TCustomBase* base);
  bool TakeLargest(TCustomBase* base);
  bool Take(TCustomBase* base, int replace_when);
  bool TakeBestPrefix(std::u16string_view text, TCustomBase* base);
  void UpdatePosition();
  void SetCurrent(const std::vector<TNotifyObject*>& bases);
  static int CommonPrefixLength(std::u16string_view a, std::u16string_view b);

  int seek_state_ = 0;
  int32_t pushed_position_ = -1;
  std::u16string pushed_title_;
  std::vector<HWND> pushed_bases_;
  bool pushed_at_end_ = false;
};

// The remote methods of a cursor and its pushed state.
class TCursor : public TCustomCursor {
 public:
  explicit TCursor(TNotifyObject* owner);
  void SendState() override;
  void Dispatch(TMessage& message) override;

 private:
  // ReadEntries: up to `count` entries from where `from` (LinkProtocol's
  // ReadFrom values) says, walking forwards (Next) or backwards (Prior), each
  // with the bodies of its current bases when asked; the cursor ends on the
  // last entry read and its state is pushed once. The answer stops early at
  // BatchBytes, at the last (backwards: the first) title, or at a body that
  // cannot be read (whose error is shown and told after the entries before it).
  // REQUIRES: `from` is one of the four ReadFrom values.
  void ReadEntries(int32_t count, bool with_bodies, int32_t from);
};

class TCustomVocabCursor : public TCursor {
 public:
  explicit TCustomVocabCursor(TNotifyObject* owner);
};

// The cursor class a base set creates.
class TVocabCursor : public TCustomVocabCursor {
 public:
  explicit TVocabCursor(TNotifyObject* owner);
};
