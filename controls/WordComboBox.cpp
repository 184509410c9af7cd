// The entry list's combo box: frame bookkeeping over the remote cursors, the
// alphabet scroll bar, keys and mouse of the list, the edit and the combo box
// with its drop-down.
#include "controls/WordComboBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <exception>
#include <optional>

#include "dictionary/Collation.h"
#include "platform/SysUtils.h"

namespace {

// One scroll and one key at a time, whatever list they come to.
bool g_scrolling = false;
bool g_keying = false;
// A refill may start one nested refill, no more.
int g_fill_depth = 0;

bool differs(const std::u16string& a, const std::u16string& b) {
  return CompareWeighted(a, b, 0xFF) != 0;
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

// An update bracket of a cursor, closed on every way out.
class TUpdateBracket {
 public:
  explicit TUpdateBracket(TVocabCursor* cursor) : cursor_(cursor) { cursor_->BeginUpdate(); }
  ~TUpdateBracket() noexcept(false) {
    // Closing sends a query; do not let it throw over an exception in flight.
    if (std::uncaught_exceptions() > 0) {
      try {
        cursor_->EndUpdate();
      } catch (...) {
      }
    } else {
      cursor_->EndUpdate();
    }
  }
  TUpdateBracket(const TUpdateBracket&) = delete;
  TUpdateBracket& operator=(const TUpdateBracket&) = delete;

 private:
  TVocabCursor* cursor_;
};

bool modified(Qt::KeyboardModifiers modifiers) {
  return (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) != 0;
}

bool ctrlAlone(Qt::KeyboardModifiers modifiers) {
  return (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) ==
         Qt::ControlModifier;
}

}  // namespace

// ---------------------------------------------------------------- TWordList

TWordList::TWordList(TTitleList* titleList, QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus),
      title_list_(titleList),
      scroll_bar_(new QScrollBar(Qt::Vertical, this)) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
  setAutoFillBackground(true);
  scroll_bar_->setFocusPolicy(Qt::NoFocus);
  scroll_bar_->setRange(0, 0);
  connect(scroll_bar_, &QScrollBar::actionTriggered, this, &TWordList::scrollBarAction);
}

TWordList::~TWordList() {
  try {
    Detach();
  } catch (...) {
    // The link is gone; the service drops the cursors with the client.
  }
}

void TWordList::Attach(TVocabBaseSet* set) {
  if (BaseSet != nullptr) return;
  BaseSet = set;
  MainCursor = set->NewCursor();
  SelCursor = set->NewCursor();
  FrameCursor = set->NewCursor();
  Rebuild();
  mainChanged(false);
  set->AddChangeHandler(MakeMethod<&TWordList::HandleSetChange>(this));
  MainCursor->AddChangeHandler(MakeMethod<&TWordList::HandleMainChange>(this));
  for (int i = 0; i < set->Bases.Count(); ++i)
    set->Bases[i]->AddChangeHandler(MakeMethod<&TWordList::HandleBaseChange>(this));
}

void TWordList::Detach() {
  if (BaseSet == nullptr) return;
  Frame.clear();
  for (int i = 0; i < BaseSet->Bases.Count(); ++i)
    BaseSet->Bases[i]->RemoveChangeHandler(MakeMethod<&TWordList::HandleBaseChange>(this));
  MainCursor->RemoveChangeHandler(MakeMethod<&TWordList::HandleMainChange>(this));
  BaseSet->RemoveChangeHandler(MakeMethod<&TWordList::HandleSetChange>(this));
  TVocabBaseSet* set = BaseSet;
  BaseSet = nullptr;
  set->FreeCursor(MainCursor);
  set->FreeCursor(SelCursor);
  set->FreeCursor(FrameCursor);
  MainCursor = SelCursor = FrameCursor = nullptr;
}

void TWordList::HandleSetChange(TNotifyObject*) {
  for (int i = 0; i < BaseSet->Bases.Count(); ++i)
    BaseSet->Bases[i]->AddChangeHandler(MakeMethod<&TWordList::HandleBaseChange>(this));
  Rebuild();
}

void TWordList::HandleBaseChange(TNotifyObject*) { Rebuild(); }

