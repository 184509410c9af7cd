// Cursors: see Cursor.h.
#include "service/Cursor.h"

#include <algorithm>

#include "dictionary/CodePages.h"
#include "dictionary/Collation.h"
#include "link/RemoteMethods.h"
#include "platform/MessageBox.h"
#include "service/Base.h"
#include "service/BaseMan.h"
#include "service/BaseSet.h"
#include "service/Manager.h"
#include "service/Strings.h"

namespace {

// A reader that has titles to offer. A reader left closed by a failed
// replacement counts as empty until it opens again.
bool HasTitles(const TVocabTable* reader) {
  return reader && reader->IsOpen() && reader->Count() > 0;
}

}  // namespace

TCustomCursor::TCustomCursor(TNotifyObject* owner) : TChangeObject(owner) {
  // A move is pushed to the proxy and completed in one call.
  ChangeTravelsWithState = true;
}

// A cursor freed by its client answers nothing; otherwise it is marked active while the inherited
// handler runs, as the set does.
void TCustomCursor::WndProc(TMessage& message) {
  if (IsDetached(this)) return;  // freed by its client: answers as a window that is gone
  TActiveGuard guard(this);
  TChangeObject::WndProc(message);
}

// While ReadEntries batches a walk, a change is only noted; ReadEntries pushes it once after the
// walk.
void TCustomCursor::Changed() {
  if (batching_) {
    batch_changed_ = true;
    return;
  }
  TChangeObject::Changed();
}

TCustomBaseSet* TCustomCursor::BaseSet() const { return static_cast<TCustomBaseSet*>(Owner); }

// Both Bases and Positions are indexed by every loop over the bases, so the smaller count keeps
// both in range while the two are out of step.
int TCustomCursor::BaseCount() const {
  return std::min(BaseSet()->Bases.Count(), static_cast<int>(Positions.size()));
}

// The index is not checked; callers stay below BaseCount.
TCustomBase* TCustomCursor::BaseAt(int index) const {
  return static_cast<TCustomBase*>(BaseSet()->Bases[index]);
}

TCustomBase* TCustomCursor::CurrentBase(int index) const {
  return static_cast<TCustomBase*>(CurrentBases[index]);
}

// Out-of-range indexes are clamped, so the new zero position is always inserted somewhere, at the
// front or at the end.
void TCustomCursor::InsertPosition(int index) {
  index = std::clamp(index, 0, static_cast<int>(Positions.size()));
  Positions.insert(Positions.begin() + index, 0);
}

// An index outside Positions is ignored.
void TCustomCursor::DeletePosition(int index) {
  if (index >= 0 && index < static_cast<int>(Positions.size()))
    Positions.erase(Positions.begin() + index);
}

// With no bases, the cursor is emptied (no current bases, empty title, Position -1) and a change
// is pushed each time, whether or not anything differed.
bool TCustomCursor::HasBases() {
  if (BaseCount() > 0) return true;
  CurrentBases.Clear();
  Title.clear();
  Position = -1;
  Changed();
  return false;
}

// Unlike HasBases, this pushes a change only when the emptied state differs from what was last
// pushed.
void TCustomCursor::Vacate() {
  CurrentBases.Clear();
  Title.clear();
  Position = -1;
  AtEnd = false;
  if (StateDiffers()) Changed();
}

// Every cursor of the set moves the same readers, so before stepping, each reader is put back
// where this cursor last left it.
void TCustomCursor::RestorePositions() {
  for (int i = BaseCount() - 1; i >= 0; --i) {
    TVocabTable* r = BaseAt(i)->Reader;
    if (HasTitles(r) && r->Position() != Positions[i]) r->GoTo(Positions[i]);
  }
}

bool TCustomCursor::TakeSmallest(TCustomBase* base) { return Take(base, 1); }

bool TCustomCursor::TakeLargest(TCustomBase* base) { return Take(base, -1); }

// `replace_when` is the comparison of the present title with the base's title
// for which the base replaces the current bases.
bool TCustomCursor::Take(TCustomBase* base, int replace_when) {
  // For TakeSmallest, `replace_when` is 1. If the present title is "b" and the base's title is
  // "a", the comparison gives 1 and the base replaces the current ones; an equal title makes the
  // base join them. The present title is read from the first current base's reader, not from the
  // Title field.
  TVocabTable* r = base->Reader;
  if (!HasTitles(r)) return false;
  if (CurrentBases.Count() == 0) {
    CurrentBases.Add(base);
    Title = r->Title();
    return true;
  }
  const std::u16string present = CurrentBase(0)->Reader->Title();
  const int c = CompareTitles(present, r->Title());
  if (c == 0) {
    CurrentBases.Add(base);
    return true;
  }
  if (c == replace_when) {
    CurrentBases.Clear();
    CurrentBases.Add(base);
    Title = r->Title();
    return true;
  }
  return false;
}

