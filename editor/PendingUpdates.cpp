// The pending updates of the open dictionary: see PendingUpdates.h.
#include "editor/PendingUpdates.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <algorithm>

#include "dictionary/CodePages.h"
#include "dictionary/Collation.h"
#include "editor/EditorStrings.h"
#include "platform/SysUtils.h"
#include "source/SourceTags.h"
#include "tools/BodyForm.h"

namespace {

// Title order, and a stable order among titles that collate alike.
bool Before(const std::u16string& a, const std::u16string& b) {
  // Titles for which CompareTitles returns 0 are still strictly ordered by their UTF-16 code
  // units. This makes the insert position in Add depend only on the titles, never on the order
  // they were added in.
  const int order = CompareTitles(a, b);
  return order != 0 ? order < 0 : a < b;
}

}  // namespace

// The checks run in order: empty, then control characters, then the code page. The control
// characters are C0 below 0x20 and the range 0x7F to 0x9F; a tab, 0x09, is named as "U+0009".
QString TitleProblem(const std::u16string& title, uint32_t titleLocale) {
  if (title.empty()) return EdStr(edstr::kTitleBlank);
  for (const char16_t ch : title) {
    if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0))
      return EdStr(edstr::kTitleControl)
          .arg(QStringLiteral("U+%1").arg(static_cast<int>(ch), 4, 16, QChar(u'0')).toUpper());
  }
  // Every character must survive the title's code page.
  bool lossless = true;
  // The converted bytes are thrown away; only the lossless flag is used.
  WideToBytes(titleLocale, title, &lossless);
  if (lossless) return {};
  QString missing;
  // Only a lossy title reaches this loop. Each character is converted alone to find the ones that
  // fail, and each is listed once, quoted and separated by ", ".
  for (size_t i = 0; i < title.size(); ++i) {
    // A high surrogate with a unit after it is taken as a pair; together with i += n - 1 and ++i,
    // the loop steps over the low surrogate. A lone high surrogate at the end is taken alone.
    const size_t n = (QChar::isHighSurrogate(title[i]) && i + 1 < title.size()) ? 2 : 1;
    const std::u16string one = title.substr(i, n);
    bool ok = true;
    WideToBytes(titleLocale, one, &ok);
    const QString shown = QStringLiteral("\"%1\"").arg(Wide(one));
    if (!ok && !missing.contains(shown)) missing += (missing.isEmpty() ? "" : ", ") + shown;
    i += n - 1;
  }
  return EdStr(edstr::kTitleNotInPage).arg(missing);
}

int TPendingUpdates::Add(const std::u16string& title, TUpdateKind kind,
                         const std::u16string& body) {
  // The list is kept in Before order, and the new title goes in front of the first item that sorts
  // after it. Example: with "alpha" and "gamma", "beta" stops at "gamma" and gets row 1. An
  // existing title keeps its row, since its key does not change.
  const std::u16string key = TrimBlank(title);
  int row = Find(key);
  if (row < 0) {
    const auto at = std::find_if(items_.begin(), items_.end(), [&](const TPendingUpdate& item) {
      return Before(key, item.Title);
    });
    row = static_cast<int>(at - items_.begin());
    items_.insert(at, TPendingUpdate{key, kind, {}, {}});
  }
  TPendingUpdate& item = items_[static_cast<size_t>(row)];
  item.Kind = kind;
  // A delete carries no body, whatever the caller passed.
  item.Body = kind == ukDelete ? std::u16string() : body;
  item.Refusal.clear();
  emit Changed();
  return row;
}

void TPendingUpdates::Remove(int row) {
  // Rows outside the list are ignored and emit no signal.
  if (row < 0 || row >= Count()) return;
  items_.erase(items_.begin() + row);
  emit Changed();
}

void TPendingUpdates::Clear() {
  // No signal is emitted when the list is already empty.
  if (items_.empty()) return;
  items_.clear();
  emit Changed();
}

int TPendingUpdates::Find(const std::u16string& title) const {
  const std::u16string key = TrimBlank(title);
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].Title == key) return static_cast<int>(i);
  return -1;
}

