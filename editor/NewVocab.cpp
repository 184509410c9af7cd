// The dictionary dialog: see NewVocab.h.
#include "editor/NewVocab.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "client/BaseClientUnit.h"
#include "controls/QuietControls.h"
#include "dictionary/Languages.h"
#include "editor/EditorStrings.h"
#include "editor/Settings.h"
#include "platform/MessageBox.h"

namespace {

// The number is stored as a dynamic Qt property named "helpContext" on the widget itself, so it
// lives exactly as long as the widget.
void SetHelpContext(QWidget* widget, int context) { widget->setProperty("helpContext", context); }

// The button-face look of a field that cannot be changed.
void MakeReadOnly(TQuietEdit* edit) {
  // palette() hands back a copy, so the changed palette must be set back. Painting the Base role
  // with the Button colour gives the field a button-face background instead of an editable one.
  edit->setReadOnly(true);
  QPalette p = edit->palette();
  p.setColor(QPalette::Base, p.color(QPalette::Button));
  edit->setPalette(p);
}

// The name part of a file name: without ".dic" (any case), else unchanged.
QString WithoutDicExt(const QString& name) {
  // The four characters of ".dic" are cut off the end: "Latin.DIC" gives "Latin" and ".dic" alone
  // gives an empty string. "Latin.dict" stays as it is, since it does not end in ".dic".
  return name.endsWith(QStringLiteral(".dic"), Qt::CaseInsensitive) ? name.left(name.size() - 4)
                                                                    : name;
}

}  // namespace

// "Greek" becomes "Greek.dic", "Greek.DIC" is kept, and "Greek.txt" becomes "Greek.txt.dic". An
// empty name would become ".dic", which is why the slots below test for empty text before calling
// this.
QString AddDicExt(const QString& name) {
  return name.endsWith(QStringLiteral(".dic"), Qt::CaseInsensitive) ? name
                                                                    : name + QStringLiteral(".dic");
}

// A linear scan of the installed languages, where the first match wins. An identifier that no
// installed language has is shown through the unknown-language string, with the number as its
// argument.
QString TFRM_NewVocab::LanguageText(uint32_t lcid) {
  for (const TLanguageInfo& language : InstalledLanguages())
    if (language.Lcid == lcid) return Wide(language.Name);
  return EdStr(edstr::kUnknownLanguage).arg(lcid);
}

// The index is -1 when the box is empty, or when the constructor found no item for 1033. Both read
// as 0, which bOkClick refuses in create mode.
int32_t TFRM_NewVocab::SelectedLocale(const QComboBox* box) {
  return box->currentIndex() < 0 ? 0 : box->currentData().toInt();
}

