// The window of pending updates: it shows the model of the pending updates
// (PendingUpdates.h), one line per title, and follows its changes. The user
// reviews them, removes some, and applies them all at once ("Compile") or
// discards them ("Cancel"). An update that the last Apply refused is marked,
// with the service's reason below it. The window never acts on the
// dictionary itself: both buttons call the main window's handlers.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QPushButton;
class QSplitter;
class TQuietRichEdit;
class TPendingUpdates;
class TUpdateItem;
class TUpdatesView;

class TFRM_Updates : public QWidget {
  Q_OBJECT

 public:
  static constexpr int HelpContext = 17;

  explicit TFRM_Updates(TPendingUpdates& updates, QWidget* parent = nullptr);

  int Count() const;
  // The item at `row` in the list's order (by title), or null.
  TUpdateItem* Item(int row) const;

  // "Cancel" and closing the window; the window stays unless the handler
  // releases it.
  std::function<void(TFRM_Updates*)> OnCancel;
  // "Compile".
  std::function<void(TFRM_Updates*)> OnCompile;

  TUpdatesView* lvUpdates;
  QSplitter* sUpdates;
  TQuietRichEdit* reBody;
  QPushButton* bRemove;
  QPushButton* bCompile;
  QPushButton* bCancel;
  QLabel* StatusPanel;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private slots:
  void lvUpdatesSelect();
  void bRemoveClick();
  void bCancelClick();
  void bCompileClick();
  void sUpdatesMoved();

 private:
  void storeRect();
  void showCount();
  void fill();
  TPendingUpdates& updates_;
  bool loading_ = true;
};
