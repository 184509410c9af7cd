// The entry views of the main window: the formatted view (the title and its
// body rendered, or a source error), the source view (the body as tagged
// source that the user edits), the preview that parses the typed source a
// moment after the last change, and the source errors shown in the formatted
// view. It renders only what changed: the last title, body, tag spelling and
// fonts are remembered, and a view that is already empty is not reset.
//
// The text parsed from the source view is exactly what it shows: no-break
// spaces stay no-break spaces, so a body shown and parsed back is the same.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <string>

#include "source/EntryFormat.h"

class QLabel;
class TQuietRichEdit;

class TEntryViews : public QObject {
  Q_OBJECT

 public:
  // The delay of the source preview.
  static constexpr int kPreviewDelay = 1000;
  // At most this many characters of a faulty line are quoted around the
  // fault.
  static constexpr int kQuotedLine = 160;

  // The views and the labels whose fonts the rendered title and body take.
  TEntryViews(TQuietRichEdit* entry, TQuietRichEdit* source, QLabel* titleFont, QLabel* bodyFont,
              QObject* parent = nullptr);

  // The entry of `title` with `body` in both views, the source in full or
  // short tags. The source counts as unchanged afterwards.
  void ShowEntry(const std::u16string& title, const std::u16string& body, bool fullTags);
  // A title that the dictionary does not hold: the title alone, the source
  // empty.
  void ShowNew(const std::u16string& title);
  // A message instead of an entry (a failed read).
  void ShowMessage(const QString& text);
  // Forgets what is shown, so that the next Show renders again.
  void Forget();

  // True when the user changed the source since it was last shown.
  bool SourceTyped() const { return typed_; }
  // The person gave the typing up: the next Show replaces it.
  void DiscardTyping() {
    typed_ = false;
    shown_ = false;
  }
  // The typing is kept elsewhere now (a pending update): it may go.
  void SourceSaved() { typed_ = false; }
  // The source view's text as the parser reads it.
  std::u16string SourceText() const;
  // Parses the source view into the body form; raises EParser for a source
  // error.
  std::u16string Parse(uint32_t titleLocale, uint32_t bodyLocale) const;
  // Parses the source and shows the result under `title` in the formatted
  // view, or the source error. Stops a waiting preview.
  void Preview(const std::u16string& title, uint32_t titleLocale, uint32_t bodyLocale);
  // Shows a source error: the message highlighted, then the faulty line
  // (around the fault when it is long) with the span selected.
  void ShowParseError(const std::string& message, int row, int startCol, int endCol);
  // A typed change: remembers it and starts the preview's delay again.
  void SourceChanged();
  QTimer& PreviewTimer() { return preview_timer_; }

  TRenderFont TitleFont() const;
  TRenderFont BodyFont() const;

 signals:
  // The preview's delay has passed since the last typed change, or the
  // source view lost the focus with a change not yet previewed.
  void PreviewDue();
  // A key or a click in the source view: the caret may stand elsewhere.
  void CaretMayHaveMoved();
  // The source view got (true) or lost the focus.
  void SourceFocus(bool in);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TQuietRichEdit* entry_;
  TQuietRichEdit* source_;
  QLabel* title_label_;
  QLabel* body_label_;
  QTimer preview_timer_;
  bool typed_ = false;
  // What the views show now (see Forget).
  bool shown_ = false;
  bool shown_new_ = false;
  std::u16string shown_title_, shown_body_;
  bool shown_full_tags_ = false;
  std::string shown_fonts_;
  bool source_empty_ = true;
};
