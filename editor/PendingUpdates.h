// The pending updates of the open dictionary: the entry commands collect one
// change per title here (the last command given for a title wins) until they
// are applied in one bracket or discarded. A title is its own key, trimmed of
// blanks and nothing else: it is never squeezed through a code page, so two
// titles that a code page would turn into the same bytes stay two updates.
// Apply reports each update's fate: applied ones leave the list, refused
// ones stay with the service's reason. No widgets: the updates window shows
// this model, the session applies it.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

// The kinds of the entry commands (and of pending updates).
enum TUpdateKind : uint8_t { ukInsert = 0, ukUpdate = 1, ukDelete = 2 };

struct TPendingUpdate {
  std::u16string Title;
  TUpdateKind Kind = ukInsert;
  std::u16string Body;  // in the body form; empty for a delete
  // Why the last Apply refused it; empty while it has not been refused.
  std::string Refusal;
};

// Why `title` cannot be the title of an entry of a dictionary whose titles
// are in the code page of `titleLocale` (blank, a control character, a
// character the code page lacks, named in the message); empty when it can.
QString TitleProblem(const std::u16string& title, uint32_t titleLocale);

class TPendingUpdates : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Adds the update of `title` or replaces the one of the same title (a new
  // command forgets an earlier refusal). Returns its row. REQUIRES: the
  // title is not blank.
  int Add(const std::u16string& title, TUpdateKind kind, const std::u16string& body);
  void Remove(int row);
  void Clear();

  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  // The update at `row`, in title order. REQUIRES: 0 <= row < Count().
  const TPendingUpdate& Item(int row) const { return items_[static_cast<size_t>(row)]; }
  // The row of the update of `title` (trimmed as Add trims it), or -1.
  int Find(const std::u16string& title) const;

  // Apply's report: every update in `applied` (rows) leaves the list; each of
  // `refused` (row, reason) stays with its reason.
  void Settle(const std::vector<int>& applied,
              const std::vector<std::pair<int, std::string>>& refused);
  int RefusedCount() const;

  // The header of a source file that AsSource writes.
  struct TSourceHeader {
    std::u16string FileName, Name, ShortName, Description;
    uint32_t TitleLocale = 1033, BodyLocale = 1033;
  };
  // The inserts and updates as a source file (bytes) that the compile command
  // accepts. Deletes cannot be said in a source file: their titles go into
  // `skipped`, and so do entries whose text the source cannot hold.
  std::string AsSource(const TSourceHeader& header, std::vector<std::u16string>& skipped) const;
  // Writes AsSource into a new file of `folder` named after the dictionary
  // (`stem`) and the time, for a dictionary "<stem>-pending.dic" (so that a
  // compile cannot replace the dictionary itself); returns the file's path,
  // empty when nothing is pending. Raises when the file cannot be written.
  QString SaveAsSource(const QString& folder, const QString& stem, TSourceHeader header,
                       std::vector<std::u16string>& skipped) const;

 signals:
  void Changed();

 private:
  std::vector<TPendingUpdate> items_;
};
