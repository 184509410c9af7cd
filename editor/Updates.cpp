// The window of pending updates: see Updates.h.
#include "editor/Updates.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

#include "controls/QuietControls.h"
#include "controls/UpdatesView.h"
#include "dictionary/Collation.h"
#include "editor/EditorStrings.h"
#include "editor/PendingUpdates.h"
#include "editor/Settings.h"
#include "source/EntryFormat.h"

namespace {

// Designed size of the window; the constructor puts it 40 pixels in from the right edge and 80
// below the top of the primary screen's available area.
constexpr int kDesignedWidth = 360;
constexpr int kDesignedHeight = 420;

// The small picture of an update kind: a green plus for an insert, a blue
// dot for an update, a red cross for a delete.
QIcon KindIcon(uint8_t kind) {
  QPixmap picture(16, 16);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  // Any kind other than 0 or 1 gets the red cross.
  switch (kind) {
    case 0:
      painter.setPen(QPen(QColor(0x2e, 0x8b, 0x3a), 3));
      painter.drawLine(8, 3, 8, 13);
      painter.drawLine(3, 8, 13, 8);
      break;
    case 1:
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(0x2a, 0x62, 0xc9));
      painter.drawEllipse(QPointF(8, 8), 5, 5);
      break;
    default:
      painter.setPen(QPen(QColor(0xc6, 0x28, 0x28), 3));
      painter.drawLine(4, 4, 12, 12);
      painter.drawLine(12, 4, 4, 12);
      break;
  }
  return QIcon(picture);
}

}  // namespace

// The body view sits below the list in a vertical splitter whose panes cannot collapse. storeRect
// saves nothing while loading_ is set, and loading_ is cleared only after the geometry, the
// splitter sizes and the first fill are applied.
TFRM_Updates::TFRM_Updates(TPendingUpdates& updates, QWidget* parent)
    : QWidget(parent, Qt::Window), updates_(updates) {
  setWindowTitle(EdStr(edstr::kUpdatesCaption));
  setAccessibleName(EdStr(edstr::kUpdatesCaption));
  setProperty("helpContext", HelpContext);
  auto* layout = new QVBoxLayout(this);
  sUpdates = new QSplitter(Qt::Vertical, this);
  sUpdates->setChildrenCollapsible(false);
  lvUpdates = new TUpdatesView(sUpdates);
  lvUpdates->setAccessibleName(EdStr(edstr::kUpdatesColumn));
  lvUpdates->setSelectionMode(QAbstractItemView::SingleSelection);
  reBody = new TQuietRichEdit(sUpdates);
  reBody->setReadOnly(true);
  reBody->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont font(EdStr(edstr::kViewFont));
  font.setPixelSize(12);
  reBody->setFont(font);
  sUpdates->addWidget(lvUpdates);
  sUpdates->addWidget(reBody);
  layout->addWidget(sUpdates, 1);
  auto* buttons = new QHBoxLayout;
  bRemove = new QPushButton(EdStr(edstr::kRemove), this);
  bCompile = new QPushButton(EdStr(edstr::kCompile), this);
  bCancel = new QPushButton(EdStr(edstr::kCancel), this);
  bRemove->setEnabled(false);
  buttons->addWidget(bRemove);
  buttons->addStretch();
  buttons->addWidget(bCompile);
  buttons->addWidget(bCancel);
  layout->addLayout(buttons);
  StatusPanel = new QLabel(this);
  layout->addWidget(StatusPanel);

  connect(lvUpdates, &QListWidget::currentItemChanged, this, &TFRM_Updates::lvUpdatesSelect);
  connect(bRemove, &QPushButton::clicked, this, &TFRM_Updates::bRemoveClick);
  connect(bCompile, &QPushButton::clicked, this, &TFRM_Updates::bCompileClick);
  connect(bCancel, &QPushButton::clicked, this, &TFRM_Updates::bCancelClick);
  connect(sUpdates, &QSplitter::splitterMoved, this, &TFRM_Updates::sUpdatesMoved);
  // The whole list is rebuilt on every change of the pending updates.
  connect(&updates_, &TPendingUpdates::Changed, this, &TFRM_Updates::fill);

  const QRect desktop = QGuiApplication::primaryScreen() != nullptr
                            ? QGuiApplication::primaryScreen()->availableGeometry()
                            : QRect(0, 0, 1024, 768);
  // With the fallback 1024 by 768 area, right() is 1023, so the designed left edge is 1023 - 360 -
  // 40 = 623.
  const QRect designed(desktop.right() - kDesignedWidth - 40, desktop.top() + 80, kDesignedWidth,
                       kDesignedHeight);
  setGeometry(PlaceWindow(Settings().UpdatesRect, designed, *this));
  const float ratio = Settings().UpdatesSplitter;
  // Ratios of exactly 0 or 1, which readRatio accepts, leave the splitter at its default sizes.
  // Otherwise the sizes are shares of 1000 that the splitter scales to its height: 0.25 gives 250
  // and 750.
  if (ratio > 0 && ratio < 1)
    sUpdates->setSizes({static_cast<int>(std::lround(ratio * 1000)),
                        static_cast<int>(std::lround((1 - ratio) * 1000))});
  fill();
  loading_ = false;
}