void TWordList::Rebuild() {
  scroll_bar_->setRange(0, BaseSet->LetterCount());
  // Count the rows with a cursor of its own: it starts on the first title
  // (when there is one) and steps forward until the titles or the frame end.
  int size = 0;
  TVocabCursor* counter = BaseSet->NewCursor();
  try {
    if (counter->Position > 0) {
      TUpdateBracket bracket(counter);
      size = 1;
      while (size < kMaxFrame && counter->Next()) ++size;
    }
  } catch (...) {
    BaseSet->FreeCursor(counter);
    throw;
  }
  BaseSet->FreeCursor(counter);
  Frame.resize(static_cast<size_t>(size));
  if (!Frame.empty()) {
    FrameCursor->Seek(Frame[0].Title, true);
    Fill(false);
    UpdateScrollPos();
  }
  update();
}

void TWordList::store(int row, const TVocabCursor* cursor) {
  Frame[static_cast<size_t>(row)] = TCacheRec{cursor->Title, cursor->Position};
}

void TWordList::Fill(bool fromBottom) {
  if (Frame.empty() || g_fill_depth >= 2) return;
  ++g_fill_depth;
  struct Lower {
    ~Lower() { --g_fill_depth; }
  } lower;
  TUpdateBracket bracket(FrameCursor);
  const int last = FrameSize() - 1;
  if (!fromBottom) {
    for (int row = 0; row < last; ++row) {
      store(row, FrameCursor);
      if (!FrameCursor->Next()) {
        Fill(true);
        return;
      }
    }
    store(last, FrameCursor);
  } else {
    for (int row = last; row > 0; --row) {
      store(row, FrameCursor);
      if (!FrameCursor->Prior()) {
        Fill(false);
        return;
      }
    }
    store(0, FrameCursor);
  }
}

int TWordList::RowOf(const TVocabCursor* cursor) const {
  if (Frame.empty()) return 0;
  if (cursor->Position < Frame.front().Position) return -1;
  if (cursor->Position > Frame.back().Position) return FrameSize();
  for (int row = 0; row < FrameSize(); ++row)
    if (Frame[static_cast<size_t>(row)].Position == cursor->Position) return row;
  return -1;
}

bool TWordList::ScrollUp() {
  if (Frame.empty()) return false;
  const int last = FrameSize() - 1;
  std::optional<TUpdateBracket> bracket;
  if (RowOf(FrameCursor) != 0) {
    if (RowOf(SelCursor) == 0) {
      FrameCursor->Assign(SelCursor);
    } else {
      if (RowOf(FrameCursor) != last) {
        if (RowOf(SelCursor) != last) throw Exception("MoveFrameDown failed");
        FrameCursor->Assign(SelCursor);
      }
      bracket.emplace(FrameCursor);
      for (int i = 0; i < last; ++i)
        if (!FrameCursor->Prior()) return false;
    }
  }
  if (!FrameCursor->Prior()) return false;
  Frame.pop_back();
  Frame.insert(Frame.begin(), TCacheRec{});
  store(0, FrameCursor);
  return true;
}

bool TWordList::ScrollDown() {
  if (Frame.empty()) return false;
  const int last = FrameSize() - 1;
  std::optional<TUpdateBracket> bracket;
  if (RowOf(FrameCursor) != last) {
    if (RowOf(SelCursor) == last) {
      FrameCursor->Assign(SelCursor);
    } else {
      if (RowOf(FrameCursor) != 0) {
        if (RowOf(SelCursor) != 0) throw Exception("MoveFrameDown failed");
        FrameCursor->Assign(SelCursor);
      }
      bracket.emplace(FrameCursor);
      for (int i = 0; i < last; ++i)
        if (!FrameCursor->Next()) return false;
    }
  }
  if (!FrameCursor->Next()) return false;
  Frame.erase(Frame.begin());
  Frame.push_back(TCacheRec{});
  store(last, FrameCursor);
  return true;
}

void TWordList::HandleMainChange(TNotifyObject*) { mainChanged(true); }

void TWordList::mainChanged(bool notify) {
  SelCursor->Assign(MainCursor);
  if (!Frame.empty()) bringIntoView();
  if (isVisible()) repaint();
  UpdateScrollPos();
  if (!Updating) {
    TFlagGuard guard(Updating);
    Text = MainCursor->Title;
    if (title_list_ != nullptr && !title_list_->Updating) title_list_->SetText(Text, true);
  }
  if (notify && title_list_ != nullptr) emit title_list_->OnSelect();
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
  Text = text;
  if (MainCursor != nullptr) MainCursor->Seek(text, mode);
}

