// The phonetic keyboard: its buttons, the symbol a click asks to insert, and
// enabling that repaints the bar only when the state changes.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <string>

#include "controls/PhoneticKeyboard.h"
#include "controls/SpeedButtonEx.h"
#include "controls/tests/PaintCounter.h"
#include "source/Phonetic.h"

namespace {

// The caption a button should show: the symbols for its code in PhoneticButtonCodes, turned from
// UTF-16 into a QString with an explicit length.
QString symbolOf(size_t button) {
  const std::u16string symbol = PhoneticSymbols(PhoneticButtonCodes[button]);
  return QString::fromUtf16(symbol.data(), static_cast<qsizetype>(symbol.size()));
}

// The keyboard starts with its buttons disabled, so the first click emits nothing. Once they are
// enabled, a click on button 3 (first row) or 43 (last of the second row) emits SymbolClicked with
// that button's caption as its first argument.
TEST(PhoneticKeyboard, ClickAsksForTheButtonsSymbolOnlyWhileEnabled) {
  TPhoneticKeyboard keyboard;
  keyboard.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&keyboard));
  QSignalSpy symbols(&keyboard, &TPhoneticKeyboard::SymbolClicked);
  const auto& buttons = keyboard.Buttons();
  ASSERT_EQ(buttons.size(), 44u);
  for (size_t i = 0; i < buttons.size(); ++i) {
    EXPECT_EQ(buttons[i]->text(), symbolOf(i));
    EXPECT_EQ(buttons[i]->focusPolicy(), Qt::NoFocus);
  }
  // Two rows of 22.
  EXPECT_EQ(buttons[0]->y(), buttons[21]->y());
  // Button 22 starts the second row, below button 21.
  EXPECT_GT(buttons[22]->y(), buttons[21]->y());

  QTest::mouseClick(buttons[3], Qt::LeftButton);
  EXPECT_EQ(symbols.count(), 0);
  keyboard.SetButtonsEnabled(true);
  for (size_t i : {size_t{3}, size_t{43}}) {
    QTest::mouseClick(buttons[i], Qt::LeftButton);
    ASSERT_FALSE(symbols.isEmpty());
    EXPECT_EQ(symbols.takeFirst().at(0).toString(), symbolOf(i));
  }
}

// Each case sets a state and says whether a repaint should follow. Traced from the starting
// disabled state: false again repaints nothing, true repaints, true again nothing, false repaints.
TEST(PhoneticKeyboard, EnablingRepaintsTheBarOnlyOnAChange) {
  TPhoneticKeyboard keyboard;
  keyboard.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&keyboard));
  // Lets the paints from showing finish before the counter is installed, so they are not counted.
  QCoreApplication::processEvents();
  TPaintCounter bar(&keyboard);
  struct Case {
    bool enabled;
    bool repaints;
  };
  const Case cases[] = {{false, false}, {true, true}, {true, false}, {false, true}};
  for (const Case& c : cases) {
    // The count is reset per case, so each case sees only the paints of its own call.
    bar.count = 0;
    keyboard.SetButtonsEnabled(c.enabled);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.count > 0, c.repaints) << c.enabled;
    EXPECT_EQ(keyboard.ButtonsEnabled(), c.enabled);
    // Every button follows the keyboard's state.
    for (TSpeedButtonEx* button : keyboard.Buttons()) EXPECT_EQ(button->isEnabled(), c.enabled);
  }
}

}  // namespace
