// The entry list's combo box: frame bookkeeping over the remote cursors, the
// alphabet scroll bar, keys and mouse of the list, the edit and the combo box
// with its drop-down.
#include "controls/WordComboBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <exception>
#include <utility>

#include "dictionary/Collation.h"
#include "platform/SysUtils.h"

namespace {

// One scroll and one key at a time, whatever list they come to.
bool g_scrolling = false;
bool g_keying = false;

bool differs(const std::u16string& a, const std::u16string& b) {
  return CompareWeighted(a, b, kWeightCase) != 0;
}

QString toQString(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string fromQString(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                        static_cast<size_t>(text.size()));
}

// Sets a flag for the life of the scope.
class TFlagGuard {
 public:
  explicit TFlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~TFlagGuard() { flag_ = false; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

 private:
  bool& flag_;
};

// Counts a depth for the life of the scope.
class TDepth {
 public:
  explicit TDepth(int& depth) : depth_(depth) { ++depth_; }
  ~TDepth() { --depth_; }
  TDepth(const TDepth&) = delete;
  TDepth& operator=(const TDepth&) = delete;

 private:
  int& depth_;
};

// Tells whether a change notice reached the list since the check was made:
// then the frame, its size and the cursors' rows may all have changed.
class TFrameCheck {
 public:
  explicit TFrameCheck(const TWordList* list) : list_(list), epoch_(list->FrameEpoch()) {}
  bool Stale() const { return list_->FrameEpoch() != epoch_; }

 private:
  const TWordList* list_;
  uint64_t epoch_;
};

bool modified(Qt::KeyboardModifiers modifiers) {
  return (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) != 0;
}

bool ctrlAlone(Qt::KeyboardModifiers modifiers) {
  return (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) ==
         Qt::ControlModifier;
}

// The list's alphabet scroll bar. When only its value moves, the thumb's old
// and new places are repainted, not the whole bar: a keystroke that moves
// the thumb then paints two small rectangles, where the whole groove would
// be filled (in pieces handed to worker threads, for a bar of many lines).
class TThumbScrollBar : public QScrollBar {
 public:
  TThumbScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

 protected:
  void sliderChange(SliderChange change) override {
    if (change != SliderValueChange || !isVisible()) {
      shown_ = sliderPosition();
      QScrollBar::sliderChange(change);
      return;
    }
    const int now = sliderPosition();
    if (now == shown_) return;
    QRegion stale = thumbAt(shown_);
    stale += thumbAt(now);
    shown_ = now;
    update(stale);
  }
  void paintEvent(QPaintEvent* event) override {
    shown_ = sliderPosition();
    QScrollBar::paintEvent(event);
  }

 private:
  QRect thumbAt(int position) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.sliderPosition = position;
    option.sliderValue = position;
    // The style draws the thumb's edge and shadow a little outside its
    // rectangle; the bar's whole breadth is taken.
    const QRect thumb =
        style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    constexpr int kEdge = 3;
    return orientation() == Qt::Vertical
               ? QRect(0, thumb.top() - kEdge, width(), thumb.height() + 2 * kEdge)
               : QRect(thumb.left() - kEdge, 0, thumb.width() + 2 * kEdge, height());
  }

  int shown_ = 0;  // where the thumb was last painted
};

}  // namespace

// ---------------------------------------------------------------- TWordList

TWordList::TWordList(TTitleList* titleList, QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus),
      title_list_(titleList),
      scroll_bar_(new TThumbScrollBar(Qt::Vertical, this)) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
  // The rows and the space below them are filled by paintEvent.
  setAttribute(Qt::WA_OpaquePaintEvent);
  scroll_bar_->setFocusPolicy(Qt::NoFocus);
  scroll_bar_->setRange(0, 0);
  connect(scroll_bar_, &QAbstractSlider::actionTriggered, this, &TWordList::scrollBarAction);
}

TWordList::~TWordList() {
  try {
    Detach();
  } catch (...) {
    // The link is gone; the service drops the cursors with the client.
  }
}

void TWordList::reportError(std::exception_ptr error) {
  if (title_list_ != nullptr)
    title_list_->ReportError(error);
  else
    ReportControlError(error);
}

template <class Work>
void TWordList::guarded(Work work) {
  try {
    TDepth depth(busy_);
    work();
  } catch (...) {
    reportError(std::current_exception());
  }
}

template <class Work>
void TWordList::notice(Work work) {
  ++frame_epoch_;
  try {
    TDepth depth(busy_);
    work();
  } catch (...) {
    // Not now: the service waits for this call, and a message box would
    // run an event loop inside it.
    QMetaObject::invokeMethod(
        this, [this, error = std::current_exception()] { reportError(error); },
        Qt::QueuedConnection);
  }
}