void TPendingUpdates::Settle(const std::vector<int>& applied,
                             const std::vector<std::pair<int, std::string>>& refused) {
  // Refusals are written first, while row numbers still describe the list as Apply saw it.
  for (const auto& [row, reason] : refused)
    if (row >= 0 && row < Count()) items_[static_cast<size_t>(row)].Refusal = reason;
  std::vector<int> gone = applied;
  // Erasing from the highest row down keeps each remaining row number valid. unique works only on
  // adjacent values, hence the sort first. Example: {1, 3, 1} becomes {3, 1}, so row 3 is erased
  // and then row 1.
  std::sort(gone.rbegin(), gone.rend());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  for (const int row : gone)
    if (row >= 0 && row < Count()) items_.erase(items_.begin() + row);
  emit Changed();
}

int TPendingUpdates::RefusedCount() const {
  return static_cast<int>(std::count_if(
      items_.begin(), items_.end(), [](const TPendingUpdate& i) { return !i.Refusal.empty(); }));
}

std::string TPendingUpdates::AsSource(const TSourceHeader& header,
                                      std::vector<std::u16string>& skipped) const {
  // CRLF line ends throughout. The header values go through HeaderTextToSource, and the locales
  // are written as decimal numbers.
  std::string out = "<dictionary>\r\n<info>\r\n";
  const auto field = [&](const char* tag, const std::string& value) {
    out += std::string("  <") + tag + '>' + value + "</" + tag + ">\r\n";
  };
  field("filename", HeaderTextToSource(header.FileName, nullptr));
  field("name", HeaderTextToSource(header.Name, nullptr));
  field("shortname", HeaderTextToSource(header.ShortName, nullptr));
  field("description", HeaderTextToSource(header.Description, nullptr));
  field("titlelangid", std::to_string(header.TitleLocale));
  field("bodylangid", std::to_string(header.BodyLocale));
  out += "</info>\r\n<data>\r\n";
  const TSourceStyle style{header.TitleLocale, header.BodyLocale, true};
  for (const TPendingUpdate& item : items_) {
    if (item.Kind == ukDelete) {
      skipped.push_back(item.Title);
      continue;
    }
    try {
      // The whole entry is built as a temporary before +=, so a throw from TitleToSource or
      // BodyToSource leaves `out` with no partial entry.
      out += TagText(25, true) + TagText(27, true) + TitleToSource(style, item.Title) +
             TagText(28, true) + "\r\n" + TagText(29, true) + BodyToSource(style, item.Body) +
             TagText(30, true) + TagText(26, true) + "\r\n";
    } catch (const EBodyForm&) {
      // An entry whose text cannot be converted is left out, and its title is reported like a
      // delete's.
      skipped.push_back(item.Title);
    }
  }
  out += "</data>\r\n</dictionary>\r\n";
  return out;
}

QString TPendingUpdates::SaveAsSource(const QString& folder, const QString& stem,
                                      TSourceHeader header,
                                      std::vector<std::u16string>& skipped) const {
  // With nothing pending, no file is written and `skipped` stays untouched.
  if (Empty()) return {};
  const QString name = stem + QStringLiteral("-pending");
  const QString dic = name + QStringLiteral(".dic");
  // `header` is a copy, so the caller's file name is not changed.
  header.FileName = Wide(dic);
  const std::string source = AsSource(header, skipped);
  // The path is `folder`/<stem>-pending-<yyyyMMdd-hhmmss>.qds, using local time to the second.
  const QString path = QDir(folder).filePath(
      name + u'-' + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss")) +
      QStringLiteral(".qds"));
  QFile out(path);
  // NewOnly refuses an existing path, so two saves within the same second raise instead of
  // overwriting. A short write or a failed flush raises too, with Qt's error text. `skipped` has
  // already been filled by then.
  if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
      out.write(source.data(), static_cast<qint64>(source.size())) !=
          static_cast<qint64>(source.size()) ||
      !out.flush())
    throw Exception(path.toStdString() + ": " + out.errorString().toStdString());
  return path;
}