// Only the first text.size() characters of the title are compared, by primary weight. seek_state_
// records how the taken titles relate to the text: 0 starts with it, 1 sorts above it, -1 sorts
// below it. A 0 displaces either of the others, and a -1 displaces a 1, but a 1 never displaces a
// -1. For text "ca", a base on "b" (-1) followed by one on "d" (1) keeps "b".
bool TCustomCursor::TakeBestPrefix(std::u16string_view text, TCustomBase* base) {
  TVocabTable* r = base->Reader;
  if (!HasTitles(r)) return false;
  const std::u16string& title = r->Title();
  const std::u16string_view p = std::u16string_view(title).substr(0, text.size());
  const int rel = CompareWeighted(p, text, kWeightPrimary);
  if (CurrentBases.Count() == 0) {
    CurrentBases.Add(base);
    seek_state_ = rel;
    Title = title;
    return true;
  }
  if (rel == 0) {
    if (seek_state_ != 0) {
      CurrentBases.Clear();
      seek_state_ = 0;
    }
    return TakeSmallest(base);
  }
  if (rel == 1) return seek_state_ == 1 ? TakeSmallest(base) : false;
  if (seek_state_ == 0) return false;
  if (seek_state_ == 1) {
    CurrentBases.Clear();
    seek_state_ = -1;
  }
  return TakeLargest(base);
}

// Each reader adds its position plus one, minus one when its title sorts after the cursor's title,
// because it has not reached that title. Example: one reader at 4 on "cat", which is the Title,
// gives 5; another at 2 on "dog" gives 3 - 1 = 2; Position is 7. AtEnd stays true only if every
// reader with titles is on its last entry.
void TCustomCursor::UpdatePosition() {
  AtEnd = true;
  int32_t sum = 0;
  for (int i = BaseCount() - 1; i >= 0; --i) {
    TVocabTable* r = BaseAt(i)->Reader;
    if (!HasTitles(r)) continue;
    sum += r->Position() + 1;
    if (CompareTitles(r->Title(), Title) == 1) sum -= 1;
    if (r->Count() != r->Position() + 1) AtEnd = false;
  }
  if (sum != Position || StateDiffers()) {
    Position = sum;
    Changed();
  }
}

// The comparison is against the state SendState last recorded. The current bases are compared by
// handle and in order.
bool TCustomCursor::StateDiffers() const {
  if (Position != pushed_position_ || AtEnd != pushed_at_end_ || Title != pushed_title_ ||
      static_cast<size_t>(CurrentBases.Count()) != pushed_bases_.size())
    return true;
  for (int i = 0; i < CurrentBases.Count(); ++i)
    if (CurrentBases[i]->Handle != pushed_bases_[i]) return true;
  return false;
}

void TCustomCursor::RememberPushedState() {
  pushed_position_ = Position;
  pushed_at_end_ = AtEnd;
  pushed_title_ = Title;
  pushed_bases_.clear();
  for (TNotifyObject* base : CurrentBases) pushed_bases_.push_back(base->Handle);
}

void TCustomCursor::SetCurrent(const std::vector<TNotifyObject*>& bases) {
  CurrentBases.Clear();
  for (TNotifyObject* base : bases) CurrentBases.Add(base);
}

// Counts the leading characters whose weights are equal at kWeightDiacritic; the count is at most
// the shorter length.
int TCustomCursor::CommonPrefixLength(std::u16string_view a, std::u16string_view b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n &&
         CollationWeight(a[i], kWeightDiacritic) == CollationWeight(b[i], kWeightDiacritic))
    ++i;
  return static_cast<int>(i);
}