void TWordList::Attach(TVocabBaseSet* set) {
  if (BaseSet != nullptr || set == nullptr) return;
  try {
    attachCursors(set);
    BaseSet = set;
    Rebuild();
    mainChanged(false);
    set->AddChangeHandler(MakeMethod<&TWordList::HandleSetChange>(this));
    MainCursor->AddChangeHandler(MakeMethod<&TWordList::HandleMainChange>(this));
    for (int i = 0; i < set->Bases.Count(); ++i)
      set->Bases[i]->AddChangeHandler(MakeMethod<&TWordList::HandleBaseChange>(this));
  } catch (...) {
    try {
      BaseSet = set;
      Detach();
    } catch (...) {
      // The first error is the one to report.
    }
    BaseSet = nullptr;
    MainCursor = SelCursor = FrameCursor = nullptr;
    Frame.clear();
    throw;
  }
}

void TWordList::attachCursors(TVocabBaseSet* set) {
  TVocabCursor* made[3] = {};
  try {
    for (TVocabCursor*& cursor : made) cursor = set->NewCursor();
  } catch (...) {
    for (TVocabCursor* cursor : made) {
      try {
        set->FreeCursor(cursor);
      } catch (...) {
        // The service drops what is left with the client.
      }
    }
    throw;
  }
  MainCursor = made[0];
  SelCursor = made[1];
  FrameCursor = made[2];
}

