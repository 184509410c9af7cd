// The about box: see About.h.
#include "editor/About.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/UrlLabel.h"
#include "editor/EditorStrings.h"

// Builds the link by joining the table's pieces: "mailto:", the maker's address, "?subject=", the
// product name, the version part, the short version, the build part and the build number. Only the
// product name is escaped here; the version and build pieces carry their own "%20". For example,
// product "Word Tool", version "2.1" and build "345" end the link with
// "?subject=Word%20Tool%20ver%202.1%20build%20345".
std::string AboutMailUrl(const TVersionInfo& version) {
  QString product = version.ProductName;
  // A blank would break the subject of the link, so each one becomes "%20". Any other character,
  // in the short version and build number as well, goes in as it stands.
  product.replace(QLatin1Char(' '), QStringLiteral("%20"));
  const QString url = EdStr(edstr::kMailtoPrefix) + EdStr(edstr::kMakerEmail) +
                      EdStr(edstr::kMailtoSubject) + product + EdStr(edstr::kMailtoVersion) +
                      version.ShortVersion + EdStr(edstr::kMailtoBuild) + version.BuildNumber;
  // QString::toStdString gives UTF-8, which is what the address label's SetUrl receives.
  return url.toStdString();
}

// CustomizeWindowHint turns off the default title-bar buttons, so the box shows only the title,
// the system menu and the close button. Every child is created with Panel1 or the dialog as its Qt
// parent, so all of them are deleted with the box.
TFRM_About::TFRM_About(const TVersionInfo& version, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      Panel1(new QFrame(this)),
      lSpacer(new QLabel(Panel1)),
      lProductName(new QLabel(Panel1)),
      lBuild(new QLabel(Panel1)),
      lNotice(new QLabel(Panel1)),
      lEmailCaption(new QLabel(EdStr(edstr::kAboutEmail), Panel1)),
      lEmail(new TUrlLabel(Panel1)),
      lWwwCaption(new QLabel(EdStr(edstr::kAboutWww), Panel1)),
      lWww(new TUrlLabel(Panel1)),
      lIcqCaption(new QLabel(EdStr(edstr::kAboutIcq), Panel1)),
      lIcq(new QLineEdit(Panel1)),
      bOk(new QPushButton(EdStr(edstr::kOk), this)) {
  setWindowTitle(EdStr(edstr::kAboutCaption));
  // HelpContext is stored as a dynamic property, so code that reads the widget's "helpContext"
  // property finds the manual section without knowing this class.
  setProperty("helpContext", HelpContext);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);

  // The product name and short version are joined by the table's "  v. ", which gives for example
  // "Word Tool  v. 2.1".
  lProductName->setText(version.ProductName + EdStr(edstr::kAboutProductName) +
                        version.ShortVersion);
  lBuild->setText(EdStr(edstr::kAboutBuild) + version.BuildNumber);
  lNotice->setText(version.LegalNotice);
  for (QLabel* l : {lProductName, lBuild, lNotice}) l->setAlignment(Qt::AlignCenter);

  lEmail->setText(EdStr(edstr::kMakerEmail));
  // The shown text is the bare address. The target is the full mailto link, so the subject names
  // this build.
  lEmail->SetUrl(AboutMailUrl(version));
  lWww->setText(EdStr(edstr::kMakerWww));
  // The home page link's target is the same text it shows.
  lWww->SetUrl(edstr::kMakerWww);
  for (TUrlLabel* l : {lEmail, lWww}) l->setCursor(Qt::PointingHandCursor);
  // The messenger number is there to be copied, not changed.
  lIcq->setText(EdStr(edstr::kMakerIcq));
  lIcq->setFrame(false);
  // With no frame and read-only, the field looks like a label but its number can still be selected
  // and copied.
  lIcq->setReadOnly(true);

  // Captions go in column 0 and their values in column 1, one row for each contact.
  auto* contacts = new QGridLayout;
  contacts->addWidget(lEmailCaption, 0, 0);
  contacts->addWidget(lEmail, 0, 1);
  contacts->addWidget(lWwwCaption, 1, 0);
  contacts->addWidget(lWww, 1, 1);
  contacts->addWidget(lIcqCaption, 2, 0);
  contacts->addWidget(lIcq, 2, 1);
  auto* panel = new QVBoxLayout(Panel1);
  // lSpacer has no text. It only adds space above the product name.
  for (QLabel* l : {lSpacer, lProductName, lBuild, lNotice}) panel->addWidget(l);
  panel->addLayout(contacts);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(bOk);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Panel1);
  layout->addLayout(buttons);
  // The box takes its layout's size and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The default button answers Return; QDialog's Escape rejects, which closes
  // the box just the same, so "OK" is the cancel button too.
  bOk->setDefault(true);
  // accept() closes the box with the Accepted result. Nothing else is wired to the button.
  connect(bOk, &QPushButton::clicked, this, &QDialog::accept);
}

// The blue colour is set on every show, before the base class handles the event. Only WindowText
// is changed, so every other colour of the labels' palette stays as it was.
void TFRM_About::showEvent(QShowEvent* event) {
  for (TUrlLabel* l : {lEmail, lWww}) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::blue);
    l->setPalette(p);
  }
  QDialog::showEvent(event);
}