void TWordList::scrollBarAction(int action) {
  if (g_scrolling || BaseSet == nullptr) return;
  TFlagGuard guard(g_scrolling);
  auto frameIndex = [this] { return BaseSet->LetterIndex(Frame[0].Title); };
  int position = scroll_bar_->value();
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      if (ScrollUp()) position = frameIndex();
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      if (ScrollDown()) position = FrameCursor->AtEnd ? BaseSet->LetterCount() : frameIndex();
      break;
    case QAbstractSlider::SliderPageStepSub:
    case QAbstractSlider::SliderPageStepAdd: {
      const bool up = action == QAbstractSlider::SliderPageStepSub;
      bool moved = false;
      if (!Frame.empty()) {
        TUpdateBracket bracket(FrameCursor);
        for (int i = 0; i < FrameSize() - 1; ++i) {
          if (!(up ? ScrollUp() : ScrollDown())) break;
          moved = true;
        }
      }
      if (moved) position = !up && FrameCursor->AtEnd ? BaseSet->LetterCount() : frameIndex();
      break;
    }
    case QAbstractSlider::SliderToMinimum:
      FrameCursor->First();
      Fill(false);
      position = scroll_bar_->minimum();
      break;
    case QAbstractSlider::SliderToMaximum:
      FrameCursor->Last();
      Fill(true);
      position = scroll_bar_->maximum();
      break;
    case QAbstractSlider::SliderMove:
      position = scroll_bar_->sliderPosition();
      if (position >= scroll_bar_->maximum()) {
        FrameCursor->Last();
        Fill(true);
      } else {
        FrameCursor->Seek(std::u16string(1, BaseSet->Letter(position)), true);
        Fill(false);
      }
      break;
    default:
      break;
  }
  setScrollPos(position);
  update();
}

int TWordList::RowHeight() const { return fontMetrics().height(); }

void TWordList::bringIntoView() {
  const int row = RowOf(SelCursor);
  if (row < 0) {
    FrameCursor->Assign(SelCursor);
    Fill(false);
  } else if (row >= FrameSize()) {
    FrameCursor->Assign(SelCursor);
    Fill(true);
  }
}

bool TWordList::stepSel(bool down) { return down ? SelCursor->Next() : SelCursor->Prior(); }

void TWordList::keyStep(bool down) {
  // At the edge row the frame scrolls by one and the selection takes the row
  // that came in; elsewhere the selection moves within the frame.
  if (RowOf(SelCursor) == (down ? FrameSize() - 1 : 0)) {
    if (!(down ? ScrollDown() : ScrollUp())) return;
    SelCursor->Assign(FrameCursor);
  } else {
    if (!stepSel(down)) return;
    bringIntoView();
  }
  MainCursor->Assign(SelCursor);
  update();
}

void TWordList::keyPage(bool down) {
  const int last = FrameSize() - 1;
  {
    TUpdateBracket bracket(SelCursor);
    const int row = RowOf(SelCursor);
    if (down ? row < 0 : row > last) {
      // The selection is out of the frame on the side the page goes away from.
      for (int i = 0; i < last; ++i)
        if (!stepSel(down)) break;
      bringIntoView();
    } else {
      // The selected title becomes the page's first row (the top one going
      // down, the bottom one going up) and the page fills from it; where the
      // titles run out, the frame is filled again from the last one reached.
      store(down ? 0 : last, SelCursor);
      for (int i = 1; i <= last; ++i) {
        if (!stepSel(down)) {
          FrameCursor->Assign(SelCursor);
          Fill(down);
          break;
        }
        store(down ? i : last - i, SelCursor);
      }
    }
  }
  MainCursor->Assign(SelCursor);
  update();
}