void TWordList::Detach() {
  if (BaseSet == nullptr) return;
  if (busy_ > 0) throw Exception("The title list cannot be detached while it moves");
  ++frame_epoch_;
  Frame.clear();
  for (int i = 0; i < BaseSet->Bases.Count(); ++i)
    BaseSet->Bases[i]->RemoveChangeHandler(MakeMethod<&TWordList::HandleBaseChange>(this));
  if (MainCursor != nullptr)
    MainCursor->RemoveChangeHandler(MakeMethod<&TWordList::HandleMainChange>(this));
  BaseSet->RemoveChangeHandler(MakeMethod<&TWordList::HandleSetChange>(this));
  TVocabBaseSet* set = BaseSet;
  BaseSet = nullptr;
  TVocabCursor* cursors[3] = {MainCursor, SelCursor, FrameCursor};
  MainCursor = SelCursor = FrameCursor = nullptr;
  std::exception_ptr first;
  for (TVocabCursor* cursor : cursors) {
    try {
      set->FreeCursor(cursor);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  refresh();
  if (first) std::rethrow_exception(first);
}

void TWordList::HandleSetChange(TNotifyObject*) {
  notice([this] {
    for (int i = 0; i < BaseSet->Bases.Count(); ++i)
      BaseSet->Bases[i]->AddChangeHandler(MakeMethod<&TWordList::HandleBaseChange>(this));
    Rebuild();
  });
}

void TWordList::HandleBaseChange(TNotifyObject*) {
  notice([this] { Rebuild(); });
}

void TWordList::HandleMainChange(TNotifyObject*) {
  notice([this] { mainChanged(true); });
}

void TWordList::Rebuild() {
  if (BaseSet == nullptr) return;
  const TFrameCheck check(this);
  scroll_bar_->setRange(0, BaseSet->LetterCount());
  // The frame takes as many rows as the titles fill, at most kMaxFrame, from
  // the title of its first row on (the first title for a new frame).
  FrameCursor->Seek(Frame.empty() ? std::u16string() : Frame[0].Title, true);
  if (check.Stale()) return;
  if (FrameCursor->Position == -1) {
    Frame.clear();
  } else if (!fillFrame(false, kMaxFrame)) {
    return;
  }
  if (!Frame.empty()) UpdateScrollPos();
  refresh();
}

bool TWordList::readRows(bool backward, int count, std::vector<TCacheRec>& rows) {
  const TFrameCheck check(this);
  rows.clear();
  if (count > 1 && canRead(backward)) {
    // The rows come in one call, in walk order, the cursor left on the last.
    const TCursorBatch batch =
        backward ? FrameCursor->ReadBackward(count, false) : FrameCursor->ReadEntries(count, false);
    if (check.Stale()) return false;
    for (const TCursorEntry& entry : batch.Entries)
      rows.push_back(TCacheRec{entry.Title, entry.Position});
    if (!rows.empty()) return true;
  }
  rows.push_back(TCacheRec{FrameCursor->Title, FrameCursor->Position});
  while (static_cast<int>(rows.size()) < count) {
    const bool moved = step(FrameCursor, !backward);
    if (check.Stale()) return false;
    if (!moved) break;
    rows.push_back(TCacheRec{FrameCursor->Title, FrameCursor->Position});
  }
  return true;
}

bool TWordList::fillFrame(bool fromBottom, int size) {
  if (size <= 0) return true;
  std::vector<TCacheRec> rows;
  if (!readRows(fromBottom, size, rows)) return false;
  if (static_cast<int>(rows.size()) < size) {
    // The titles ran out: fill from the end reached instead.
    fromBottom = !fromBottom;
    if (!readRows(fromBottom, size, rows)) return false;
  }
  if (fromBottom) std::reverse(rows.begin(), rows.end());
  Frame = std::move(rows);
  return true;
}

void TWordList::Fill(bool fromBottom) {
  if (Frame.empty()) return;
  fillFrame(fromBottom, FrameSize());
}

int TWordList::RowOf(const TVocabCursor* cursor) const {
  if (Frame.empty()) return 0;
  if (cursor->Position < Frame.front().Position) return -1;
  if (cursor->Position > Frame.back().Position) return FrameSize();
  for (int row = 0; row < FrameSize(); ++row)
    if (Frame[static_cast<size_t>(row)].Position == cursor->Position) return row;
  return -1;
}

bool TWordList::canRead(bool backward) const {
  return backward ? FrameCursor->CanReadBackward() : FrameCursor->CanReadEntries();
}

bool TWordList::step(TVocabCursor* cursor, bool down) {
  return down ? cursor->Next() : cursor->Prior();
}

bool TWordList::ScrollUp() { return scrollRow(true); }

bool TWordList::ScrollDown() { return scrollRow(false); }

bool TWordList::scrollRow(bool up) {
  if (Frame.empty()) return false;
  const TFrameCheck check(this);
  const int last = FrameSize() - 1;
  const int edge = up ? 0 : last;
  const int other = up ? last : 0;
  // FrameCursor goes to the edge row the frame moves past, and one on.
  bool scrolled = false;
  if (RowOf(FrameCursor) != edge) {
    if (RowOf(SelCursor) == edge) {
      FrameCursor->Assign(SelCursor);
    } else {
      if (RowOf(FrameCursor) != other) {
        if (RowOf(SelCursor) != other) throw Exception("MoveFrameDown failed");
        FrameCursor->Assign(SelCursor);
      }
      if (canRead(up)) {
        // From the other edge row past this one in one call: the frame's
        // rows and the one that comes in.
        const int count = last + 1;
        const TCursorBatch batch =
            up ? FrameCursor->ReadPrior(count, false) : FrameCursor->ReadNext(count, false);
        if (check.Stale() || static_cast<int>(batch.Entries.size()) != count) return false;
        scrolled = true;
      } else {
        for (int i = 0; i < last; ++i) {
          const bool moved = step(FrameCursor, !up);
          if (check.Stale() || !moved) return false;
        }
      }
    }
    if (check.Stale()) return false;
  }
  if (!scrolled) {
    const bool moved = step(FrameCursor, !up);
    if (check.Stale() || !moved) return false;
  }
  const TCacheRec row{FrameCursor->Title, FrameCursor->Position};
  if (up) {
    Frame.pop_back();
    Frame.insert(Frame.begin(), row);
  } else {
    Frame.erase(Frame.begin());
    Frame.push_back(row);
  }
  return true;
}

void TWordList::mainChanged(bool notify) {
  SelCursor->Assign(MainCursor);
  if (!Frame.empty()) bringIntoView();
  refresh();
  UpdateScrollPos();
  if (!Updating) {
    TFlagGuard guard(Updating);
    Text = MainCursor->Title;
    if (title_list_ != nullptr && !title_list_->Updating) title_list_->SetText(Text, true);
  }
  if (notify && title_list_ != nullptr) emit title_list_->OnSelect();
}

int TWordList::selectedRow() const {
  return BaseSet != nullptr && SelCursor != nullptr ? RowOf(SelCursor) : -2;
}

TWordList::TShownRow TWordList::wantedRow(int row, int selected) const {
  if (BaseSet == nullptr || row >= FrameSize()) return {};
  const TCacheRec& rec = Frame[static_cast<size_t>(row)];
  return TShownRow{rec.Title, rec.Position, row == selected};
}

QRect TWordList::rowRect(int row) const {
  const int height = RowHeight();
  const int width = scroll_bar_->isVisible() ? scroll_bar_->x() : QWidget::width();
  return QRect(0, row * height, width, height);
}

QRegion TWordList::staleRows() const {
  QRegion stale;
  const int selected = selectedRow();
  const int rows = std::max(FrameSize(), static_cast<int>(shown_.size()));
  for (int row = 0; row < rows; ++row) {
    const TShownRow shown =
        row < static_cast<int>(shown_.size()) ? shown_[static_cast<size_t>(row)] : TShownRow{};
    if (!(shown == wantedRow(row, selected))) stale += rowRect(row);
  }
  return stale;
}

void TWordList::refresh() {
  if (!isVisible()) return;
  const QRegion stale = staleRows();
  if (!stale.isEmpty()) update(stale);
}

void TWordList::setScrollPos(int position) {
  if (scroll_bar_->sliderPosition() != position) scroll_bar_->setSliderPosition(position);
  if (scroll_bar_->value() != position) scroll_bar_->setValue(position);
}

void TWordList::UpdateScrollPos() {
  const int position =
      MainCursor->AtEnd ? BaseSet->LetterCount() : BaseSet->LetterIndex(MainCursor->Title);
  if (scroll_bar_->value() != position) scroll_bar_->setValue(position);
}

void TWordList::SeekText(const std::u16string& text, bool mode) {
  if (!differs(text, Text)) return;
  TFlagGuard guard(Updating);
  const TDepth depth(busy_);
  Text = text;
  if (MainCursor != nullptr) MainCursor->Seek(text, mode);
}

void TWordList::scrollBarAction(int action) {
  if (g_scrolling || BaseSet == nullptr) return;
  TFlagGuard guard(g_scrolling);
  guarded([this, action] {
    const TFrameCheck check(this);
    // The thumb follows the frame's first letter, or the end.
    auto frameIndex = [this](bool down) {
      if (Frame.empty()) return scroll_bar_->value();
      if (down && FrameCursor->AtEnd) return BaseSet->LetterCount();
      return BaseSet->LetterIndex(Frame[0].Title);
    };
    int position = scroll_bar_->value();
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub:
      case QAbstractSlider::SliderSingleStepAdd: {
        const bool up = action == QAbstractSlider::SliderSingleStepSub;
        if (scrollRow(up)) position = frameIndex(!up);
        break;
      }
      case QAbstractSlider::SliderPageStepSub:
      case QAbstractSlider::SliderPageStepAdd: {
        const bool up = action == QAbstractSlider::SliderPageStepSub;
        bool moved = false;
        for (int i = 0; i < FrameSize() - 1; ++i) {
          if (!scrollRow(up)) break;
          moved = true;
        }
        if (moved && !check.Stale()) position = frameIndex(!up);
        break;
      }
      case QAbstractSlider::SliderToMinimum:
      case QAbstractSlider::SliderToMaximum: {
        const bool top = action == QAbstractSlider::SliderToMinimum;
        if (top)
          FrameCursor->First();
        else
          FrameCursor->Last();
        if (!check.Stale()) Fill(!top);
        position = top ? scroll_bar_->minimum() : scroll_bar_->maximum();
        break;
      }
      case QAbstractSlider::SliderMove:
        position = scroll_bar_->sliderPosition();
        if (position >= scroll_bar_->maximum()) {
          FrameCursor->Last();
          if (!check.Stale()) Fill(true);
        } else {
          FrameCursor->Seek(std::u16string(1, BaseSet->Letter(position)), true);
          if (!check.Stale()) Fill(false);
        }
        break;
      default:
        break;
    }
    setScrollPos(position);
    refresh();
  });
}

int TWordList::RowHeight() const { return fontMetrics().height(); }

bool TWordList::bringIntoView() {
  const int row = RowOf(SelCursor);
  if (row >= 0 && row < FrameSize()) return true;
  const bool up = row < 0;
  if (!up && readDownTo()) return true;
  if (shiftTo(up)) return true;
  const TFrameCheck check(this);
  FrameCursor->Assign(SelCursor);
  if (check.Stale()) return false;
  return fillFrame(!up, FrameSize());
}

// A selection a few titles beyond the frame is reached by walking between
// the two: only the rows that come in are read. FrameCursor walks on from the
// near edge row when it stands there, otherwise from the selection back to
// the frame and then returns to the selection (two calls more).
bool TWordList::shiftTo(bool up) {
  const int size = FrameSize();
  const int32_t target = SelCursor->Position;
  const int32_t edge = up ? Frame.front().Position : Frame.back().Position;
  // Titles of several bases may share a position step, so positions are at
  // least as far apart as rows.
  const int32_t distance = up ? edge - target : target - edge;
  if (distance <= 0 || distance >= size) return false;
  const TFrameCheck check(this);
  // The rows that come in, from the edge outwards.
  std::vector<TCacheRec> rows;
  const auto beyond = [up](int32_t position, int32_t limit) {
    return up ? position < limit : position > limit;
  };
  if (FrameCursor->Position == edge) {
    while (FrameCursor->Position != target) {
      const bool moved = step(FrameCursor, !up);
      if (check.Stale() || !moved || beyond(FrameCursor->Position, target)) return false;
      rows.push_back(TCacheRec{FrameCursor->Title, FrameCursor->Position});
    }
  } else {
    FrameCursor->Assign(SelCursor);
    if (check.Stale()) return false;
    while (FrameCursor->Position != edge) {
      if (static_cast<int>(rows.size()) >= size) return false;
      rows.push_back(TCacheRec{FrameCursor->Title, FrameCursor->Position});
      const bool moved = step(FrameCursor, up);
      if (check.Stale() || !moved || beyond(edge, FrameCursor->Position)) return false;
    }
    std::reverse(rows.begin(), rows.end());
    FrameCursor->Assign(SelCursor);
    if (check.Stale()) return false;
  }
  if (rows.empty() || static_cast<int>(rows.size()) >= size) return false;
  const auto kept = static_cast<ptrdiff_t>(size) - static_cast<ptrdiff_t>(rows.size());
  if (up) {
    std::reverse(rows.begin(), rows.end());
    rows.insert(rows.end(), Frame.begin(), Frame.begin() + kept);
  } else {
    rows.insert(rows.begin(), Frame.end() - kept, Frame.end());
  }
  Frame = std::move(rows);
  return true;
}

bool TWordList::readDownTo() {
  const int size = FrameSize();
  const int32_t target = SelCursor->Position;
  const int32_t from = FrameCursor->Position;
  // Positions are at least as far apart as rows (see shiftTo), so a batch of
  // (target - from + 1) entries from FrameCursor reaches the selection.
  if (from < 0 || target < from || target - from >= kReadReach || !canRead(false)) return false;
  const TFrameCheck check(this);
  // The rows above FrameCursor come from the frame when it stands on one of
  // its rows, so that a short walk keeps the rows that stay.
  std::vector<TCacheRec> rows;
  const int at = RowOf(FrameCursor);
  if (at >= 0 && at < size && Frame[static_cast<size_t>(at)].Position == from)
    rows.assign(Frame.begin(), Frame.begin() + at);
  const TCursorBatch batch = FrameCursor->ReadEntries(target - from + 1, false);
  if (check.Stale()) return false;
  for (const TCursorEntry& entry : batch.Entries) {
    if (entry.Position > target) break;
    rows.push_back(TCacheRec{entry.Title, entry.Position});
  }
  if (rows.empty() || rows.back().Position != target || static_cast<int>(rows.size()) < size)
    return false;
  // Titles shared by several bases may have carried the batch past the
  // selection: FrameCursor goes back to the frame's last row.
  if (batch.Entries.back().Position != target) {
    FrameCursor->Assign(SelCursor);
    if (check.Stale()) return false;
  }
  rows.erase(rows.begin(), rows.end() - size);
  Frame = std::move(rows);
  return true;
}

void TWordList::keyStep(bool down) {
  const TFrameCheck check(this);
  // At the edge row the frame scrolls by one and the selection takes the row
  // that came in; elsewhere the selection moves within the frame.
  if (RowOf(SelCursor) == (down ? FrameSize() - 1 : 0)) {
    if (!scrollRow(!down)) return;
    SelCursor->Assign(FrameCursor);
  } else {
    const bool moved = step(SelCursor, down);
    if (check.Stale() || !moved || !bringIntoView()) return;
  }
  if (check.Stale()) return;
  MainCursor->Assign(SelCursor);
  refresh();
}

void TWordList::keyPage(bool down) {
  const TFrameCheck check(this);
  const int last = FrameSize() - 1;
  const int row = RowOf(SelCursor);
  if (last > 1 && canRead(!down)) {
    // The page's titles in one call; where they run out the selection
    // stops on the last (or first) title.
    if (down)
      SelCursor->ReadNext(last, false);
    else
      SelCursor->ReadPrior(last, false);
    if (check.Stale()) return;
  } else {
    for (int i = 0; i < last; ++i) {
      const bool moved = step(SelCursor, down);
      if (check.Stale()) return;
      if (!moved) break;
    }
  }
  if (down ? row < 0 : row > last) {
    // The selection was out of the frame on the side the page goes away
    // from: it only comes into view.
    if (!bringIntoView()) return;
  } else {
    // The page ends on the selected title and reaches back to the one
    // selected before; where the titles run out, the frame is filled from
    // the end instead.
    FrameCursor->Assign(SelCursor);
    if (check.Stale() || !fillFrame(down, FrameSize())) return;
  }
  MainCursor->Assign(SelCursor);
  refresh();
}

void TWordList::keyEnd(bool last) {
  if (last)
    MainCursor->Last();
  else
    MainCursor->First();
  // A move of the main cursor has brought it into view (mainChanged); when
  // it stood there already, the frame may have been scrolled away from it.
  const TFrameCheck check(this);
  SelCursor->Assign(MainCursor);
  if (check.Stale() || !bringIntoView()) return;
  refresh();
}

bool TWordList::IsMoveKey(int key, Qt::KeyboardModifiers modifiers) {
  switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      return !modified(modifiers);
    case Qt::Key_Home:
    case Qt::Key_End:
      return ctrlAlone(modifiers);
    default:
      return false;
  }
}

