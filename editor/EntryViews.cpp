// The entry views of the main window: see EntryViews.h.
#include "editor/EntryViews.h"

#include <QLabel>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "controls/QuietControls.h"
#include "editor/EditorStrings.h"
#include "source/CharStream.h"
#include "source/Parser.h"

namespace {

// Takes the label's font family and its pixel size times 3/4, rounded down and never below 1: a
// 16-pixel font gives 12, and any size of 0 or less gives 1.
TRenderFont FontOf(const QLabel* label) {
  return {label->font().family().toStdString(), std::max(1, (label->font().pixelSize() * 3) / 4)};
}

}  // namespace

TEntryViews::TEntryViews(TQuietRichEdit* entry, TQuietRichEdit* source, QLabel* titleFont,
                         QLabel* bodyFont, QObject* parent)
    : QObject(parent),
      entry_(entry),
      source_(source),
      title_label_(titleFont),
      body_label_(bodyFont) {
  // Single-shot, so the preview runs once per pause in the typing; each SourceChanged restarts the
  // wait.
  preview_timer_.setSingleShot(true);
  connect(&preview_timer_, &QTimer::timeout, this, &TEntryViews::PreviewDue);
  // Both the view and its viewport are watched: keys reach the view itself, while a scroll area's
  // mouse clicks reach its viewport.
  source_->installEventFilter(this);
  source_->viewport()->installEventFilter(this);
}

bool TEntryViews::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
      emit CaretMayHaveMoved();
      break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      // Focus is taken only from the view itself, not from its viewport.
      if (watched == source_) {
        const bool in = event->type() == QEvent::FocusIn;
        emit SourceFocus(in);
        // A change not yet previewed is previewed at once when the focus leaves. The modified flag
        // is cleared by every Show and by Preview, so it covers only edits made since then.
        if (!in && source_->document()->isModified()) emit PreviewDue();
      }
      break;
    default:
      break;
  }
  // Events are only watched, never consumed.
  return QObject::eventFilter(watched, event);
}

TRenderFont TEntryViews::TitleFont() const { return FontOf(title_label_); }
TRenderFont TEntryViews::BodyFont() const { return FontOf(body_label_); }

void TEntryViews::ShowEntry(const std::u16string& title, const std::u16string& body,
                            bool fullTags) {
  // A preview still waiting for old typing must not overwrite the entry shown now.
  preview_timer_.stop();
  const TRenderFont titleFont = TitleFont(), bodyFont = BodyFont();
  // One string for comparing all four fonts, such as "Sans/12/Serif/9".
  const std::string fonts = titleFont.Name + '/' + std::to_string(titleFont.Size) + '/' +
                            bodyFont.Name + '/' + std::to_string(bodyFont.Size);
  // Rendering is skipped only when the last Show was a real entry (not ShowNew), nothing was typed
  // since, and the title, body, tag spelling and fonts are all equal.
  const bool same = shown_ && !shown_new_ && !typed_ && shown_title_ == title &&
                    shown_body_ == body && shown_full_tags_ == fullTags && shown_fonts_ == fonts;
  if (!same) {
    entry_->LoadRtfQuietly(RenderEntry(title, titleFont, body, bodyFont));
    source_->LoadRtfQuietly(ShowSource(body, bodyFont, fullTags));
    source_empty_ = false;
  }
  shown_ = true;
  shown_new_ = false;
  shown_title_ = title;
  shown_body_ = body;
  shown_full_tags_ = fullTags;
  shown_fonts_ = fonts;
  typed_ = false;
  // The loaded source is not a change, so losing the focus will not start a preview.
  source_->document()->setModified(false);
}

void TEntryViews::ShowNew(const std::u16string& title) {
  preview_timer_.stop();
  // Only the title and the absence of typing are compared here; the fonts are not.
  if (!(shown_ && shown_new_ && shown_title_ == title && !typed_)) {
    entry_->LoadRtfQuietly(RenderEntry(title, TitleFont(), u"", BodyFont()));
    // The source view is cleared only when it may hold text, as tracked by source_empty_ and
    // typed_.
    if (!source_empty_ || typed_) source_->SetTextQuietly(QString());
    source_empty_ = true;
  }
  shown_ = true;
  shown_new_ = true;
  shown_title_ = title;
  shown_body_.clear();
  typed_ = false;
  source_->document()->setModified(false);
}

void TEntryViews::ShowMessage(const QString& text) {
  preview_timer_.stop();
  entry_->SetTextQuietly(text);
  if (!source_empty_ || typed_) source_->SetTextQuietly(QString());
  source_empty_ = true;
  // With nothing remembered as shown, the next ShowEntry renders again, even for the same entry.
  shown_ = false;
  typed_ = false;
  source_->document()->setModified(false);
}

