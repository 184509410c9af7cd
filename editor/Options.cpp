// The options dialog: see Options.h.
#include "editor/Options.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/QuietControls.h"
#include "editor/EditorStrings.h"

// OK and Apply both run bOkClick. The check boxes are filled from `settings_`, the caller's
// object, which must outlive the dialog.
TFRM_Options::TFRM_Options(TSettings& settings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowContextHelpButtonHint),
      gbCommon(new QGroupBox(EdStr(edstr::kOptionsCommon), this)),
      chFullTags(new TQuietCheckBox(EdStr(edstr::kOptionsFullTags), gbCommon)),
      gbCompiling(new QGroupBox(EdStr(edstr::kOptionsCompiling), this)),
      chProtectDictionary(new TQuietCheckBox(EdStr(edstr::kOptionsProtectDictionary), gbCompiling)),
      chCompressEntries(new TQuietCheckBox(EdStr(edstr::kOptionsCompressEntries), gbCompiling)),
      bOk(new QPushButton(EdStr(edstr::kOk), this)),
      bCancel(new QPushButton(EdStr(edstr::kCancel), this)),
      bApply(new QPushButton(EdStr(edstr::kApply), this)),
      settings_(settings) {
  setWindowTitle(EdStr(edstr::kOptionsCaption));

  auto* common = new QVBoxLayout(gbCommon);
  common->addWidget(chFullTags);
  auto* compiling = new QVBoxLayout(gbCompiling);
  compiling->addWidget(chProtectDictionary);
  compiling->addWidget(chCompressEntries);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(bOk);
  buttons->addWidget(bCancel);
  buttons->addWidget(bApply);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gbCommon);
  layout->addWidget(gbCompiling);
  layout->addLayout(buttons);
  // A fixed size constraint pins the dialog to its layout's size hint, so the user cannot resize
  // it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  bOk->setDefault(true);
  // OK stays disabled until a check box is clicked (chClick), while Apply is always enabled.
  bOk->setEnabled(false);
  // With auto-default off, focusing Cancel or Apply does not make it the Enter button; Enter stays
  // with OK.
  bCancel->setAutoDefault(false);
  bApply->setAutoDefault(false);

  chFullTags->SetCheckedQuietly(settings_.FullTags);
  chProtectDictionary->SetCheckedQuietly(settings_.ProtectDictionary);
  chCompressEntries->SetCheckedQuietly(settings_.CompressEntries);

  for (TQuietCheckBox* box : {chFullTags, chProtectDictionary, chCompressEntries}) {
    connect(box, &TQuietCheckBox::Click, this, &TFRM_Options::chClick);
  }
  connect(bOk, &QPushButton::clicked, this, &TFRM_Options::bOkClick);
  connect(bApply, &QPushButton::clicked, this, &TFRM_Options::bOkClick);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFRM_Options::chClick() { bOk->setEnabled(true); }

// The three boxes overwrite the fields of the referenced settings, and then the whole settings
// object is stored. Apply ends here too, so it also closes the dialog.
void TFRM_Options::bOkClick() {
  settings_.FullTags = chFullTags->isChecked();
  settings_.ProtectDictionary = chProtectDictionary->isChecked();
  settings_.CompressEntries = chCompressEntries->isChecked();
  SaveSettings(settings_);
  accept();
}