bool TWordList::HandleKey(int key, Qt::KeyboardModifiers modifiers) {
  if (BaseSet == nullptr) return false;
  const bool plain = !modified(modifiers);
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (!plain) return false;
    click();
    return true;
  }
  if (!IsMoveKey(key, modifiers)) return false;
  // A move key that comes while a move is in progress is dropped.
  if (g_keying) return true;
  TFlagGuard guard(g_keying);
  guarded([this, key] {
    switch (key) {
      case Qt::Key_Up:
      case Qt::Key_Down:
        if (!Frame.empty()) keyStep(key == Qt::Key_Down);
        break;
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
        if (!Frame.empty()) keyPage(key == Qt::Key_PageDown);
        break;
      default:
        keyEnd(key == Qt::Key_End);
        break;
    }
  });
  return true;
}

void TWordList::click() {
  if (title_list_ != nullptr) title_list_->CloseUp();
}

void TWordList::keyPressEvent(QKeyEvent* event) {
  const bool handled = title_list_ != nullptr ? title_list_->HandleKeyEvent(event)
                                              : HandleKey(event->key(), event->modifiers());
  if (!handled) QWidget::keyPressEvent(event);
}

void TWordList::mouseMoveEvent(QMouseEvent* event) {
  if (BaseSet == nullptr || Frame.empty()) return;
  const int y = event->position().toPoint().y();
  if (y < 0) return;
  const int row = y / RowHeight();
  if (row >= FrameSize() || RowOf(SelCursor) == row) return;
  guarded([this, row] {
    const TFrameCheck check(this);
    int current = RowOf(SelCursor);
    if (current < 0 || current >= FrameSize()) {
      SelCursor->Assign(FrameCursor);
      if (check.Stale()) return;
      current = RowOf(SelCursor);
    }
    while (current != row) {
      const bool moved = step(SelCursor, current < row);
      if (check.Stale() || !moved) break;
      current += current < row ? 1 : -1;
    }
    refresh();
  });
}

