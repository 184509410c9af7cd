// The main window's entry list: a combo box over every title of the
// dictionaries open in one base set. The titles stay in the service: the
// drop-down list (TWordList) keeps only the visible frame of at most
// kMaxFrame rows and moves three remote cursors to scroll, select and seek.
// Its scroll bar is an alphabet index (one position per letter of the set's
// merged alphabet, one more for the end), so its range is known without
// counting titles. The edit (TComboEdit) seeks the list as the user types.
//
// Calling order: create a TTitleList, Attach it to a base set once the
// service is connected, Detach it before the set is released.
#pragma once

#include <QFrame>
#include <QLineEdit>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "client/BaseClientUnit.h"
#include "controls/QuietControls.h"

class QScrollBar;
class TTitleList;

// One visible row: the title and its ordinal in the cursor's merged title
// sequence.
struct TCacheRec {
  std::u16string Title;
  int32_t Position = -1;
};
// The visible rows from top to bottom, in ascending title order.
using TFrameCache = std::vector<TCacheRec>;

// The drop-down list. MainCursor holds the public selection, SelCursor stands
// on the highlighted row, FrameCursor walks the frame and normally stands on
// its first or last row.
class TWordList : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxFrame = 10;

  // `titleList` (may be null) receives the selection and closes on a click.
  explicit TWordList(TTitleList* titleList, QWidget* parent = nullptr);
  ~TWordList() override;

  // Binds to a set: makes the three cursors, builds the frame and follows
  // the set, its bases and the main cursor. Nothing when a set is attached.
  void Attach(TVocabBaseSet* set);
  // Releases the cursors and the handlers. Nothing when no set is attached.
  void Detach();

  // Sizes the frame to the set's titles (at most kMaxFrame) and refills it.
  void Rebuild();
  // Refills the rows from FrameCursor downwards (or upwards `fromBottom`);
  // when the titles run out it refills from the other end instead.
  void Fill(bool fromBottom);
  // Move the frame one row; false when it could not move.
  bool ScrollUp();
  bool ScrollDown();
  // Seeks MainCursor to `text` unless it is the text last sought.
  void SeekText(const std::u16string& text, bool mode);
  // The list's keys; true when the key was handled (and is consumed).
  bool HandleKey(int key, Qt::KeyboardModifiers modifiers);

  int RowHeight() const;
  int FrameSize() const { return static_cast<int>(Frame.size()); }
  // The row of `cursor` in the frame; -1 above it, FrameSize() below it.
  int RowOf(const TVocabCursor* cursor) const;
  QScrollBar* ScrollBar() const { return scroll_bar_; }

  TVocabBaseSet* BaseSet = nullptr;
  std::u16string Text;
  TVocabCursor* MainCursor = nullptr;
  TVocabCursor* SelCursor = nullptr;
  TVocabCursor* FrameCursor = nullptr;
  TFrameCache Frame;
  bool Updating = false;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private slots:
  void scrollBarAction(int action);

 private:
  void HandleSetChange(TNotifyObject* sender);
  void HandleBaseChange(TNotifyObject* sender);
  void HandleMainChange(TNotifyObject* sender);
  void mainChanged(bool notify);
  void UpdateScrollPos();
  void store(int row, const TVocabCursor* cursor);
  // Brings SelCursor into the frame by refilling from it.
  void bringIntoView();
  // SelCursor one title down (Next) or up (Prior); false at the end.
  bool stepSel(bool down);
  // The arrow keys: the selection one row down, or up.
  void keyStep(bool down);
  // The page keys: the selection a frame down, or up.
  void keyPage(bool down);
  void click();
  void setScrollPos(int position);

  TTitleList* title_list_;
  QScrollBar* scroll_bar_;
};

// The edit part: reads typed text and seeks the list as the user types.
class TComboEdit : public TQuietEdit {
  Q_OBJECT

 public:
  explicit TComboEdit(TTitleList* titleList);

  // Shows `text` (selected, without a change event) unless already shown.
  void SetTitle(const std::u16string& text);

  bool Changing = false;
  std::u16string Text;

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private slots:
  void editChange();

 private:
  TTitleList* title_list_;
};

// The combo box: an edit, a drop button, an optional edit button, and the
// word list that drops down below it.
class TTitleList : public QFrame {
  Q_OBJECT

 public:
  explicit TTitleList(QWidget* parent = nullptr);
  ~TTitleList() override;

  void Attach(TVocabBaseSet* set) { List->Attach(set); }
  void Detach() { List->Detach(); }
  // The main cursor: the current entry of the main window.
  TVocabCursor* Cursor() const { return List->MainCursor; }
  void SetText(const std::u16string& text, bool mode);

  bool Down() const { return down_; }
  void SetDown(bool down);
  bool EditVisible() const { return edit_visible_; }
  void SetEditVisible(bool visible);
  void SetFocus();
  void DropDown();
  void CloseUp();
  // Passed on from the edit: Esc, Alt+Up/Down, then the list's keys.
  bool HandleKey(int key, Qt::KeyboardModifiers modifiers);

  QRect EditButtonRect;
  QRect DropButtonRect;
  bool DropPressed = false;
  bool EditPressed = false;
  bool Updating = false;
  std::u16string Text;
  TComboEdit* Edit;
  TWordList* List;

 signals:
  void OnChange();
  void OnSelect();
  void OnEdit();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Layout();
  bool ownsWidget(const QWidget* widget) const;

  bool down_ = false;
  bool edit_visible_ = false;
  bool hooked_ = false;
};
