// The import and export commands of the editor.
#include "editor/InterchangeCommands.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <algorithm>

#include "dictionary/Languages.h"
#include "editor/MainForm.h"
#include "editor/Progress.h"
#include "interchange/ServiceExchange.h"
#include "platform/SysUtils.h"

namespace {

namespace str {
// Captions and labels of the two dialogs; kExported, kImported, kExporting and kImporting take %1
// arguments.
constexpr char kExportCaption[] = "Export dictionary";
constexpr char kImportCaption[] = "Import dictionary";
constexpr char kFormat[] = "Format:";
constexpr char kHtml[] = "Bodies as HTML (StarDict)";
constexpr char kTitleLanguage[] = "Title language:";
constexpr char kBodyLanguage[] = "Body language:";
constexpr char kStrict[] = "Refuse characters the languages cannot hold";
constexpr char kChooseFolder[] = "Folder for the exported files";
constexpr char kChooseInput[] = "Dictionary to import";
constexpr char kInputFilter[] =
    "StarDict, dictd and tab files (*.ifo *.index *.txt *.tab);;All files (*)";
constexpr char kChooseSource[] = "Source file to write";
constexpr char kSourceFilter[] = "Dictionary sources (*.qds)";
constexpr char kExported[] = "Written:\n%1";
constexpr char kImported[] = "%1 entries written to %2.";
constexpr char kExporting[] = "Exporting %1";
constexpr char kImporting[] = "Importing %1";
// The format box's index is cast straight to TExchangeFormat, and formatOfFile's value is used as
// an index, so this order must follow that enum's values.
const char* const kFormats[] = {"StarDict", "dictd", "Tab file"};
}  // namespace str

// Answers the text unchanged, read as UTF-8.
QString tr(const char* text) { return QString::fromUtf8(text); }

// The progress window's gauge and Stop, for the interchange's steps.
TExchangeProgress windowProgress() {
  return [](int64_t position, int64_t total, bool& stop) {
    // Scales both numbers by the same divisor so they fit in int32. A total of 5,000,000,000 gives
    // a scale of 5001, and the gauge runs to about 999,800; a total of 500 keeps a scale of 1.
    const int64_t scale = std::max<int64_t>(1, total / 1000000 + 1);
    // ReportProgress's answer sets `stop`, which the interchange reads to end its work.
    stop = ReportProgress(int32_t(position / scale), int32_t(total / scale));
  };
}

// Runs `work` inside the progress window; errors are reported as the
// editor reports them.
template <class Work>
bool withProgress(const QString& caption, Work work) {
  // The window is hidden on both paths, and before the error is reported. The answer is false
  // after any exception, leaving the caller's results as they were.
  ShowProgress(caption);
  try {
    work();
  } catch (...) {
    HideProgress();
    ReportException(std::current_exception());
    return false;
  }
  HideProgress();
  return true;
}

// Items read "Name (lcid)", sorted by name, with the lcid as their data.
QComboBox* languageBox(QWidget* parent, uint32_t selected) {
  auto* box = new QComboBox(parent);
  std::vector<TLanguageInfo> languages = InstalledLanguages();
  std::sort(languages.begin(), languages.end(),
            [](const TLanguageInfo& a, const TLanguageInfo& b) { return a.Name < b.Name; });
  for (const TLanguageInfo& l : languages) {
    box->addItem(QString::fromStdU16String(l.Name) + QStringLiteral(" (%1)").arg(l.Lcid),
                 static_cast<int>(l.Lcid));
  }
  // A `selected` that is not installed is not found, and the box falls back to its first item.
  box->setCurrentIndex(std::max(0, box->findData(static_cast<int>(selected))));
  return box;
}

// A dialog of a form: a format box first, OK and Cancel last (addButtons).
QComboBox* formatBox(QDialog& dialog, QFormLayout*& form) {
  // The form is created on the dialog and handed back through `form`; addButtons has to come last
  // so that OK and Cancel end the form.
  form = new QFormLayout(&dialog);
  auto* box = new QComboBox(&dialog);
  for (const char* name : str::kFormats) box->addItem(tr(name));
  form->addRow(tr(str::kFormat), box);
  return box;
}

void addButtons(QDialog& dialog, QFormLayout* form) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
}

TExchangeFormat formatOfFile(const QString& file) {
  // The suffix is compared in lower case; every other suffix, including .txt, .tab or none, means
  // a tab file.
  const QString suffix = QFileInfo(file).suffix().toLower();
  if (suffix == QStringLiteral("ifo")) return TExchangeFormat::StarDict;
  if (suffix == QStringLiteral("index")) return TExchangeFormat::Dictd;
  return TExchangeFormat::Tab;
}

}  // namespace