void TWordList::mousePressEvent(QMouseEvent* event) {
  if (BaseSet == nullptr || event->button() != Qt::LeftButton) return;
  guarded([this] { MainCursor->Assign(SelCursor); });
  click();
}

void TWordList::resizeEvent(QResizeEvent*) {
  const int width = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  scroll_bar_->setGeometry(QWidget::width() - width, 0, width, height());
}

// Paints the rows in the event's region only; a row that changed outside it
// (a change that did not call refresh) is scheduled.
void TWordList::paintEvent(QPaintEvent* event) {
  const QRegion& region = event->region();
  QPainter painter(this);
  // The background goes in bands of a row's height: a fill through a clip of
  // several rectangles is drawn line by line, and one of more lines than a
  // few rows is handed to worker threads, which costs more than it saves.
  const QRect bounds = region.boundingRect();
  const int band = std::max(RowHeight(), 1);
  for (int y = bounds.top(); y <= bounds.bottom(); y += band)
    painter.fillRect(
        QRect(bounds.left(), y, bounds.width(), std::min(band, bounds.bottom() + 1 - y)),
        palette().color(QPalette::Base));
  const int selected = selectedRow();
  const int rows = std::max(FrameSize(), static_cast<int>(shown_.size()));
  shown_.resize(static_cast<size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    const QRect line = rowRect(row);
    if (!region.intersects(line)) continue;
    const TShownRow wanted = wantedRow(row, selected);
    // A row painted in part is still stale; it is scheduled whole below.
    if ((region & line) == QRegion(line)) shown_[static_cast<size_t>(row)] = wanted;
    if (wanted == TShownRow{}) continue;
    if (wanted.Selected) {
      painter.fillRect(line, palette().color(QPalette::Highlight));
      painter.setPen(palette().color(QPalette::HighlightedText));
    } else {
      painter.setPen(palette().color(QPalette::Text));
    }
    painter.drawText(line.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     toQString(wanted.Title));
  }
  while (!shown_.empty() && shown_.back() == TShownRow{}) shown_.pop_back();
  const QRegion stale = staleRows();
  if (!stale.isEmpty()) update(stale);
}

