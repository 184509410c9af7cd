// Stored settings: the round trip of every value through the settings file,
// what a bad stored value reads as, and where a window opens.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "editor/Settings.h"
#include "editor/cRegistry.h"
#include "editor/tests/SettingsFolder.h"

namespace {

QByteArray floatBytes(float f) {
  QByteArray b(4, '\0');
  std::memcpy(b.data(), &f, 4);
  return b;
}

class SettingsTest : public ::testing::Test, public FreshSettings {};

TEST_F(SettingsTest, TheSettingsFileIsTheTestsOwn) {
  const QString file = Store().fileName();
  EXPECT_TRUE(file.startsWith(Folder() + u'/')) << file.toStdString();
  EXPECT_TRUE(file.endsWith(QStringLiteral("Fennick/Scrivano.conf"))) << file.toStdString();
}

TEST_F(SettingsTest, FirstStartKeepsTheDefaultsAndTheEndWritesEveryValue) {
  TSettings s;
  s.SourceDir = QStringLiteral("/opt/scrivano/");
  LoadSettings(s);
  EXPECT_EQ(s.MainRect, TWindowRect{});
  EXPECT_EQ(s.UpdatesRect, TWindowRect{});
  EXPECT_EQ(s.MainSplitter, 0.5F);
  EXPECT_EQ(s.UpdatesSplitter, 0.5F);
  EXPECT_TRUE(s.FullTags);
  EXPECT_FALSE(s.ProtectDictionary);
  EXPECT_FALSE(s.CompressEntries);
  EXPECT_EQ(s.SourceDir, QStringLiteral("/opt/scrivano/"));

  SaveSettings(s);
  QSettings store = Store();
  for (const char* window : {"MainWindow", "UpdatesWindow"}) {
    for (const char* name : {"Left", "Top", "Right", "Bottom"}) {
      EXPECT_EQ(store.value(QStringLiteral("%1/%2").arg(window, name)).toString(), "0")
          << window << "/" << name;
    }
    EXPECT_EQ(store.value(QStringLiteral("%1/Splitter").arg(window)).toByteArray(),
              floatBytes(0.5F));
  }
  EXPECT_EQ(store.value("FullTags").toString(), "1");
  EXPECT_EQ(store.value("ProtectDictionary").toString(), "0");
  EXPECT_EQ(store.value("CompressEntries").toString(), "0");
  EXPECT_EQ(store.value("QdsDefaultDir").toString(), "/opt/scrivano/");
}

TEST_F(SettingsTest, EveryValueComesBackAfterManyStarts) {
  TSettings saved;
  saved.MainRect = {-1200, 7, 300, 2147483647};
  saved.MainSplitter = 0.25F;
  saved.UpdatesRect = {10, -20, 640, 480};
  saved.UpdatesSplitter = 1.0F;
  saved.FullTags = false;
  saved.ProtectDictionary = true;
  saved.CompressEntries = true;
  saved.SourceDir = QStringLiteral("/home/u/Wörterbücher, alt/ü \"x\"=1;2/");
  SaveSettings(saved);
  for (int start = 0; start < 5; ++start) {
    TSettings s;
    s.SourceDir = QStringLiteral("/opt/scrivano/");
    LoadSettings(s);
    EXPECT_EQ(s.MainRect, saved.MainRect);
    EXPECT_EQ(s.MainSplitter, saved.MainSplitter);
    EXPECT_EQ(s.UpdatesRect, saved.UpdatesRect);
    EXPECT_EQ(s.UpdatesSplitter, saved.UpdatesSplitter);
    EXPECT_EQ(s.FullTags, saved.FullTags);
    EXPECT_EQ(s.ProtectDictionary, saved.ProtectDictionary);
    EXPECT_EQ(s.CompressEntries, saved.CompressEntries);
    EXPECT_EQ(s.SourceDir, saved.SourceDir);
    SaveSettings(s);
  }
}

// One stored value (as a person or another program may have left it) and
// what it loads as, starting from the defaults.
struct BadValue {
  const char* key;
  QVariant stored;
  std::function<bool(const TSettings&)> expect;
  const char* what;
};

TEST(BadStoredValues, ReadSafely) {
  const std::vector<BadValue> cases = {
      {"FullTags", "256", [](auto& s) { return !s.FullTags; }, "low byte 0 is false"},
      {"FullTags", "4294967040", [](auto& s) { return !s.FullTags; }, "0xFFFFFF00 is false"},
      {"ProtectDictionary", "257", [](auto& s) { return s.ProtectDictionary; }, "low byte 1"},
      {"CompressEntries", "-1", [](auto& s) { return s.CompressEntries; }, "all bits set"},
      {"FullTags", "abc", [](auto& s) { return s.FullTags; }, "text keeps the default"},
      {"FullTags", "", [](auto& s) { return s.FullTags; }, "empty keeps the default"},
      {"FullTags", "4294967296", [](auto& s) { return s.FullTags; }, "over 32 bits"},
      {"FullTags", QByteArray(4, '\0'), [](auto& s) { return s.FullTags; }, "binary"},
      {"MainWindow/Left", "99999999999", [](auto& s) { return s.MainRect.Left == 0; },
       "over 32 bits"},
      {"MainWindow/Top", "-5", [](auto& s) { return s.MainRect.Top == -5; }, "negative"},
      {"MainWindow/Right", "4294967295", [](auto& s) { return s.MainRect.Right == -1; },
       "a DWORD's bits"},
      {"UpdatesWindow/Bottom", "12px", [](auto& s) { return s.UpdatesRect.Bottom == 0; },
       "not a number"},
      {"MainWindow/Splitter", QByteArray("abc"), [](auto& s) { return s.MainSplitter == 0.5F; },
       "3 bytes"},
      {"MainWindow/Splitter", floatBytes(1.5F), [](auto& s) { return s.MainSplitter == 0.5F; },
       "over 1"},
      {"MainWindow/Splitter", floatBytes(-0.25F), [](auto& s) { return s.MainSplitter == 0.5F; },
       "negative"},
      {"UpdatesWindow/Splitter", floatBytes(std::numeric_limits<float>::quiet_NaN()),
       [](auto& s) { return s.UpdatesSplitter == 0.5F; }, "NaN"},
      {"UpdatesWindow/Splitter", floatBytes(std::numeric_limits<float>::infinity()),
       [](auto& s) { return s.UpdatesSplitter == 0.5F; }, "infinite"},
      {"UpdatesWindow/Splitter", "0.25", [](auto& s) { return s.UpdatesSplitter == 0.5F; }, "text"},
      {"UpdatesWindow/Splitter", floatBytes(0.0F), [](auto& s) { return s.UpdatesSplitter == 0; },
       "0 means the designed heights"},
      {"QdsDefaultDir", QStringList{"/a", "b/"}, [](auto& s) { return s.SourceDir == "/opt/"; },
       "a list"},
      {"QdsDefaultDir", QByteArray("/b/"), [](auto& s) { return s.SourceDir == "/opt/"; },
       "binary"},
  };
  for (const BadValue& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.what);
    FreshSettings fresh;
    FreshSettings::Store().setValue(c.key, c.stored);
    TSettings s;
    s.SourceDir = QStringLiteral("/opt/");
    LoadSettings(s);
    EXPECT_TRUE(c.expect(s));
  }
}

