// Version information of the build: see VersionInfo.h.
#include "editor/VersionInfo.h"

#include <QStringList>

#include "editor/EditorStrings.h"

#ifndef SCRIVANO_FILE_VERSION
#error "the build passes SCRIVANO_FILE_VERSION"
#endif

namespace {

// A function-local static, so the value is built on first use and lives as long as the process.
// ReadVersionInfo assigns a new value to it, and VersionInfo returns a reference to that same
// object.
TVersionInfo& programVersion() {
  static TVersionInfo info;
  return info;
}

}  // namespace

TVersionStrings BuildVersionStrings() {
  return {EdStr(SCRIVANO_FILE_VERSION), EdStr(edstr::kCompanyName), EdStr(edstr::kProductName),
          EdStr(edstr::kFileDescription), EdStr(edstr::kLegalNotice)};
}

TVersionInfo MakeVersionInfo(const TVersionStrings& strings) {
  TVersionInfo v;
  const QString& fv = strings.FileVersion;
  const qsizetype first = fv.indexOf(u'.');
  const qsizetype second = first < 0 ? -1 : fv.indexOf(u'.', first + 1);
  v.ShortVersion = second < 0 ? fv : fv.left(second);
  const qsizetype third = second < 0 ? -1 : fv.indexOf(u'.', second + 1);
  if (third >= 0) {
    v.BuildNumber = fv.mid(third + 1);
    // A build number of three or more digits is kept as it is, because rightJustified only pads
    // here and never cuts.
    if (v.BuildNumber.size() < 3) v.BuildNumber = v.BuildNumber.rightJustified(3, u'0');
  }
  v.CompanyName = strings.CompanyName;
  v.ProductName = strings.ProductName;
  v.FileDescription = strings.FileDescription;
  v.LegalNotice = strings.LegalNotice;
  return v;
}

const TVersionInfo& VersionInfo() { return programVersion(); }

void ReadVersionInfo() { programVersion() = MakeVersionInfo(BuildVersionStrings()); }

QString MainWindowCaption(const TVersionInfo& v) { return v.ProductName + u' ' + v.ShortVersion; }