// --------------------------------------------------------------- TComboEdit

TComboEdit::TComboEdit(TTitleList* titleList) : TQuietEdit(titleList), title_list_(titleList) {
  setFrame(false);
  // Opaque: its own base colour under the text, so that a keystroke does not
  // repaint the combo box and the widgets beneath it as well.
  setAutoFillBackground(true);
  connect(this, &TQuietEdit::Change, this, &TComboEdit::editChange);
}

void TComboEdit::editChange() {
  {
    TFlagGuard guard(Changing);
    Text = fromQString(text());
    if (!title_list_->Updating) {
      try {
        title_list_->SetText(Text, true);
      } catch (...) {
        title_list_->ReportError(std::current_exception());
      }
    }
  }
  emit title_list_->OnChange();
}

void TComboEdit::SetTitle(const std::u16string& text) {
  if (text == Text) return;
  Text = text;
  SetTextQuietly(toQString(text));
  selectAll();
}

void TComboEdit::focusOutEvent(QFocusEvent* event) {
  title_list_->CloseUp();
  TQuietEdit::focusOutEvent(event);
}

void TComboEdit::keyPressEvent(QKeyEvent* event) {
  if (!title_list_->HandleKeyEvent(event)) TQuietEdit::keyPressEvent(event);
}

void TComboEdit::keyReleaseEvent(QKeyEvent* event) {
  if (!title_list_->HandleKeyEvent(event)) TQuietEdit::keyReleaseEvent(event);
}

