// The list of pending updates: see UpdatesView.h.
#include "controls/UpdatesView.h"

// Qt's copy constructor would give the copy the plain item type, so the base
// is built with ours and then assigned the other item's data and flags.
// NOLINTNEXTLINE(bugprone-copy-constructor-init)
TUpdateItem::TUpdateItem(const TUpdateItem& other)
    : QListWidgetItem(nullptr, kType),
      UpdateKind(other.UpdateKind),
      Title(other.Title),
      Body(other.Body) {
  QListWidgetItem::operator=(other);
}

TUpdateItem* AsUpdateItem(QListWidgetItem* item) {
  return item != nullptr && item->type() == TUpdateItem::kType ? static_cast<TUpdateItem*>(item)
                                                               : nullptr;
}

TUpdatesView::TUpdatesView(QWidget* parent) : QListWidget(parent) {}

TUpdateItem* TUpdatesView::Add() { return Insert(count()); }

TUpdateItem* TUpdatesView::Insert(int row) {
  auto* item = new TUpdateItem;  // the view owns it from here on
  insertItem(row, item);
  return item;
}

TUpdateItem* TUpdatesView::Item(int row) const { return AsUpdateItem(item(row)); }

TUpdateItem* TUpdatesView::Selected() const { return AsUpdateItem(currentItem()); }