// Each reader with titles is sent to its first entry and its position saved. The loop runs from
// the highest index down, which sets the order of equal current bases. If no reader offers a
// title, the cursor is emptied.
bool TCustomCursor::First() {
  if (!HasBases()) return false;
  CurrentBases.Clear();
  bool outcome = false;
  for (int i = BaseCount() - 1; i >= 0; --i) {
    TCustomBase* base = BaseAt(i);
    if (!HasTitles(base->Reader)) continue;
    base->Reader->First();
    Positions[i] = base->Reader->Position();
    outcome = TakeSmallest(base) || outcome;
  }
  if (outcome)
    UpdatePosition();
  else
    Vacate();
  return outcome;
}

// Mirrors First, with each reader on its last entry and the largest title taken.
bool TCustomCursor::Last() {
  if (!HasBases()) return false;
  CurrentBases.Clear();
  bool outcome = false;
  for (int i = 0; i < BaseCount(); ++i) {
    TCustomBase* base = BaseAt(i);
    if (!HasTitles(base->Reader)) continue;
    base->Reader->Last();
    Positions[i] = base->Reader->Position();
    outcome = TakeLargest(base) || outcome;
  }
  if (outcome)
    UpdatePosition();
  else
    Vacate();
  return outcome;
}

// Position -1 means the cursor is on no entry. Readers at or below the current title step forward;
// readers already above it are not moved, because their title is a candidate for the next entry. A
// reader that runs off its end is not taken and keeps its saved position. If nothing is taken, the
// old current bases are put back and the cursor stays where it was.
bool TCustomCursor::Next() {
  if (!HasBases() || Position == -1) return false;
  RestorePositions();
  const std::vector<TNotifyObject*> old(CurrentBases.begin(), CurrentBases.end());
  CurrentBases.Clear();
  const std::u16string t = Title;
  bool taken = false;
  for (int i = BaseCount() - 1; i >= 0; --i) {
    TCustomBase* base = BaseAt(i);
    TVocabTable* r = base->Reader;
    if (!HasTitles(r)) continue;
    if (CompareTitles(r->Title(), t) <= 0) {
      r->Next();
      if (!r->Eof()) {
        Positions[i] = r->Position();
        taken = TakeSmallest(base) || taken;
      }
    } else {
      taken = TakeSmallest(base) || taken;
    }
  }
  if (CurrentBases.Count() == 0) SetCurrent(old);
  if (taken) UpdatePosition();
  return taken;
}

// Mirrors Next: readers at or above the current title step back, a reader that passes its start is
// not taken, and the cursor stays put when nothing is taken.
bool TCustomCursor::Prior() {
  if (!HasBases() || Position == -1) return false;
  RestorePositions();
  const std::vector<TNotifyObject*> old(CurrentBases.begin(), CurrentBases.end());
  CurrentBases.Clear();
  const std::u16string t = Title;
  bool taken = false;
  for (int i = BaseCount() - 1; i >= 0; --i) {
    TCustomBase* base = BaseAt(i);
    TVocabTable* r = base->Reader;
    if (!HasTitles(r)) continue;
    if (CompareTitles(r->Title(), t) >= 0) {
      r->Prior();
      if (!r->Bof()) {
        Positions[i] = r->Position();
        taken = TakeLargest(base) || taken;
      }
    } else {
      taken = TakeLargest(base) || taken;
    }
  }
  if (CurrentBases.Count() == 0) SetCurrent(old);
  if (taken) UpdatePosition();
  return taken;
}

// Every reader's nearest position is saved, even when TakeBestPrefix does not take that base, so
// later steps start from it.
bool TCustomCursor::SeekWide(std::u16string_view text) {
  if (!HasBases()) return false;
  CurrentBases.Clear();
  seek_state_ = 0;
  bool outcome = false;
  for (int i = 0; i < BaseCount(); ++i) {
    TCustomBase* base = BaseAt(i);
    if (!HasTitles(base->Reader)) continue;
    base->Reader->FindNearest(text);
    Positions[i] = base->Reader->Position();
    outcome = TakeBestPrefix(text, base) || outcome;
  }
  if (outcome)
    UpdatePosition();
  else
    Vacate();
  return outcome;
}