// --------------------------------------------------------------- TTitleList

TTitleList::TTitleList(QWidget* parent)
    : QFrame(parent), Edit(new TComboEdit(this)), List(new TWordList(this, this)) {
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setFocusPolicy(Qt::StrongFocus);
  setFocusProxy(Edit);
  Edit->move(2, 1);
  List->hide();
  setMinimumHeight(Edit->sizeHint().height() + 2);
  Layout();
}

TTitleList::~TTitleList() {
  CloseUp();
  // The children go while this is still a title list: the edit's losing the
  // focus on the way out reaches CloseUp.
  delete Edit;
  delete List;
}

void TTitleList::SetText(const std::u16string& text, bool mode) {
  // The text is kept as given: one that only compares equal to it (an
  // accent, or a character of weight 0 such as ß in place of another) is
  // still another title.
  if (text == Text) return;
  TFlagGuard guard(Updating);
  Text = text;
  if (!List->Updating) List->SeekText(text, mode);
  if (!Edit->Changing) Edit->SetTitle(text);
}

void TTitleList::SetDown(bool down) {
  if (down)
    DropDown();
  else
    CloseUp();
}

void TTitleList::SetEditVisible(bool visible) {
  if (edit_visible_ == visible) return;
  edit_visible_ = visible;
  Layout();
}

void TTitleList::SetFocus() { Edit->setFocus(); }

void TTitleList::Layout() {
  const QRect client = contentsRect();
  const int s = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int editWidth = edit_visible_ ? s : 0;
  EditButtonRect = QRect(client.right() + 1 - editWidth, client.top(), editWidth, client.height());
  DropButtonRect = QRect(EditButtonRect.left() - s, client.top(), s, client.height());
  Edit->setGeometry(client.left() + 2, client.top() + 1, DropButtonRect.left() - 2 - client.left(),
                    client.height() - 2);
  update();
}

void TTitleList::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  Layout();
}

void TTitleList::moveEvent(QMoveEvent* event) {
  QFrame::moveEvent(event);
  Layout();
}

