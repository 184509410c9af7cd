// The phonetic keyboard: the bar of 44 phonetic symbol buttons beside the
// source view, in two rows, in the phonetic font. A click on a button asks
// for its symbol to be inserted (SymbolClicked); the owner enables the bar
// while the source view has the focus. The buttons are TSpeedButtonEx: they
// show a new enabled state at the bar's next repaint, which SetButtonsEnabled
// asks for once, and only when the state changes.
#pragma once

#include <QString>
#include <QWidget>
#include <array>

class TSpeedButtonEx;

class TPhoneticKeyboard : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kButtons = 44;

  // Builds the buttons, disabled, without the focus: the source view keeps it.
  explicit TPhoneticKeyboard(QWidget* parent = nullptr);

  // Enables or disables every button; nothing when they are so already.
  void SetButtonsEnabled(bool enabled);
  bool ButtonsEnabled() const { return enabled_; }
  // The buttons in order (for hints and accessible names of the owner).
  const std::array<TSpeedButtonEx*, kButtons>& Buttons() const { return buttons_; }

 signals:
  // The IPA text of the clicked button, to be inserted in the phonetic font
  // (this widget's font family).
  void SymbolClicked(const QString& symbol);

 private:
  std::array<TSpeedButtonEx*, kButtons> buttons_{};
  bool enabled_ = false;
};
