// The options dialog: see Options.h.
#include "editor/Options.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "editor/EditorStrings.h"

namespace {

void setCheckedQuietly(QCheckBox* box, bool checked) {
  const QSignalBlocker quiet(box);
  box->setChecked(checked);
}

}  // namespace

TFRM_Options::TFRM_Options(TSettings& settings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowContextHelpButtonHint),
      gbCommon(new QGroupBox(EdStr(edstr::kOptionsCommon), this)),
      chFullTags(new QCheckBox(EdStr(edstr::kOptionsFullTags), gbCommon)),
      gbCompiling(new QGroupBox(EdStr(edstr::kOptionsCompiling), this)),
      chProtectDictionary(new QCheckBox(EdStr(edstr::kOptionsProtectDictionary), gbCompiling)),
      chCompressEntries(new QCheckBox(EdStr(edstr::kOptionsCompressEntries), gbCompiling)),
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
  layout->setSizeConstraint(QLayout::SetFixedSize);

  bOk->setDefault(true);
  bOk->setEnabled(false);
  bCancel->setAutoDefault(false);
  bApply->setAutoDefault(false);

  setCheckedQuietly(chFullTags, settings_.FullTags);
  setCheckedQuietly(chProtectDictionary, settings_.ProtectDictionary);
  setCheckedQuietly(chCompressEntries, settings_.CompressEntries);

  for (QCheckBox* box : {chFullTags, chProtectDictionary, chCompressEntries}) {
    connect(box, &QCheckBox::clicked, this, &TFRM_Options::chClick);
  }
  connect(bOk, &QPushButton::clicked, this, &TFRM_Options::bOkClick);
  connect(bApply, &QPushButton::clicked, this, &TFRM_Options::bOkClick);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFRM_Options::chClick() { bOk->setEnabled(true); }

void TFRM_Options::bOkClick() {
  settings_.FullTags = chFullTags->isChecked();
  settings_.ProtectDictionary = chProtectDictionary->isChecked();
  settings_.CompressEntries = chCompressEntries->isChecked();
  SaveSettings(settings_);
  accept();
}
