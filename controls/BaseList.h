// The dictionary list of the main window: a drop-down list of the dictionary
// files of a base set. Each item's data is the file's 0-based index in the
// set's file list, which stays true when the list is sorted. A choice made by
// the user (mouse or keyboard) is reported by IndexChange; selecting an item
// in code reports nothing.
#pragma once

#include <QComboBox>
#include <QString>

class TVocabBaseSet;

class TBaseList : public QComboBox {
  Q_OBJECT

 public:
  explicit TBaseList(QWidget* parent = nullptr);

  // The set the list was last filled from; not owned.
  TVocabBaseSet* BaseSet() const { return base_set_; }

  // Sorted lists keep their items in ascending order of their text, ignoring
  // case; FillFromSet and AddFile put each item in its place.
  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted) { sorted_ = sorted; }

  // Remembers `set`, replaces the items with the names of its files (asked
  // from the service) and selects the first item; an empty list selects
  // nothing. REQUIRES: `set` is connected to its service object.
  void FillFromSet(TVocabBaseSet* set);
  // Removes every item.
  void Clear();
  // Adds one file name with its index in the set's list, at its sorted place
  // when Sorted(); returns the row of the new item.
  int AddFile(const QString& name, int fileIndex);
  // The index in the set's file list of the item at `row`, -1 for none.
  int FileIndex(int row) const;

 signals:
  // The user chose the item at `index` (also when it was already selected).
  void IndexChange(TBaseList* sender, int index);

 private slots:
  void activatedHandler(int index);

 private:
  TVocabBaseSet* base_set_ = nullptr;
  bool sorted_ = false;
};
