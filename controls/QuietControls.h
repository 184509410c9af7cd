// Controls whose value the program can set without the change events that a
// user's edit raises: forms react to `Change` / `Click` for the user's own
// actions only, and fill their controls with the quiet setters.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QString>
#include <QTextEdit>
#include <string_view>

// A one-line edit. `Change` fires for every change of the text (typed or set
// with setText), and sets the modified flag; never while `Quiet`.
class TQuietEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TQuietEdit(QWidget* parent = nullptr);

  // Sets the text without `Change`; the modified flag stays as it was.
  void SetTextQuietly(const QString& text);
  bool Quiet() const { return quiet_; }

 signals:
  void Change();

 protected:
  // A font change of a borderless edit fixes its height 4 pixels below the
  // height Qt would give it.
  void changeEvent(QEvent* event) override;

 private slots:
  void textChangedHandler();

 private:
  bool quiet_ = false;
};

// A rich edit that loads the entry renderer's RTF. `Change` fires for every
// change of the document and sets its modified flag; never while `Quiet`.
class TQuietRichEdit : public QTextEdit {
  Q_OBJECT

 public:
  explicit TQuietRichEdit(QWidget* parent = nullptr);

  // Replaces the content with plain text, without `Change`; the modified
  // flag stays as it was.
  void SetTextQuietly(const QString& text);
  // Replaces the content with an RTF document (see RtfReader.h), without
  // `Change`; the modified flag stays as it was.
  void LoadRtfQuietly(std::string_view rtf);

  // The quiet flag, for callers that change the document in several steps.
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  bool Quiet() const { return quiet_; }

 signals:
  void Change();

 private slots:
  void textChangedHandler();

 private:
  bool quiet_ = false;
};

// A check box. `Click` fires whenever the check state changes (a click, the
// space bar, setChecked), except through SetCheckedQuietly.
class TQuietCheckBox : public QCheckBox {
  Q_OBJECT

 public:
  explicit TQuietCheckBox(const QString& text = QString(), QWidget* parent = nullptr);

  void SetCheckedQuietly(bool checked);
  bool Quiet() const { return quiet_; }

 signals:
  void Click();

 private slots:
  void toggledHandler();

 private:
  bool quiet_ = false;
};
