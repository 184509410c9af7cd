// The phonetic keyboard (see PhoneticKeyboard.h).
#include "controls/PhoneticKeyboard.h"

#include <QFont>
#include <QGridLayout>

#include "controls/SpeedButtonEx.h"
#include "source/Phonetic.h"

TPhoneticKeyboard::TPhoneticKeyboard(QWidget* parent) : QWidget(parent) {
  // The phonetic font is set on the bar itself, so every button takes it from its parent.
  QFont symbols(QString::fromStdString(GetFontName()));
  symbols.setPixelSize(14);
  setFont(symbols);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  // 22 buttons per row: button i sits at row i / 22, column i % 22, so button 30 is at row 1,
  // column 8.
  constexpr int kPerRow = kButtons / 2;
  for (int i = 0; i < kButtons; ++i) {
    auto* button = new TSpeedButtonEx(this);
    const std::u16string symbol = PhoneticSymbols(PhoneticButtonCodes[static_cast<size_t>(i)]);
    button->setObjectName(QStringLiteral("SpeedButtonEx%1").arg(i + 1));
    button->setText(QString::fromUtf16(symbol.data(), static_cast<qsizetype>(symbol.size())));
    button->setFixedSize(23, 22);
    button->setEnabled(false);
    connect(button, &TSpeedButtonEx::clicked, this,
            [this, button] { emit SymbolClicked(button->text()); });
    grid->addWidget(button, i / kPerRow, i % kPerRow);
    buttons_[static_cast<size_t>(i)] = button;
  }
}

void TPhoneticKeyboard::SetButtonsEnabled(bool enabled) {
  // Returning early keeps repeated calls from asking for a repaint.
  if (enabled == enabled_) return;
  enabled_ = enabled;
  for (TSpeedButtonEx* button : buttons_) button->setEnabled(enabled);
  // The buttons do not repaint themselves on the change: the bar does, once.
  update();
}
