// The list of a dictionary's pending updates. Its items are TUpdateItem,
// which carry the update's kind, title and entry body for the updates window;
// add items with Add so that every item is one.
#pragma once

#include <QListWidget>
#include <QListWidgetItem>
#include <cstdint>
#include <string>

class TUpdateItem : public QListWidgetItem {
 public:
  // The item type that tells a TUpdateItem from a plain list item.
  static constexpr int kType = QListWidgetItem::UserType + 1;

  TUpdateItem() : QListWidgetItem(nullptr, kType) {}
  // Qt's copy of a list item drops its type; a copy of an update keeps it.
  TUpdateItem(const TUpdateItem& other);
  TUpdateItem& operator=(const TUpdateItem& other) = default;

  QListWidgetItem* clone() const override { return new TUpdateItem(*this); }

  uint8_t UpdateKind = 0;
  std::u16string Title;
  std::u16string Body;  // in the body form of the source grammar
};

class TUpdatesView : public QListWidget {
  Q_OBJECT

 public:
  explicit TUpdatesView(QWidget* parent = nullptr);

  // Appends a new, empty item (owned by the view) and returns it.
  TUpdateItem* Add();
  // Inserts a new, empty item at `row` (appended past the end).
  TUpdateItem* Insert(int row);
  // The item at `row`; null when there is none or it is not a TUpdateItem.
  TUpdateItem* Item(int row) const;
  // The current item; null when there is none.
  TUpdateItem* Selected() const;
};

// `item` as a TUpdateItem, or null.
TUpdateItem* AsUpdateItem(QListWidgetItem* item);