TFRM_NewVocab::TFRM_NewVocab(QWidget* parent) : QDialog(parent) {
  setWindowTitle(EdStr(edstr::kNewVocabCaption));
  setAccessibleName(EdStr(edstr::kNewVocabCaption));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  // Each plain field's label doubles as its accessible name. The lambda captures `form` by
  // reference, so it must be used only after `form` exists.
  const auto field = [&](const char* label, QWidget* widget, int context) {
    widget->setAccessibleName(EdStr(label));
    SetHelpContext(widget, context);
    form->addRow(EdStr(label), widget);
  };
  eName = new TQuietEdit(this);
  eShortName = new TQuietEdit(this);
  eFileName = new TQuietEdit(this);
  field(edstr::kLabelName, eName, 24);
  field(edstr::kLabelShortName, eShortName, 25);
  field(edstr::kLabelFileName, eFileName, 26);

  // A language box and, in its place, the read-only edit of edit mode.
  const auto language = [&](const char* label, QComboBox*& box, TQuietEdit*& edit, int context) {
    auto* place = new QWidget(this);
    auto* row = new QHBoxLayout(place);
    row->setContentsMargins(0, 0, 0, 0);
    box = new QComboBox(place);
    box->setAccessibleName(EdStr(label));
    SetHelpContext(box, context);
    edit = new TQuietEdit(place);
    edit->setAccessibleName(EdStr(label));
    SetHelpContext(edit, 26);
    MakeReadOnly(edit);
    // Create mode shows the combo box; LoadBase hides it and shows this edit instead.
    edit->hide();
    row->addWidget(box);
    row->addWidget(edit);
    form->addRow(EdStr(label), place);
  };
  language(edstr::kLabelTitleLanguage, cbTitleLocale, eTitleLocale, 27);
  language(edstr::kLabelBodyLanguage, cbBodyLocale, eBodyLocale, 29);

  chCompressEntries = new TQuietCheckBox(EdStr(edstr::kCompressEntries), this);
  chProtectDictionary = new TQuietCheckBox(EdStr(edstr::kProtectDictionary), this);
  auto* checks = new QHBoxLayout;
  checks->addWidget(chCompressEntries);
  checks->addWidget(chProtectDictionary);
  checks->addStretch();
  // An empty label puts the check boxes in the field column under the fields.
  form->addRow(QString(), checks);
  mDescription = new QPlainTextEdit(this);
  // Without this, Tab would insert a tab character and the user could not tab out of the
  // description.
  mDescription->setTabChangesFocus(true);
  field(edstr::kLabelDescription, mDescription, 28);
  layout->addLayout(form);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  // As the default button, OK answers Enter. LoadBase relabels it for edit mode.
  bOk = new QPushButton(EdStr(edstr::kCreate), this);
  bOk->setDefault(true);
  bCancel = new QPushButton(EdStr(edstr::kCancel), this);
  buttons->addWidget(bOk);
  buttons->addWidget(bCancel);
  layout->addLayout(buttons);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setSizeGripEnabled(false);
  layout->addWidget(StatusBar1);
  // A zero bottom margin lets the status bar sit on the dialog's lower edge.
  layout->setContentsMargins(9, 9, 9, 0);

  // The languages, sorted by name, with English (United States) chosen.
  std::vector<TLanguageInfo> languages = InstalledLanguages();
  // Both boxes get the same list, sorted case-insensitively by the shown name, and each item
  // carries its Lcid as int data for SelectedLocale.
  std::sort(languages.begin(), languages.end(), [](const TLanguageInfo& a, const TLanguageInfo& b) {
    return Wide(a.Name).compare(Wide(b.Name), Qt::CaseInsensitive) < 0;
  });
  for (QComboBox* box : {cbTitleLocale, cbBodyLocale}) {
    for (const TLanguageInfo& l : languages) box->addItem(Wide(l.Name), static_cast<int>(l.Lcid));
    // findData returns -1 when 1033 is not installed, and the box is then left with no selection.
    box->setCurrentIndex(box->findData(1033));
  }
  // New dictionaries start with the saved compiling options, the same ones the options dialog
  // edits.
  chCompressEntries->SetCheckedQuietly(Settings().CompressEntries);
  chProtectDictionary->SetCheckedQuietly(Settings().ProtectDictionary);

  // eventFilter handles every watched widget other than eName and eShortName the way it handles
  // the file name. So focus on a read-only language edit also re-decides FollowName and
  // FollowShortName.
  for (QWidget* w : {static_cast<QWidget*>(eName), static_cast<QWidget*>(eShortName),
                     static_cast<QWidget*>(eFileName), static_cast<QWidget*>(eTitleLocale),
                     static_cast<QWidget*>(eBodyLocale)})
    w->installEventFilter(this);
  // The slots write the other fields with SetTextQuietly rather than setText.
  connect(eName, &TQuietEdit::Change, this, &TFRM_NewVocab::eNameChange);
  connect(eShortName, &TQuietEdit::Change, this, &TFRM_NewVocab::eShortNameChange);
  connect(eFileName, &TQuietEdit::Change, this, &TFRM_NewVocab::eFileNameChange);
  connect(bOk, &QPushButton::clicked, this, &TFRM_NewVocab::bOkClick);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  setMinimumWidth(420);
}

