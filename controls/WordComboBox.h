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
//
// Every remote call may run change notices of the service nested inside it,
// and a notice may rebuild the frame (another client rebuilt a dictionary):
// no row index is trusted across a remote call. Errors of the remote calls
// made from Qt's handlers, and from the change handlers the link calls, go
// to the title list's error handler instead of unwinding through Qt or into
// the service's call.
#pragma once

#include <QFrame>
#include <QLineEdit>
#include <QRegion>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "client/BaseClientUnit.h"
#include "controls/ErrorReport.h"
#include "controls/QuietControls.h"

class QKeyEvent;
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
  // All or nothing: when a step fails, what was made is released again, the
  // list stays detached and the error is raised.
  void Attach(TVocabBaseSet* set);
  // Releases the cursors and the handlers. Nothing when no set is attached.
  // Raises when called from inside one of the list's own remote calls (a
  // handler nested in it), which still uses the cursors.
  void Detach();

  // Sizes the frame to the set's titles (at most kMaxFrame) and refills it
  // from its first row's title.
  void Rebuild();
  // Refills the rows from FrameCursor downwards (or upwards `fromBottom`);
  // when the titles run out it refills from the other end instead, and a
  // set with fewer titles than rows leaves a smaller frame. The one place
  // where rows are read from the service.
  void Fill(bool fromBottom);
  // Move the frame one row; false when it could not move (or a change
  // notice replaced the frame meanwhile).
  bool ScrollUp();
  bool ScrollDown();
  // Seeks MainCursor to `text` unless it is the text last sought.
  void SeekText(const std::u16string& text, bool mode);
  // The list's keys; true when the key was handled (and is consumed).
  bool HandleKey(int key, Qt::KeyboardModifiers modifiers);
  // Whether HandleKey moves the list for this key (arrows, pages, Ctrl+Home
  // and Ctrl+End).
  static bool IsMoveKey(int key, Qt::KeyboardModifiers modifiers);

  int RowHeight() const;
  int FrameSize() const { return static_cast<int>(Frame.size()); }
  // The row of `cursor` in the frame; -1 above it, FrameSize() below it.
  int RowOf(const TVocabCursor* cursor) const;
  QScrollBar* ScrollBar() const { return scroll_bar_; }
  // Counts the change notices that reached the list; an operation that sees
  // it change across a remote call stops, the notice's work having replaced
  // the frame.
  uint64_t FrameEpoch() const { return frame_epoch_; }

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
  // Runs a change handler's work; what it raises is reported once the
  // service's call has returned.
  template <class Work>
  void notice(Work work);
  // Runs the work of a Qt handler; what it raises is reported.
  template <class Work>
  void guarded(Work work);
  void reportError(std::exception_ptr error);
  void attachCursors(TVocabBaseSet* set);
  void mainChanged(bool notify);
  void UpdateScrollPos();
  // Reads up to `count` rows from FrameCursor, its own title first, walking
  // forward (or backward) in one batch read; FrameCursor ends on the last row
  // read. False when a change notice came meanwhile.
  bool readRows(bool backward, int count, std::vector<TCacheRec>& rows);
  // Fills `size` rows from FrameCursor (see Fill); false on a notice.
  bool fillFrame(bool fromBottom, int size);
  // The frame one row up or down (ScrollUp, ScrollDown).
  bool scrollRow(bool up);
  // Brings SelCursor into the frame: a title close to it shifts the frame
  // and keeps the rows that stay; one further away refills it. False when a
  // change notice replaced the frame meanwhile.
  bool bringIntoView();
  bool shiftTo(bool up);
  // A selection below the frame, at most kReadReach positions past
  // FrameCursor, is reached by one batch read from there: the frame then
  // ends on it. False when it is not that near, or the batch did not reach
  // it (the caller goes the long way).
  bool readDownTo();
  static constexpr int32_t kReadReach = 256;
  // Whether FrameCursor reads rows forwards (or `backward`) in one call: the
  // service is new enough. Otherwise the rows are stepped one call each.
  bool canRead(bool backward) const;
  // A cursor one title down (Next) or up (Prior); false at the end.
  static bool step(TVocabCursor* cursor, bool down);
  // The arrow keys: the selection one row down, or up.
  void keyStep(bool down);
  // The page keys: the selection a frame down, or up.
  void keyPage(bool down);
  // Ctrl+Home, Ctrl+End.
  void keyEnd(bool last);
  void click();
  void setScrollPos(int position);
  // What one row shows: its title, and whether it is highlighted.
  struct TShownRow {
    std::u16string Title;
    int32_t Position = -1;
    bool Selected = false;
    bool operator==(const TShownRow&) const = default;
  };
  // What `row` should show now (an empty row below the frame).
  TShownRow wantedRow(int row, int selected) const;
  int selectedRow() const;
  // The rectangle of `row`, left of the scroll bar.
  QRect rowRect(int row) const;
  // The rows whose painting differs from what they should show now.
  QRegion staleRows() const;
  // Schedules the repaint of the rows that differ from what was painted
  // last, and of no others (a keystroke changes the rows, not the scroll
  // bar beside them).
  void refresh();

  TTitleList* title_list_;
  QScrollBar* scroll_bar_;
  uint64_t frame_epoch_ = 0;
  // Depth of the list's own operations in progress (Detach refuses then).
  int busy_ = 0;
  // What each row showed when it was painted last.
  std::vector<TShownRow> shown_;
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
  void keyReleaseEvent(QKeyEvent* event) override;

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
  // Makes `text` the current title (unless it is so, code unit by code
  // unit), seeks the list to it and shows it in the edit. Raises the errors
  // of the seek.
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
  // The key events of the edit and of the combo box. An auto-repeated move
  // key is not handled at once: one move is queued behind the events
  // already pending, the repeats that come before it runs are dropped, and
  // the release of the key cancels it. So keys that pile up while the list
  // is slow do not move it after the key is released. True when consumed.
  bool HandleKeyEvent(QKeyEvent* event);

  // Receives the errors of the list's remote calls made from Qt's handlers
  // and from the change handlers (see above). ReportControlError when unset.
  void SetErrorHandler(TErrorHandler handler) { error_handler_ = std::move(handler); }
  void ReportError(std::exception_ptr error);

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
  void keyReleaseEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Layout();
  bool ownsWidget(const QWidget* widget) const;
  void runRepeat();

  bool down_ = false;
  bool edit_visible_ = false;
  bool hooked_ = false;
  TErrorHandler error_handler_;
  // The auto-repeated move waiting to run (key 0: none).
  int repeat_key_ = 0;
  Qt::KeyboardModifiers repeat_modifiers_;
};