void TEntryViews::Forget() { shown_ = false; }

void TEntryViews::SourceChanged() {
  // Clearing shown_ makes the next Show reload both views over the typing.
  typed_ = true;
  source_empty_ = false;
  shown_ = false;
  preview_timer_.start(kPreviewDelay);
}

std::u16string TEntryViews::SourceText() const {
  // The raw text keeps no-break spaces (the plain text would make them
  // spaces); paragraph and line separators become line feeds.
  QString text = source_->document()->toRawText();
  // toRawText keeps the paragraph and line separator characters, so they are mapped here.
  for (QChar& c : text) {
    if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) c = u'\n';
  }
  return Wide(text);
}

std::u16string TEntryViews::Parse(uint32_t titleLocale, uint32_t bodyLocale) const {
  TBodyParser parser(static_cast<int32_t>(titleLocale), SourceText(),
                     static_cast<int32_t>(bodyLocale));
  parser.Parse();
  return parser.Value();
}

void TEntryViews::Preview(const std::u16string& title, uint32_t titleLocale, uint32_t bodyLocale) {
  preview_timer_.stop();
  // Cleared before parsing, so a failed parse is not previewed again when the focus leaves.
  source_->document()->setModified(false);
  try {
    const std::u16string body = Parse(titleLocale, bodyLocale);
    entry_->LoadRtfQuietly(RenderEntry(title, TitleFont(), body, BodyFont()));
  } catch (const EParser& e) {
    ShowParseError(e.what(), e.StartRow, e.StartCol, e.EndCol);
  }
}

void TEntryViews::ShowParseError(const std::string& message, int row, int startCol, int endCol) {
  QString text = QString::fromStdString(message);
  // Windows line ends and trailing line feeds are removed, so the quote follows the message on the
  // very next line.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  while (text.endsWith(u'\n')) text.chop(1);
  // The faulty line, or as much of it around the fault as a view can show.
  QString line;
  const QTextDocument* source = source_->document();
  int shift = 0;  // from a column of the line to one of the quote
  // A row outside the source leaves the quote empty and the shift at 0.
  if (row >= 0 && row < source->blockCount()) {
    const QTextBlock block = source->findBlockByNumber(row);
    // A block's length counts its separator, which the quote leaves out.
    const int length = block.length() - 1;
    int from = 0, to = length;
    if (length > kQuotedLine) {
      // A long line is quoted as a window of kQuotedLine characters around startCol. For a
      // 500-character line with startCol 300, from = clamp(220, 0, 340) = 220 and to = 380; with
      // startCol 10, from is 0.
      from = std::clamp(startCol - kQuotedLine / 2, 0, length - kQuotedLine);
      to = from + kQuotedLine;
    }
    QTextCursor part(block);
    part.setPosition(block.position() + from);
    part.setPosition(block.position() + to, QTextCursor::KeepAnchor);
    line = part.selectedText();
    for (QChar& c : line) {
      if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) c = u' ';
    }
    if (from > 0) line.prepend(QChar(0x2026));
    if (to < length) line.append(QChar(0x2026));
    // Maps a column of the line to one of the quote: minus the cut-off start, plus one for a
    // leading mark. With from 220 the shift is -219, so column 300 becomes 81.
    shift = (from > 0 ? 1 : 0) - from;
  }
  // The quote is always the last block, even when the message itself spans several lines.
  entry_->SetTextQuietly(text + u'\n' + line);
  QTextDocument* shown = entry_->document();
  const QTextBlock quoted = shown->lastBlock();
  QTextCursor head(shown);
  head.setPosition(0);
  // Everything before the quote is highlighted, that is the whole message; the line feed before
  // the quote is left out.
  head.setPosition(std::max(0, quoted.position() - 1), QTextCursor::KeepAnchor);
  QTextCharFormat highlight;
  highlight.setBackground(entry_->palette().color(QPalette::Highlight));
  highlight.setForeground(entry_->palette().color(QPalette::HighlightedText));
  // The format is merged with the view set quiet, as it is for its loads.
  entry_->SetQuiet(true);
  head.mergeCharFormat(highlight);
  entry_->SetQuiet(false);
  const int size = static_cast<int>(line.size());
  // The span is kept inside the quote. An end before the start gives an empty selection at the
  // start.
  const int from = std::clamp(startCol + shift, 0, size);
  const int to = std::clamp(endCol + shift, from, size);
  QTextCursor span(shown);
  span.setPosition(quoted.position() + from);
  span.setPosition(quoted.position() + to, QTextCursor::KeepAnchor);
  entry_->setTextCursor(span);
  // The error replaces the rendered entry, so the next Show must render again.
  shown_ = false;
}