// The bytes are converted once per base with that base's title locale, so each base may read the
// text differently. The first pass keeps the conversion whose nearest title shares the most
// leading characters; the earliest base wins ties. No shared prefix at all falls back to First.
// The second pass seeks every base with the kept text and saves its position.
bool TCustomCursor::SeekBestPrefix(std::string_view text) {
  if (!HasBases()) return false;
  CurrentBases.Clear();
  int best = 0;
  std::u16string best_text;
  for (int i = 0; i < BaseCount(); ++i) {
    TVocabTable* r = BaseAt(i)->Reader;
    if (!HasTitles(r)) continue;
    std::u16string w = BytesToWide(r->TitleLocale(), text);
    r->FindNearest(w);
    const int n = CommonPrefixLength(r->Title(), w);
    if (n > best) {
      best = n;
      best_text = std::move(w);
    }
  }
  if (best == 0) {
    First();
    return true;
  }
  seek_state_ = 0;
  for (int i = 0; i < BaseCount(); ++i) {
    TCustomBase* base = BaseAt(i);
    if (!HasTitles(base->Reader)) continue;
    base->Reader->FindNearest(best_text);
    Positions[i] = base->Reader->Position();
    TakeBestPrefix(best_text, base);
  }
  UpdatePosition();
  return true;
}

// Only exact matches are taken, and Title becomes the text as given. Position is set to -1 and is
// not recomputed here.
bool TCustomCursor::FindWide(std::u16string_view text) {
  if (!HasBases()) return false;
  Title.clear();
  Position = -1;
  CurrentBases.Clear();
  if (text.empty()) return false;
  bool found = false;
  for (int i = 0; i < BaseCount(); ++i) {
    TCustomBase* base = BaseAt(i);
    TVocabTable* r = base->Reader;
    if (HasTitles(r) && r->FindExact(text)) {
      CurrentBases.Add(base);
      Positions[i] = r->Position();
      found = true;
    }
  }
  if (found) Title = text;
  Changed();
  return found;
}

// The loop runs from the highest index down. The first base whose conversion is found fixes Title;
// a later base joins only if its own conversion compares equal to that title.
bool TCustomCursor::FindAnsi(std::string_view text) {
  if (!HasBases()) return false;
  Title.clear();
  Position = -1;
  CurrentBases.Clear();
  if (text.empty()) return false;
  bool found = false;
  for (int i = BaseCount() - 1; i >= 0; --i) {
    TCustomBase* base = BaseAt(i);
    TVocabTable* r = base->Reader;
    if (!HasTitles(r)) continue;
    std::u16string w = BytesToWide(r->TitleLocale(), text);
    if ((Title.empty() || CompareTitles(w, Title) == 0) && r->FindExact(w)) {
      Title = std::move(w);
      Positions[i] = r->Position();
      CurrentBases.Add(base);
      found = true;
    }
  }
  Changed();
  return found;
}

// The source is looked for among the set's cursors by handle; the last match counts. Nothing is
// copied when no cursor matches, when the match is this cursor, or when it already has the same
// Position. The positions can be copied as they are because both cursors index the same Bases.
void TCustomCursor::Assign(HWND window) {
  TCustomCursor* source = nullptr;
  for (TNotifyObject* c : BaseSet()->Cursors)
    if (c && c->Handle == window) source = static_cast<TCustomCursor*>(c);
  if (!source || source == this || source->Position == Position) return;
  Positions = source->Positions;
  SetCurrent(std::vector<TNotifyObject*>(source->CurrentBases.begin(), source->CurrentBases.end()));
  Position = source->Position;
  Title = source->Title;
  AtEnd = source->AtEnd;
  Changed();
}

// Only a base among the current ones answers; any other handle gives an empty body. The readers
// are restored first because another cursor may have moved them. A failing read is raised again
// with the base's short name and the title, if those can still be read.
std::u16string TCustomCursor::GetBody(HWND window) {
  for (int i = CurrentBases.Count() - 1; i >= 0; --i) {
    TCustomBase* base = CurrentBase(i);
    if (base->Handle != window) continue;
    TVocabTable* r = base->Reader;
    if (!HasTitles(r)) return std::u16string();
    RestorePositions();
    try {
      return r->Body();
    } catch (const std::exception& e) {
      std::string title;
      std::string short_name;
      try {
        short_name = WideToUtf8(r->ShortName());
        title = WideToUtf8(r->Title());
      } catch (const std::exception&) {
        // The names themselves may be what is damaged; the cause is still told.
      }
      throw ELocal(Format(svc_strings::kBadStoredBody, short_name.c_str(), title.c_str(), e.what()),
                   svc_codes::kBadStoredBody);
    }
  }
  return std::u16string();
}

// ---------------------------------------------------------------------------
// TCursor

TCursor::TCursor(TNotifyObject* owner) : TCustomCursor(owner) {}

