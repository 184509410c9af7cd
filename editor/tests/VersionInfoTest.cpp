// The version values of the editor: the split of the file version, and what
// this build reports.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <vector>

#include "editor/VersionInfo.h"

namespace {

// One case row: the file version given, then the short version and build number it must split
// into.
struct Split {
  const char* fileVersion;
  const char* shortVersion;
  const char* buildNumber;
};

TEST(VersionInfo, FileVersionSplitsIntoShortVersionAndBuildNumber) {
  const std::vector<Split> cases = {
      {"1.0.0.5", "1.0", "005"},
      {"1.0.0.42", "1.0", "042"},
      {"1.0.0.1234", "1.0", "1234"},
      {"2.13.7.100", "2.13", "100"},
      {"1.0.0", "1.0", ""},
      {"1.0", "1.0", ""},
      {"", "", ""},
  };
  for (const Split& c : cases) {
    SCOPED_TRACE(c.fileVersion);
    TVersionStrings strings;
    strings.FileVersion = QString::fromUtf8(c.fileVersion);
    // The product name is set so the caption can be checked as "Scrivano " plus the short version,
    // which is "Scrivano " alone for an empty file version.
    strings.ProductName = QStringLiteral("Scrivano");
    const TVersionInfo v = MakeVersionInfo(strings);
    EXPECT_EQ(v.ShortVersion, QString::fromUtf8(c.shortVersion));
    EXPECT_EQ(v.BuildNumber, QString::fromUtf8(c.buildNumber));
    EXPECT_EQ(MainWindowCaption(v),
              QStringLiteral("Scrivano ") + QString::fromUtf8(c.shortVersion));
  }
}

TEST(VersionInfo, TheBuildReportsItsVersionAndNames) {
  // This check must come before ReadVersionInfo, because only that call fills the shared values.
  EXPECT_TRUE(VersionInfo().ProductName.isEmpty());  // empty until read
  ReadVersionInfo();
  const TVersionInfo& v = VersionInfo();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+$")).match(v.ShortVersion).hasMatch())
      << v.ShortVersion.toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{3,}$")).match(v.BuildNumber).hasMatch())
      << v.BuildNumber.toStdString();
  // The short version must be a true prefix of the built file version, ending at a dot.
  EXPECT_TRUE(BuildVersionStrings().FileVersion.startsWith(v.ShortVersion + u'.'));
  EXPECT_EQ(v.ProductName, QStringLiteral("Scrivano"));
  EXPECT_EQ(v.CompanyName, QStringLiteral("Fennick"));
  EXPECT_FALSE(v.FileDescription.isEmpty());
  EXPECT_FALSE(v.LegalNotice.isEmpty());
  EXPECT_EQ(MainWindowCaption(v), QStringLiteral("Scrivano ") + v.ShortVersion);
}

}  // namespace