bool TWordList::HandleKey(int key, Qt::KeyboardModifiers modifiers) {
  if (g_keying || BaseSet == nullptr) return false;
  TFlagGuard guard(g_keying);
  const bool plain = !modified(modifiers);
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (!plain) return false;
      click();
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      if (!plain) return false;
      if (Frame.empty()) return true;
      if (key == Qt::Key_Up || key == Qt::Key_Down) {
        keyStep(key == Qt::Key_Down);
      } else {
        keyPage(key == Qt::Key_PageDown);
      }
      return true;
    case Qt::Key_Home:
    case Qt::Key_End:
      if (!ctrlAlone(modifiers)) return false;
      if (key == Qt::Key_Home) {
        MainCursor->First();
        FrameCursor->Assign(MainCursor);
        Fill(false);
      } else {
        MainCursor->Last();
        FrameCursor->Assign(MainCursor);
        Fill(true);
      }
      update();
      return true;
    default:
      return false;
  }
}

void TWordList::click() {
  if (title_list_ != nullptr) title_list_->CloseUp();
}

void TWordList::keyPressEvent(QKeyEvent* event) {
  if (!HandleKey(event->key(), event->modifiers())) QWidget::keyPressEvent(event);
}

void TWordList::mouseMoveEvent(QMouseEvent* event) {
  if (BaseSet == nullptr || Frame.empty()) return;
  const int y = event->position().toPoint().y();
  if (y < 0) return;
  const int row = y / RowHeight();
  if (row >= FrameSize()) return;
  int current = RowOf(SelCursor);
  if (current == row) return;
  {
    TUpdateBracket bracket(SelCursor);
    if (current < 0 || current >= FrameSize()) {
      SelCursor->Assign(FrameCursor);
      current = RowOf(SelCursor);
    }
    for (; current > row; --current)
      if (!SelCursor->Prior()) break;
    for (; current < row; ++current)
      if (!SelCursor->Next()) break;
  }
  update();
}

void TWordList::mousePressEvent(QMouseEvent* event) {
  if (BaseSet == nullptr || event->button() != Qt::LeftButton) return;
  MainCursor->Assign(SelCursor);
  click();
}

void TWordList::resizeEvent(QResizeEvent*) {
  const int width = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  scroll_bar_->setGeometry(QWidget::width() - width, 0, width, height());
}

void TWordList::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Base));
  if (BaseSet == nullptr) return;
  const int height = RowHeight();
  const int width = scroll_bar_->isVisible() ? scroll_bar_->x() : QWidget::width();
  const int selected = RowOf(SelCursor);
  for (int row = 0; row < FrameSize(); ++row) {
    const QRect line(0, row * height, width, height);
    if (row == selected) {
      painter.fillRect(line, palette().color(QPalette::Highlight));
      painter.setPen(palette().color(QPalette::HighlightedText));
    } else {
      painter.setPen(palette().color(QPalette::Text));
    }
    painter.drawText(line.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     toQString(Frame[static_cast<size_t>(row)].Title));
  }
}

// --------------------------------------------------------------- TComboEdit

TComboEdit::TComboEdit(TTitleList* titleList) : TQuietEdit(titleList), title_list_(titleList) {
  setFrame(false);
  connect(this, &TQuietEdit::Change, this, &TComboEdit::editChange);
}

void TComboEdit::editChange() {
  {
    TFlagGuard guard(Changing);
    Text = fromQString(text());
    if (!title_list_->Updating) title_list_->SetText(Text, true);
  }
  emit title_list_->OnChange();
}

void TComboEdit::SetTitle(const std::u16string& text) {
  if (!differs(text, Text)) return;
  Text = text;
  SetTextQuietly(toQString(text));
  selectAll();
}

void TComboEdit::focusOutEvent(QFocusEvent* event) {
  title_list_->CloseUp();
  TQuietEdit::focusOutEvent(event);
}

void TComboEdit::keyPressEvent(QKeyEvent* event) {
  if (!title_list_->HandleKey(event->key(), event->modifiers())) TQuietEdit::keyPressEvent(event);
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
  if (!differs(text, Text)) return;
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
    repaint(DropButtonRect);
    if (down_)
      CloseUp();
    else
      DropDown();
  } else if (edit_visible_ && EditButtonRect.contains(at)) {
    EditPressed = true;
    CloseUp();
    repaint(EditButtonRect);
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

void TTitleList::keyPressEvent(QKeyEvent* event) {
  if (!HandleKey(event->key(), event->modifiers())) QFrame::keyPressEvent(event);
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
