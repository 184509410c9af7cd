// Version information of the editor. On the desktop it came from the program
// file's version resource; here the build supplies the same strings: the
// file version is the project's version from CMake with the build number as
// its fourth part (cache variable SCRIVANO_BUILD_NUMBER), the names are texts
// of the string table.
#pragma once

#include <QString>

struct TVersionStrings {  // what a version resource holds
  QString FileVersion;    // "1.0.0.5"
  QString CompanyName;
  QString ProductName;
  QString FileDescription;
  QString LegalNotice;
};

struct TVersionInfo {
  QString ShortVersion;  // the file version up to its second '.': "1.0"
  QString BuildNumber;   // after its third '.', at least 3 digits: "005"
  QString CompanyName;
  QString ProductName;
  QString FileDescription;
  QString LegalNotice;
};

// The strings of this build.
TVersionStrings BuildVersionStrings();
// The values derived from `strings`; a part the file version lacks is empty.
TVersionInfo MakeVersionInfo(const TVersionStrings& strings);

// The process's version values, empty until ReadVersionInfo.
const TVersionInfo& VersionInfo();
// Fills VersionInfo() from BuildVersionStrings(); once, at program start.
void ReadVersionInfo();

// The main window's caption: the product name, a blank and the short version.
QString MainWindowCaption(const TVersionInfo& v);
