// The options dialog: "Full tags" of the source view and the two options
// that the new-dictionary dialog starts with. "OK" and "Apply" store the
// options (and every other setting) and close with Accepted; "Cancel"
// changes and stores nothing.
#pragma once

#include <QDialog>

#include "editor/Settings.h"

class QGroupBox;
class QPushButton;
class TQuietCheckBox;

class TFRM_Options : public QDialog {
  Q_OBJECT

 public:
  // Works on `settings`, by default the process's own.
  explicit TFRM_Options(TSettings& settings = Settings(), QWidget* parent = nullptr);

  QGroupBox* gbCommon;
  TQuietCheckBox* chFullTags;
  QGroupBox* gbCompiling;
  TQuietCheckBox* chProtectDictionary;
  TQuietCheckBox* chCompressEntries;
  QPushButton* bOk;
  QPushButton* bCancel;
  QPushButton* bApply;

 private slots:
  void chClick();
  void bOkClick();

 private:
  TSettings& settings_;
};
