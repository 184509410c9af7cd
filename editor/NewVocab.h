// The dictionary dialog: the parameters of a new dictionary, or those of the
// current one to edit (LoadBase). The dialog only collects values; the main
// window's commands send them to the service.
//
// While a new dictionary is described, the name, the short name and the file
// name follow each other: a field that was empty when the user entered
// another one is filled from what is typed there (the file name with ".dic").
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class TQuietCheckBox;
class TQuietEdit;
class TVocabBase;

// `name` with ".dic" added unless its extension already is ".dic" in any
// letter case.
QString AddDicExt(const QString& name);

class TFRM_NewVocab : public QDialog {
  Q_OBJECT

 public:
  explicit TFRM_NewVocab(QWidget* parent = nullptr);

  // Edit mode: shows `base`; only the names and the description can change.
  void LoadBase(TVocabBase* base);
  // The locale identifier of a language box's selected item; 0 for none.
  static int32_t SelectedLocale(const QComboBox* box);
  // What a language box or its read-only edit shows for `lcid`.
  static QString LanguageText(uint32_t lcid);

  TQuietEdit* eName;
  TQuietEdit* eShortName;
  TQuietEdit* eFileName;
  QComboBox* cbTitleLocale;
  QComboBox* cbBodyLocale;
  TQuietEdit* eTitleLocale;
  TQuietEdit* eBodyLocale;
  TQuietCheckBox* chCompressEntries;
  TQuietCheckBox* chProtectDictionary;
  QPlainTextEdit* mDescription;
  QPushButton* bOk;
  QPushButton* bCancel;
  QStatusBar* StatusBar1;

  bool FollowName = false;
  bool FollowShortName = false;
  bool FollowFileName = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void eNameChange();
  void eShortNameChange();
  void eFileNameChange();
  void bOkClick();

 private:
  bool edit_mode_ = false;
};
