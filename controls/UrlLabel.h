// A label that opens an address (a web page, a mail address) when clicked,
// and underlines itself while the mouse is over it. The hand cursor is set
// per label by its form, not here.
#pragma once

#include <QLabel>
#include <string>

class TUrlLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TUrlLabel(QWidget* parent = nullptr);

  // The address to open (UTF-8); an empty address is passed on all the same.
  const std::string& Url() const { return url_; }
  void SetUrl(const std::string& url) { url_ = url; }

  // What opens an address: by default the desktop's handler for it. Tests
  // install a recording opener. Returns the opener it replaces.
  using TUrlOpener = void (*)(const std::string& url, QWidget* owner);
  static TUrlOpener SetUrlOpener(TUrlOpener opener);

 signals:
  // A click on the label, before the address is opened.
  void Click();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void setUnderline(bool on);

  std::string url_;
  bool pressed_ = false;
};