// Fields go out in this order: count, handles, position, title, AtEnd. The state is then recorded
// so that StateDiffers compares against exactly what the proxy received.
void TCursor::SendState() {
  TTransferMan& t = *Transfer;
  t.ResetWrite();
  t.WriteInteger(LinkItem::Count, CurrentBases.Count());
  for (TNotifyObject* base : CurrentBases) t.WriteInteger(LinkItem::Handle, base->Handle);
  t.WriteInteger(LinkItem::Position, Position);
  t.WriteWideString(LinkItem::Title, Title);
  t.WriteInteger(LinkItem::AtEnd, AtEnd ? 1 : 0);
  RememberPushedState();
  TCustomCursor::SendState();
}

void TCursor::Dispatch(TMessage& message) {
  TTransferMan& t = *Transfer;
  auto answer = [&](int32_t outcome) {
    t.ResetWrite();
    t.WriteInteger(LinkItem::Outcome, outcome);
  };
  switch (message.Msg) {
    case LinkMsg::Connect:
      TLinkObject::Connect(message);
      SendState();
      return;
    case LinkMsg::GetObject:
      // The answer is the in-process address of the cursor object, carried in Result.
      message.Result = reinterpret_cast<LRESULT>(static_cast<TCustomCursor*>(this));
      return;
    case LinkMsg::First:
      // answer turns the bool into 1 or 0 in the Outcome item.
      answer(First());
      return;
    case LinkMsg::Last:
      answer(Last());
      return;
    case LinkMsg::Prior:
      answer(Prior());
      return;
    case LinkMsg::Next:
      answer(Next());
      return;
    case LinkMsg::Seek:
    case LinkMsg::Find: {
      const std::u16string text = t.ReadWideString(LinkItem::Title);
      // A nonzero mode uses the wide text. Mode 0 converts it with code page 0, and each base then
      // reads the resulting bytes with its own title locale.
      const int32_t mode = t.ReadInteger(LinkItem::SearchMode);
      bool outcome;
      if (message.Msg == LinkMsg::Seek)
        outcome = mode != 0 ? SeekWide(text) : SeekBestPrefix(WideToCodePage(0, text));
      else
        outcome = mode != 0 ? FindWide(text) : FindAnsi(WideToCodePage(0, text));
      answer(outcome);
      return;
    }
    case LinkMsg::GetPosition:
      answer(Position);
      return;
    case LinkMsg::Assign:
      Assign(t.ReadInteger(LinkItem::Handle));
      return;
    case LinkMsg::ReadEntries: {
      const int32_t count = t.ReadInteger(LinkItem::Count);
      const bool with_bodies = t.ReadBoolean(LinkItem::WithBodies);
      int32_t from = t.ReadInteger(LinkItem::ReadFrom);
      // The forward starts mean the same in every version; what another
      // value means depends on the version the caller connected with.
      if (from != LinkProtocol::ReadFromCurrent && from != LinkProtocol::ReadFromNext) {
        const bool walks_back =
            from == LinkProtocol::ReadBackFromCurrent || from == LinkProtocol::ReadBackFromPrior;
        // Without a root manager, the version counts as 0, that is, older than the backward walk.
        const int32_t version =
            RootManager != nullptr ? RootManager->VersionOf(static_cast<HWND>(message.WParam)) : 0;
        // The backward walk is refused to a version without it, and a value
        // outside the known ones to a version that has it.
        if (version >= LinkProtocol::BackwardVersion ? !walks_back : walks_back)
          throw ELocal(Format(svc_strings::kBadReadFrom, from, version), kErrWrongReadID);
        if (!walks_back) from = LinkProtocol::ReadFromNext;  // as older versions read it
      }
      ReadEntries(count, with_bodies, from);
      return;
    }
    case LinkMsg::GetBody: {
      const HWND base = t.ReadInteger(LinkItem::Handle);
      const std::u16string body = GetBody(base);
      t.ResetWrite();
      t.WriteWideString(LinkItem::Body, body);
      return;
    }
    default:
      TCustomCursor::Dispatch(message);
  }
}

