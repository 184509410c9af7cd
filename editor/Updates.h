// The window of pending updates. The main window's entry commands collect the
// changes of the current dictionary here, one per title (the last command
// given for a title wins); the user reviews them, removes some, and applies
// them all at once ("Compile") or discards them ("Cancel"). The window never
// acts on the dictionary itself: both buttons call the main window's handlers.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QPushButton;
class QSplitter;
class TQuietRichEdit;
class TUpdateItem;
class TUpdatesView;

class TFRM_Updates : public QWidget {
  Q_OBJECT

 public:
  static constexpr int HelpContext = 17;

  explicit TFRM_Updates(QWidget* parent = nullptr);

  // Adds the update of `title`, or replaces the one whose caption equals
  // `caption` ignoring case. The body is kept for insert and update only.
  void AddUpdate(const QString& caption, const std::u16string& title, uint8_t kind,
                 const std::u16string& body);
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
  bool loading_ = true;
};
