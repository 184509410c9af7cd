// The language list of "/l": see LanguageList.h.
#include "editor/LanguageList.h"

#include <QSaveFile>
#include <algorithm>

#include "dictionary/Languages.h"
#include "platform/SysUtils.h"

// Each line holds the lcid right-aligned in six columns, three spaces, then the name, with the
// lines sorted by name ignoring case.
QStringList LanguageListLines() {
  struct TLine {
    QString Name;
    uint32_t Lcid;
  };
  std::vector<TLine> lines;
  for (const TLanguageInfo& language : InstalledLanguages()) {
    lines.push_back(
        {QString::fromUtf16(language.Name.data(), static_cast<qsizetype>(language.Name.size())),
         language.Lcid});
  }
  // Equal names keep the first one met: a stable sort, then the duplicates go.
  std::stable_sort(lines.begin(), lines.end(), [](const TLine& a, const TLine& b) {
    return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
  });
  // std::unique removes later neighbours whose names are equal ignoring case: of "Greek" and
  // "greek", only the first one met stays.
  lines.erase(std::unique(lines.begin(), lines.end(),
                          [](const TLine& a, const TLine& b) {
                            return a.Name.compare(b.Name, Qt::CaseInsensitive) == 0;
                          }),
              lines.end());
  QStringList result;
  result.reserve(static_cast<qsizetype>(lines.size()));
  for (const TLine& line : lines)
    result.push_back(QStringLiteral("%1   %2").arg(line.Lcid, 6).arg(line.Name));
  return result;
}

void WriteLanguageList(const QString& path) {
  // QSaveFile replaces the file only on a commit after everything was written; on any failure the
  // old file stays, and the Exception names the path and the error.
  QSaveFile file(path);
  QByteArray text;
  // Every line, the last one too, ends in CR LF.
  for (const QString& line : LanguageListLines()) text += line.toUtf8() + "\r\n";
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
    throw Exception("Cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
}