// A backward walk steps with Prior. ReadFromNext and ReadBackFromPrior step once before the first
// entry is taken; the other starts begin with the current entry.
void TCursor::ReadEntries(int32_t count, bool with_bodies, int32_t from) {
  const bool backward =
      from == LinkProtocol::ReadBackFromCurrent || from == LinkProtocol::ReadBackFromPrior;
  const bool skip_current =
      from == LinkProtocol::ReadFromNext || from == LinkProtocol::ReadBackFromPrior;
  struct TEntry {
    int32_t position;
    std::u16string title;
    std::vector<std::pair<HWND, std::u16string>> bodies;
  };
  std::vector<TEntry> entries;
  bool at_end = false;
  bool refused = false;
  int32_t refused_code = 0;
  std::string refused_text;
  {
    // The destructor ends batching even when the walk throws; in that case the noted change is not
    // pushed here.
    struct TBatch {
      TCursor& c;
      explicit TBatch(TCursor& cursor) : c(cursor) {
        c.batching_ = true;
        c.batch_changed_ = false;
      }
      ~TBatch() { c.batching_ = false; }
    } batch(*this);
    auto step = [this, backward] { return backward ? Prior() : Next(); };
    // Without a skip, the walk starts on the current entry if the cursor has one.
    bool on_entry = skip_current ? step() : Position != -1;
    at_end = !on_entry;
    size_t bytes = 0;
    // A count of zero or less collects nothing.
    while (on_entry && entries.size() < static_cast<size_t>(std::max(count, 0))) {
      TEntry entry{Position, Title, {}};
      // The estimate is 32 bytes plus two per title character. The limit is checked only after an
      // entry is stored, so an answer can exceed BatchBytes by one entry.
      bytes += 32 + 2 * Title.size();
      if (with_bodies) {
        try {
          for (TNotifyObject* base : CurrentBases) {
            const HWND handle = base->Handle;
            entry.bodies.emplace_back(handle, GetBody(handle));
            bytes += 24 + 2 * entry.bodies.back().second.size();
          }
        } catch (const EAbort&) {
          throw;
        } catch (const std::exception& e) {
          // Told as GetBody's error answer would tell it, after the entries
          // before it.
          const auto* local = dynamic_cast<const ELocal*>(&e);
          refused_code = local != nullptr ? local->HelpContext : 1;
          refused_text = e.what();
          refused = true;
          MessageBox(Handle, refused_text, kLinkErrorCaption, MB_ICONERROR);
          break;
        }
      }
      entries.push_back(std::move(entry));
      if (entries.size() == static_cast<size_t>(count) || bytes >= LinkProtocol::BatchBytes) break;
      // A step that fails means the walk has reached its end.
      if (!step()) {
        at_end = true;
        break;
      }
    }
  }
  // One push for the whole walk, before the answer is written.
  if (batch_changed_ || StateDiffers()) Changed();
  // The answer's size is known: the buffer takes it at once rather than
  // growing item by item.
  const std::u16string refused_wide = Utf8ToWide(refused_text);
  // The size counts the fixed items, each entry's title and its bodies, and the refusal text when
  // there is one.
  size_t size = 4 + 10 + 10 + 2 + (refused ? 16 + 2 * refused_wide.size() : 0);
  for (const TEntry& entry : entries) {
    size += 16 + 2 * entry.title.size() + (with_bodies ? 10 : 0);
    for (const auto& body : entry.bodies) size += 16 + 2 * body.second.size();
  }
  TTransferMan& t = *Transfer;
  t.ResetWrite();
  if (t.WriteCapacity() < size) t.Grow(size);
  t.WriteInteger(LinkItem::Count, static_cast<int32_t>(entries.size()));
  for (const TEntry& entry : entries) {
    t.WriteInteger(LinkItem::Position, entry.position);
    t.WriteWideString(LinkItem::Title, entry.title);
    if (!with_bodies) continue;
    t.WriteInteger(LinkItem::Count, static_cast<int32_t>(entry.bodies.size()));
    for (const auto& [handle, body] : entry.bodies) {
      t.WriteInteger(LinkItem::Handle, handle);
      t.WriteWideString(LinkItem::Body, body);
    }
  }
  // Outcome is 1 only when the walk ran out of entries, either at the start or at a failed step;
  // stopping at the count, at the byte limit or at a refusal leaves it 0.
  t.WriteInteger(LinkItem::Outcome, at_end ? 1 : 0);
  if (refused) {
    t.WriteInteger(LinkItem::RefusedCode, refused_code);
    t.WriteWideString(LinkItem::RefusedText, refused_wide);
  }
}

TCustomVocabCursor::TCustomVocabCursor(TNotifyObject* owner) : TCursor(owner) {}

TVocabCursor::TVocabCursor(TNotifyObject* owner) : TCustomVocabCursor(owner) {}