// Rebuilt from scratch. The selection goes to an item whose title equals the kept one (the last
// such, if several match), else to the first row; an empty list selects nothing.
void TFRM_Updates::fill() {
  // The selection stays on its title where it can.
  const TUpdateItem* selected = lvUpdates->Selected();
  const std::u16string keep = selected != nullptr ? selected->Title : std::u16string();
  lvUpdates->clear();
  TUpdateItem* current = nullptr;
  for (int row = 0; row < updates_.Count(); ++row) {
    const TPendingUpdate& update = updates_.Item(row);
    TUpdateItem* item = lvUpdates->Add();
    item->UpdateKind = update.Kind;
    item->Title = update.Title;
    item->Body = update.Body;
    item->setText(
        QString::fromUtf16(update.Title.data(), static_cast<qsizetype>(update.Title.size())));
    if (update.Refusal.empty()) {
      item->setIcon(KindIcon(update.Kind));
    } else {
      item->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
      item->setToolTip(QString::fromStdString(update.Refusal));
      item->setForeground(QColor(0xc6, 0x28, 0x28));
    }
    if (current == nullptr || update.Title == keep) current = item;
  }
  lvUpdates->setCurrentItem(current);
  // Called directly so that the body, the Remove button and the status follow the rebuilt list.
  lvUpdatesSelect();
  showCount();
}

int TFRM_Updates::Count() const { return updates_.Count(); }

TUpdateItem* TFRM_Updates::Item(int row) const { return lvUpdates->Item(row); }

void TFRM_Updates::lvUpdatesSelect() {
  const TUpdateItem* item = lvUpdates->Selected();
  bRemove->setEnabled(item != nullptr);
  if (item == nullptr) {
    reBody->SetTextQuietly(QString());
    return;
  }
  const QFont& f = reBody->font();
  // Example: 12 pixels gives 9. A font sized in points reports a pixel size of -1, which std::max
  // turns into 1.
  const TRenderFont font{f.family().toStdString(), std::max(1, f.pixelSize() * 3 / 4)};
  // List rows match rows of the pending updates because fill adds the items in the same order.
  const TPendingUpdate& update = updates_.Item(lvUpdates->currentRow());
  reBody->LoadRtfQuietly(RenderEntry(u"", font, item->Body, font));
  // A refused update shows why above its body.
  if (!update.Refusal.empty())
    StatusPanel->setText(QStringLiteral(" ") + QString::fromStdString(update.Refusal));
  else
    showCount();
}

// The list is not touched here; it is rebuilt through the Changed connection.
void TFRM_Updates::bRemoveClick() { updates_.Remove(lvUpdates->currentRow()); }

void TFRM_Updates::bCancelClick() {
  if (OnCancel) OnCancel(this);
}

void TFRM_Updates::bCompileClick() {
  if (OnCompile) OnCompile(this);
}

void TFRM_Updates::closeEvent(QCloseEvent* event) {
  // The handler releases the window when the user agrees; it stays otherwise.
  event->ignore();
  if (OnCancel) OnCancel(this);
}

void TFRM_Updates::storeRect() {
  if (!loading_) StoreWindowRect(*this, Settings().UpdatesRect);
}

void TFRM_Updates::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  storeRect();
}

void TFRM_Updates::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  storeRect();
}

void TFRM_Updates::sUpdatesMoved() {
  // The list's share of the height the two panes have between them, the same meaning as
  // MainSplitter. Example: splitter 405, handle 5, list 200 gives 0.5. A height that leaves
  // nothing returns early, which also avoids a division by zero.
  const int available = sUpdates->height() - sUpdates->handleWidth();
  if (available <= 0) return;
  Settings().UpdatesSplitter =
      static_cast<float>(lvUpdates->height()) / static_cast<float>(available);
  SaveSettings();
}

// The status shows the number of pending updates after a leading space.
void TFRM_Updates::showCount() { StatusPanel->setText(QStringLiteral(" %1").arg(Count())); }