void ExportCommand(QWidget* parent, const QString& dicFile) {
  if (dicFile.isEmpty()) return;
  QDialog dialog(parent);
  dialog.setWindowTitle(tr(str::kExportCaption) + QStringLiteral(": ") + dicFile);
  QFormLayout* form = nullptr;
  QComboBox* cbFormat = formatBox(dialog, form);
  auto* chHtml = new QCheckBox(tr(str::kHtml), &dialog);
  // The HTML choice applies to the first format only. The signal fires only on a change, so at the
  // start, with index 0, the box stays enabled.
  QObject::connect(cbFormat, &QComboBox::currentIndexChanged, chHtml,
                   [chHtml](int index) { chHtml->setEnabled(index == 0); });
  form->addRow(chHtml);
  addButtons(dialog, form);
  // Cancelling the dialog or the folder chooser ends the command with nothing written.
  if (dialog.exec() != QDialog::Accepted) return;
  const QString folder = QFileDialog::getExistingDirectory(parent, tr(str::kChooseFolder));
  if (folder.isEmpty()) return;

  TExportOptions options;
  options.Format = static_cast<TExchangeFormat>(cbFormat->currentIndex());
  // A checked box is ignored for any other format.
  options.Html = options.Format == TExchangeFormat::StarDict && chHtml->isChecked();
  std::vector<std::string> files;
  if (!withProgress(tr(str::kExporting).arg(dicFile), [&] {
        // The service's folder is looked up beside the program's folder.
        files = ExportDictionary(
            DicFolderBeside(QCoreApplication::applicationDirPath().toStdString()),
            dicFile.toStdString(), options, folder.toStdString(), windowProgress());
      })) {
    return;
  }
  QString list;
  // One written file per line of the message.
  for (const std::string& file : files) list += QString::fromStdString(file) + u'\n';
  QMessageBox::information(parent, tr(str::kExportCaption), tr(str::kExported).arg(list));
}

QString ImportCommand(QWidget* parent) {
  const QString input =
      QFileDialog::getOpenFileName(parent, tr(str::kChooseInput), QString(), tr(str::kInputFilter));
  if (input.isEmpty()) return {};
  QDialog dialog(parent);
  dialog.setWindowTitle(tr(str::kImportCaption) + QStringLiteral(": ") +
                        QFileInfo(input).fileName());
  QFormLayout* form = nullptr;
  QComboBox* cbFormat = formatBox(dialog, form);
  // The format is preselected from the file's suffix; the user may change it.
  cbFormat->setCurrentIndex(static_cast<int>(formatOfFile(input)));
  QComboBox* cbTitle = languageBox(&dialog, 1033);
  QComboBox* cbBody = languageBox(&dialog, 1033);
  auto* chStrict = new QCheckBox(tr(str::kStrict), &dialog);
  form->addRow(tr(str::kTitleLanguage), cbTitle);
  form->addRow(tr(str::kBodyLanguage), cbBody);
  form->addRow(chStrict);
  addButtons(dialog, form);
  if (dialog.exec() != QDialog::Accepted) return {};
  const QFileInfo info(input);
  // The proposed output lies beside the input with its complete base name: /d/words.ifo becomes
  // /d/words.qds, and a.b.ifo becomes a.b.qds.
  const QString output = QFileDialog::getSaveFileName(
      parent, tr(str::kChooseSource),
      info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral(".qds"),
      tr(str::kSourceFilter));
  if (output.isEmpty()) return {};

  TImportOptions options;
  options.Format = static_cast<TExchangeFormat>(cbFormat->currentIndex());
  // The locales come from the items' data, not from their text.
  options.TitleLocale = static_cast<uint32_t>(cbTitle->currentData().toInt());
  options.BodyLocale = static_cast<uint32_t>(cbBody->currentData().toInt());
  options.Strict = chStrict->isChecked();
  TImportReport report;
  if (!withProgress(tr(str::kImporting).arg(info.fileName()), [&] {
        report =
            ImportDictionary(input.toStdString(), output.toStdString(), options, windowProgress());
      })) {
    return {};
  }
  QString text = tr(str::kImported).arg(report.Entries).arg(output);
  for (const std::string& line : ImportReportLines(report, 20)) {
    text += u'\n' + QString::fromStdString(line);
  }
  QMessageBox::information(parent, tr(str::kImportCaption), text);
  // A name is answered only after a successful import; every cancel or failure answers empty.
  return output;
}
