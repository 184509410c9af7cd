// The about box: the product name with its short version, the build number,
// the legal notice and the maker's contacts. The mail and home page
// addresses are address labels; the mail link's subject names the product,
// version and build, so that a report says what it is about. "OK" (Return and
// Escape as well) closes the box.
#pragma once

#include <QDialog>
#include <string>

#include "editor/VersionInfo.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TUrlLabel;

class TFRM_About : public QDialog {
  Q_OBJECT

 public:
  // Shows `version`, by default the process's own.
  explicit TFRM_About(const TVersionInfo& version = VersionInfo(), QWidget* parent = nullptr);

  // The section of the manual that help opens for this box.
  static constexpr int HelpContext = 8;

  QFrame* Panel1;
  QLabel* lSpacer;
  QLabel* lProductName;
  QLabel* lBuild;
  QLabel* lNotice;
  QLabel* lEmailCaption;
  TUrlLabel* lEmail;
  QLabel* lWwwCaption;
  TUrlLabel* lWww;
  QLabel* lIcqCaption;
  QLineEdit* lIcq;
  QPushButton* bOk;

 protected:
  // The address labels are drawn blue once the box is shown.
  void showEvent(QShowEvent* event) override;
};

// The mail address of the box for `version`: "mailto:" and the maker's mail
// address with a subject naming the product (blanks as "%20"), its short
// version and its build number.
std::string AboutMailUrl(const TVersionInfo& version);