// Sets edit_mode_, so bOkClick skips its checks. Languages are shown as text in the read-only
// edits, and the file name and both options are frozen with the base's values.
void TFRM_NewVocab::LoadBase(TVocabBase* base) {
  edit_mode_ = true;
  cbTitleLocale->hide();
  cbBodyLocale->hide();
  eName->SetTextQuietly(Wide(base->Name));
  eShortName->SetTextQuietly(Wide(base->ShortName));
  mDescription->setPlainText(Wide(base->Description));
  eFileName->SetTextQuietly(QString::fromStdString(base->GetFileName()));
  MakeReadOnly(eFileName);
  eTitleLocale->SetTextQuietly(LanguageText(static_cast<uint32_t>(base->TitleLocale)));
  eTitleLocale->show();
  eBodyLocale->SetTextQuietly(LanguageText(static_cast<uint32_t>(base->BodyLocale)));
  eBodyLocale->show();
  chCompressEntries->SetCheckedQuietly(base->IsCompressed);
  chProtectDictionary->SetCheckedQuietly(base->IsProtected);
  chCompressEntries->setEnabled(false);
  chProtectDictionary->setEnabled(false);
  setWindowTitle(EdStr(edstr::kEditVocabCaption));
  bOk->setText(EdStr(edstr::kUpdate));
}

// On focus entering one of the name fields, each of the other two is set to follow it exactly when
// it is empty at that moment. Example: with all three fields empty, focus the name and type
// "Latin"; the short name becomes "Latin" and the file name "Latin.dic". Focusing the short name
// afterwards finds both other fields filled, so later edits there change nothing else.
bool TFRM_NewVocab::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn) {
    if (watched == eName) {
      FollowShortName = eShortName->text().isEmpty();
      FollowFileName = eFileName->text().isEmpty();
    } else if (watched == eShortName) {
      FollowName = eName->text().isEmpty();
      FollowFileName = eFileName->text().isEmpty();
    } else {
      FollowName = eName->text().isEmpty();
      FollowShortName = eShortName->text().isEmpty();
    }
  }
  // The event is not consumed here; the base class's answer is passed on.
  return QDialog::eventFilter(watched, event);
}

void TFRM_NewVocab::eNameChange() {
  const QString t = eName->text();
  if (FollowShortName) eShortName->SetTextQuietly(t);
  // An empty name clears the file name instead of writing a bare ".dic".
  if (FollowFileName) eFileName->SetTextQuietly(t.isEmpty() ? QString() : AddDicExt(t));
}

void TFRM_NewVocab::eShortNameChange() {
  const QString t = eShortName->text();
  if (FollowName) eName->SetTextQuietly(t);
  if (FollowFileName) eFileName->SetTextQuietly(t.isEmpty() ? QString() : AddDicExt(t));
}

void TFRM_NewVocab::eFileNameChange() {
  // Both name fields must follow the file name; otherwise neither is touched. "Latin.dic" fills
  // both with "Latin".
  if (!FollowName || !FollowShortName) return;
  const QString name = WithoutDicExt(eFileName->text());
  eName->SetTextQuietly(name);
  eShortName->SetTextQuietly(name);
}

// Only one refusal is reported: a missing file name (blank after trimming) is checked before the
// languages. On a refusal the dialog stays open. In edit mode the dialog accepts at once.
void TFRM_NewVocab::bOkClick() {
  // A new dictionary needs a file name and both languages.
  if (!edit_mode_) {
    const char* refusal = nullptr;
    if (eFileName->text().trimmed().isEmpty())
      refusal = edstr::kNeedFileName;
    else if (SelectedLocale(cbTitleLocale) == 0 || SelectedLocale(cbBodyLocale) == 0)
      refusal = edstr::kNeedLanguages;
    if (refusal != nullptr) {
      // The reason appears in the status bar as well as in the warning box, so it stays visible
      // after the box closes.
      StatusBar1->showMessage(EdStr(refusal));
      MessageBox(0, refusal, windowTitle().toStdString(), MB_OK | MB_ICONWARNING);
      return;
    }
  }
  accept();
}