TEST_F(SettingsTest, AHandWrittenFileReadsLikeOneWrittenByTheEditor) {
  const QString file = Store().fileName();
  QFileInfo(file).dir().mkpath(".");
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(
      "[General]\nFullTags=256\nCompressEntries=1\nQdsDefaultDir=/data/a, b/\n"
      "[MainWindow]\nLeft=abc\nTop=12\nRight=640\n");
  out.close();
  TSettings s;
  s.SourceDir = QStringLiteral("/opt/");
  LoadSettings(s);
  EXPECT_FALSE(s.FullTags);
  EXPECT_TRUE(s.CompressEntries);
  EXPECT_EQ(s.SourceDir, QStringLiteral("/opt/"));
  EXPECT_EQ(s.MainRect, (TWindowRect{0, 12, 640, 0}));
}

TEST_F(SettingsTest, OnlyKeysOfTheApplicationOpen) {
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKey(QStringLiteral("Software\\Other\\Program")));
  EXPECT_FALSE(reg.OpenKey(QStringLiteral("Software\\Fennick\\ScrivanoX")));
  reg.WriteInteger(QStringLiteral("Left"), 5);
  EXPECT_EQ(reg.ReadInteger(QStringLiteral("Left"), 7), 7);
  EXPECT_TRUE(reg.OpenKey(QStringLiteral("Software\\Fennick\\Scrivano\\MainWindow")));
  EXPECT_EQ(reg.ReadInteger(QStringLiteral("Left"), 7), 7);
}

struct Placement {
  TWindowRect stored;
  QRect expected;
  const char* what;
};

TEST(PlaceWindow, ZeroTakesTheDesignedCoordinateAndNonsenseTheDesignedRectangle) {
  const QRect designed(100, 50, 500, 400);  // right 599, bottom 449
  const QRect desktop(0, 0, 1920, 1080);
  const std::vector<Placement> cases = {
      {{0, 0, 0, 0}, designed, "nothing stored"},
      {{10, 20, 810, 620}, QRect(10, 20, 800, 600), "all stored"},
      {{10, 0, 0, 0}, QRect(10, 50, 590, 400), "left alone"},
      {{0, 0, 1000, 0}, QRect(100, 50, 900, 400), "right alone"},
      {{-300, 20, 100, 620}, QRect(-300, 20, 400, 600), "partly off the desktop"},
      {{800, 20, 10, 620}, designed, "inverted"},
      {{10, 20, 10, 620}, designed, "empty"},
      {{5000, 3000, 5800, 3600}, designed, "outside the desktop"},
      {{-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647}, designed, "huge"},
      {{2147483000, 20, 2147483647, 620}, designed, "at the end of the range"},
  };
  for (const Placement& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PlaceWindow(c.stored, designed, desktop), c.expected);
  }
  EXPECT_EQ(PlaceWindow(StoredRect(QRect(10, 20, 800, 600)), designed, desktop),
            QRect(10, 20, 800, 600));
}

}  // namespace