void TTitleList::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  QStyleOptionButton drop;
  drop.initFrom(this);
  drop.rect = DropButtonRect;
  drop.state |= DropPressed ? QStyle::State_Sunken : QStyle::State_Raised;
  style()->drawControl(QStyle::CE_PushButtonBevel, &drop, &painter, this);
  drop.rect = DropButtonRect.adjusted(3, 3, -3, -3);
  style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &drop, &painter, this);
  if (!edit_visible_) return;
  QStyleOptionButton edit;
  edit.initFrom(this);
  edit.rect = EditButtonRect;
  edit.state |= EditPressed ? QStyle::State_Sunken : QStyle::State_Raised;
  style()->drawControl(QStyle::CE_PushButtonBevel, &edit, &painter, this);
  const QRect& r = EditButtonRect;
  const int w = r.width() / 8;
  const int side = r.width() < 8 ? 1 : w;
  const int p = EditPressed ? 1 : 0;
  const int x = (r.left() + r.right() + 1) / 2 + p - w / 2;
  const int y = (r.top() + r.bottom() + 1) / 2 + p - w / 2;
  for (int dx : {-2 * w, 0, 2 * w}) painter.fillRect(x + dx, y, side, side, Qt::black);
}

void TTitleList::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QFrame::mousePressEvent(event);
    return;
  }
  const QPoint at = event->position().toPoint();
  if (DropButtonRect.contains(at)) {
    DropPressed = true;
    Edit->setFocus();
    update(DropButtonRect);
    if (down_)
      CloseUp();
    else
      DropDown();
  } else if (edit_visible_ && EditButtonRect.contains(at)) {
    EditPressed = true;
    CloseUp();
    update(EditButtonRect);
  }
}

void TTitleList::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QFrame::mouseReleaseEvent(event);
    return;
  }
  const bool edit = EditPressed;
  DropPressed = EditPressed = false;
  update();
  if (edit) emit OnEdit();
}

bool TTitleList::HandleKey(int key, Qt::KeyboardModifiers modifiers) {
  const Qt::KeyboardModifiers held =
      modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  if (key == Qt::Key_Escape && held == Qt::NoModifier && down_) {
    CloseUp();
    return true;
  }
  if ((key == Qt::Key_Up || key == Qt::Key_Down) && held == Qt::AltModifier) {
    SetDown(!down_);
    return true;
  }
  return List->HandleKey(key, modifiers);
}

bool TTitleList::HandleKeyEvent(QKeyEvent* event) {
  const int key = event->key();
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  if (event->type() == QEvent::KeyRelease) {
    // Releasing the key ends its repeats, also one still waiting.
    if (!event->isAutoRepeat() && key == repeat_key_) repeat_key_ = 0;
    return false;
  }
  if (event->isAutoRepeat() && List->BaseSet != nullptr && TWordList::IsMoveKey(key, modifiers)) {
    if (repeat_key_ == 0)
      QMetaObject::invokeMethod(this, &TTitleList::runRepeat, Qt::QueuedConnection);
    repeat_key_ = key;
    repeat_modifiers_ = modifiers;
    return true;
  }
  return HandleKey(key, modifiers);
}

void TTitleList::runRepeat() {
  const int key = std::exchange(repeat_key_, 0);
  if (key != 0) HandleKey(key, repeat_modifiers_);
}

void TTitleList::ReportError(std::exception_ptr error) {
  if (error_handler_)
    error_handler_(error);
  else
    ReportControlError(error);
}

void TTitleList::keyPressEvent(QKeyEvent* event) {
  if (!HandleKeyEvent(event)) QFrame::keyPressEvent(event);
}

void TTitleList::keyReleaseEvent(QKeyEvent* event) {
  if (!HandleKeyEvent(event)) QFrame::keyReleaseEvent(event);
}

void TTitleList::DropDown() {
  if (down_) return;
  List->setFont(font());
  const int width = this->width() - EditButtonRect.width() - 2;
  const int height = List->RowHeight() * List->FrameSize() + 2;
  List->setGeometry(QRect(mapToGlobal(QPoint(1, this->height())), QSize(width, height)));
  List->show();
  down_ = true;
  if (!hooked_) {
    qApp->installEventFilter(this);
    hooked_ = true;
  }
}

void TTitleList::CloseUp() {
  if (!down_) return;
  List->hide();
  down_ = false;
  if (hooked_) {
    qApp->removeEventFilter(this);
    hooked_ = false;
  }
}

bool TTitleList::ownsWidget(const QWidget* widget) const {
  for (; widget != nullptr; widget = widget->parentWidget())
    if (widget == this || widget == List || widget == Edit) return true;
  return false;
}

// While the list is down: a left press anywhere outside this control, its
// list and its edit closes it. Every event goes on to its receiver.
bool TTitleList::eventFilter(QObject* watched, QEvent* event) {
  if (down_ && (event->type() == QEvent::MouseButtonPress ||
                event->type() == QEvent::NonClientAreaMouseButtonPress)) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (mouse->button() == Qt::LeftButton && widget != nullptr && !ownsWidget(widget)) CloseUp();
  }
  return QFrame::eventFilter(watched, event);
}
