// The dictionary list: see BaseList.h.
#include "controls/BaseList.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "client/BaseClientUnit.h"

namespace {

// Case-insensitive order used both by FillFromSet's sort and by AddFile's search for a row, so
// both place an item in the same spot.
bool sortsBefore(const QString& a, const QString& b) {
  return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

// Repaints of the list wait until the items are all in place, however the
// update ends.
class TUpdateBracket {
 public:
  // Keeps the earlier state instead of forcing repaints back on, so a widget that was already
  // frozen stays frozen when the bracket ends.
  explicit TUpdateBracket(QWidget* w) : w_(w), was_(w->updatesEnabled()) {
    w_->setUpdatesEnabled(false);
  }
  ~TUpdateBracket() { w_->setUpdatesEnabled(was_); }
  TUpdateBracket(const TUpdateBracket&) = delete;
  TUpdateBracket& operator=(const TUpdateBracket&) = delete;

 private:
  QWidget* w_;
  bool was_;
};

}  // namespace

TBaseList::TBaseList(QWidget* parent) : QComboBox(parent) {
  // QComboBox emits activated only for a choice by the user, so forwarding it keeps IndexChange
  // silent when code calls setCurrentIndex.
  connect(this, &QComboBox::activated, this, &TBaseList::activatedHandler);
}

void TBaseList::FillFromSet(TVocabBaseSet* set) {
  base_set_ = set;
  {
    const TUpdateBracket bracket(this);
    clear();
    const TFilePathArray files = set->GetFileList();
    // Each name is paired with its position in the set's list before any sort, so the item data
    // stays that index; files {"b", "A"} sorted give "A" with 1 and "b" with 0.
    std::vector<std::pair<QString, int>> items;
    items.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      items.emplace_back(QString::fromStdString(files[i]), static_cast<int>(i));
    }
    if (sorted_) {
      // A stable sort keeps names that differ only in case in the set's order.
      std::stable_sort(items.begin(), items.end(),
                       [](const auto& a, const auto& b) { return sortsBefore(a.first, b.first); });
    }
    for (const auto& [name, index] : items) addItem(name, index);
  }
  setCurrentIndex(0);
}

void TBaseList::Clear() {
  const TUpdateBracket bracket(this);
  clear();
}

int TBaseList::AddFile(const QString& name, int fileIndex) {
  int row = count();
  if (sorted_) {
    row = 0;
    while (row < count() && !sortsBefore(name, itemText(row))) ++row;
  }
  insertItem(row, name, fileIndex);
  return row;
}

int TBaseList::FileIndex(int row) const {
  const QVariant value = itemData(row);
  // A row with no item has no data, which the invalid QVariant turns into -1.
  return value.isValid() ? value.toInt() : -1;
}

void TBaseList::activatedHandler(int index) { emit IndexChange(this, index); }
