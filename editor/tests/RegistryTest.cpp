// Stored settings: the round trip of every value through the settings file,
// what a bad stored value reads as, and where a window opens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editor/Settings.h"
#include "editor/cRegistry.h"
#include "editor/tests/SettingsFolder.h"
#include "platform/MessageBox.h"

namespace {

// Copies the float's four raw bytes in host order, which is the form in which a splitter position
// is stored.
QByteArray floatBytes(float f) {
  QByteArray b(4, '\0');
  std::memcpy(b.data(), &f, 4);
  return b;
}

class SettingsTest : public ::testing::Test, public FreshSettings {};

TEST_F(SettingsTest, TheSettingsFileIsTheTestsOwn) {
  const QString file = Store().fileName();
  // The file must lie inside the test's own folder, so a test never touches a real user's
  // settings.
  EXPECT_TRUE(file.startsWith(Folder() + u'/')) << file.toStdString();
  EXPECT_TRUE(file.endsWith(QStringLiteral("Fennick/Scrivano.conf"))) << file.toStdString();
}

TEST_F(SettingsTest, FirstStartKeepsTheDefaultsAndTheEndWritesEveryValue) {
  TSettings s;
  s.SourceDir = QStringLiteral("/opt/scrivano/");
  // An empty store leaves every field as it was, including the SourceDir the caller put in.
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
      // Coordinates are stored as decimal text, here "0" for the empty default rectangle.
      EXPECT_EQ(store.value(QStringLiteral("%1/%2").arg(window, name)).toString(), "0")
          << window << "/" << name;
    }
    // A splitter is stored as the four raw bytes of its float, not as text.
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
  // A negative left and a bottom of INT_MAX test the ends of the 32-bit range.
  saved.MainRect = {-1200, 7, 300, 2147483647};
  saved.MainSplitter = 0.25F;
  saved.UpdatesRect = {10, -20, 640, 480};
  saved.UpdatesSplitter = 1.0F;
  saved.FullTags = false;
  saved.ProtectDictionary = true;
  saved.CompressEntries = true;
  // The path holds a comma, quotes, an equals sign, a semicolon and non-ASCII letters, all of
  // which have a meaning in the INI text QSettings writes, so each must be escaped and then read
  // back exactly.
  saved.SourceDir = QStringLiteral("/home/u/Wörterbücher, alt/ü \"x\"=1;2/");
  SaveSettings(saved);
  // Five load and save cycles show that no value drifts when it is saved again, for example by
  // being escaped twice.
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
  // Gets the loaded settings and tells whether the bad value was read as expected.
  std::function<bool(const TSettings&)> expect;
  const char* what;
};

TEST(BadStoredValues, ReadSafely) {
  // A flag is read as a 32-bit number whose low byte decides it: 256 (0x100) and 0xFFFFFF00 read
  // false, 257 and -1 read true, while text, empty, binary and numbers over 32 bits keep the
  // default. A splitter counts only as exactly four bytes holding a finite float from 0 to 1, and
  // a directory only as a single string.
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
    // The bad value is the only key in a store that is otherwise empty, so anything else that
    // changes comes from it.
    FreshSettings::Store().setValue(c.key, c.stored);
    TSettings s;
    // A preset SourceDir shows whether a bad QdsDefaultDir replaced it or left it alone.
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
  // Paths outside the application's own key are refused, and "ScrivanoX" shows that a mere text
  // prefix does not count.
  EXPECT_FALSE(reg.OpenKey(QStringLiteral("Software\\Other\\Program")));
  EXPECT_FALSE(reg.OpenKey(QStringLiteral("Software\\Fennick\\ScrivanoX")));
  // With no key open, the write lands nowhere, so both reads, even the one after opening
  // MainWindow, return the default 7.
  reg.WriteInteger(QStringLiteral("Left"), 5);
  EXPECT_EQ(reg.ReadInteger(QStringLiteral("Left"), 7), 7);
  EXPECT_TRUE(reg.OpenKey(QStringLiteral("Software\\Fennick\\Scrivano\\MainWindow")));
  EXPECT_EQ(reg.ReadInteger(QStringLiteral("Left"), 7), 7);
}

// Something that is not a regular file where the settings file belongs.
struct NotAFile {
  const char* what;
  std::function<bool(const QByteArray& path)> make;
  // A symlink to /dev/null is followed, so it is expected as a character device.
  mode_t kind;  // S_IFMT of what `make` left, followed through links
};

// Runs `f`. Should it hang on the FIFO at `path` (an open or a read that waits
// for the other end), the other end is opened and closed until `f` returns,
// so that the test fails instead of hanging.
void UnblockedIfStuck(const QByteArray& path, const std::function<void()>& f) {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  // The guard gives `f` ten seconds and only then starts freeing the FIFO.
  std::thread guard([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (finished.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) return;
    ADD_FAILURE() << "stuck on " << path.constData();
    while (!finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) {
      // O_RDWR with O_NONBLOCK opens a FIFO without waiting for a peer, which releases an open
      // blocked on the other end. Closing it again lets a blocked read end.
      const int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  });
  f();
  {
    std::lock_guard<std::mutex> lock(mutex);
    // `done` is set under the lock, so the guard's predicate cannot miss it between two waits.
    done = true;
  }
  finished.notify_one();
  guard.join();
}

TEST(SettingsFile, OnlyARegularFileIsReadOrWrittenAndTheRestIsSaidOnce) {
  const std::vector<NotAFile> cases = {
      {"a FIFO", [](const QByteArray& p) { return ::mkfifo(p.constData(), 0600) == 0; }, S_IFIFO},
      {"a folder", [](const QByteArray& p) { return ::mkdir(p.constData(), 0700) == 0; }, S_IFDIR},
      {"a device", [](const QByteArray& p) { return ::symlink("/dev/null", p.constData()) == 0; },
       S_IFCHR},
  };
  for (const NotAFile& c : cases) {
    SCOPED_TRACE(c.what);
    FreshSettings fresh;
    const QString file = SettingsFilePath();
    ASSERT_TRUE(QFileInfo(file).dir().mkpath("."));
    const QByteArray path = QFile::encodeName(file);
    ASSERT_TRUE(c.make(path));
    std::vector<std::string> boxes;
    const TMessageBoxHandler previous = SetMessageBoxHandler(
        [&](HWND, const std::string& text, const std::string& caption, unsigned flags) {
          boxes.push_back(caption + ": " + text);
          // The box must carry exactly the warning icon and no other flags.
          EXPECT_EQ(flags, MB_ICONWARNING);
          return IDOK;
        });
    TSettings s;
    s.SourceDir = QStringLiteral("/opt/");
    // Two loads and two saves run here, yet the check below allows only one box.
    UnblockedIfStuck(path, [&] {
      LoadSettings(s);
      // The program's end and the moves of its windows save, many times.
      TSettings changed = s;
      changed.FullTags = false;
      changed.MainRect = {10, 20, 810, 620};
      SaveSettings(changed);
      SaveSettings(changed);
      LoadSettings(s);
    });
    SetMessageBoxHandler(previous);
    // Both loads kept the defaults, and the rectangle and FullTags saved in between never landed.
    EXPECT_EQ(s.MainRect, TWindowRect{});
    EXPECT_TRUE(s.FullTags);
    EXPECT_EQ(s.SourceDir, QStringLiteral("/opt/"));
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_EQ(boxes[0], "Scrivano: The settings file " + path.toStdString() +
                            " is not a regular file. Scrivano starts with its default settings "
                            "and does not save them.");
    struct stat st {};
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    // stat follows the link, so the device case checks /dev/null itself and the FIFO or folder
    // checks the node that was made.
    EXPECT_EQ(st.st_mode & S_IFMT, c.kind) << "what was there is left alone";
  }
}

struct Placement {
  TWindowRect stored;
  QRect expected;
  const char* what;
};

TEST(PlaceWindow, ZeroTakesTheDesignedCoordinateAndNonsenseTheDesignedRectangle) {
  // A stored right and bottom are exclusive, so the designed rectangle's edges count as 600 and
  // 450 when one of them is taken.
  const QRect designed(100, 50, 500, 400);  // right 599, bottom 449
  const QRect desktop(0, 0, 1920, 1080);
  const std::vector<Placement> cases = {
      {{0, 0, 0, 0}, designed, "nothing stored"},
      {{10, 20, 810, 620}, QRect(10, 20, 800, 600), "all stored"},
      {{10, 0, 0, 0}, QRect(10, 50, 590, 400), "left alone"},
      {{0, 0, 1000, 0}, QRect(100, 50, 900, 400), "right alone"},
      {{-300, 20, 100, 620}, QRect(0, 20, 400, 600), "partly off the desktop: moved onto it"},
      {{800, 20, 10, 620}, designed, "inverted"},
      {{10, 20, 10, 620}, designed, "empty"},
      {{5000, 3000, 5800, 3600}, QRect(1120, 480, 800, 600), "outside the desktop: its corner"},
      {{-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647}, designed, "huge"},
      {{2147483000, 20, 2147483647, 620}, QRect(1273, 20, 647, 600), "at the end of the range"},
  };
  for (const Placement& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PlaceWindow(c.stored, designed, desktop), c.expected);
  }
  // StoredRect turns a QRect into the stored form, and PlaceWindow turns it back unchanged.
  EXPECT_EQ(PlaceWindow(StoredRect(QRect(10, 20, 800, 600)), designed, desktop),
            QRect(10, 20, 800, 600));
}

// Two screens side by side (available areas, the primary first), and a
// window at least 501 x 300.
TEST(PlaceWindow, KeepsTheWindowWholeOnTheScreenThatHoldsMostOfIt) {
  const QList<QRect> screens = {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1024)};
  const QSize minimum(501, 300);
  const QRect designed(640, 280, 640, 480);
  const std::vector<Placement> cases = {
      {{0, 0, 0, 0}, designed, "nothing stored"},
      {{100, 100, 900, 700}, QRect(100, 100, 800, 600), "on the primary screen"},
      {{2000, 100, 2800, 700}, QRect(2000, 100, 800, 600), "on the second screen"},
      {{1800, 100, 2600, 700}, QRect(1920, 100, 800, 600), "mostly on the second screen"},
      {{1500, 100, 2300, 700}, QRect(1120, 100, 800, 600), "mostly on the primary screen"},
      {{-559, 100, 61, 700}, QRect(0, 100, 620, 600), "61 pixels left on the screen"},
      {{-2000, 100, -1380, 700}, QRect(0, 100, 620, 600), "on a monitor that is gone"},
      {{3300, 1200, 4100, 1800}, QRect(1120, 440, 800, 600), "off every screen: the primary"},
      {{300, 200, 339, 219}, QRect(300, 200, 501, 300), "39 x 19: the minimum size"},
      {{1900, 1030, 1939, 1049}, QRect(1419, 740, 501, 300), "a sliver in a corner"},
      {{0, 0, 23000, 14000}, QRect(0, 0, 1920, 1040), "23000 x 14000: the primary screen"},
      {{1920, 0, 24920, 14000}, QRect(1920, 0, 1280, 1024), "23000 x 14000: the second screen"},
      {{2400, 200, 2400, 900}, designed, "empty"},
  };
  for (const Placement& c : cases) {
    SCOPED_TRACE(c.what);
    // A window that is off every screen goes to the primary, clamped to 1920 - 800 and 1040 - 600,
    // and one larger than its screen is cut to that screen's available area.
    EXPECT_EQ(PlaceWindow(c.stored, designed, screens, minimum), c.expected);
  }
  // A minimum larger than the screen: the window starts at its top left.
  EXPECT_EQ(PlaceWindow({100, 100, 300, 200}, designed, {QRect(0, 0, 400, 250)}, minimum),
            QRect(0, 0, 501, 300));
}

// The form the windows use: the application's screens and the window's own
// minimum size.
TEST(PlaceWindow, TakesTheScreensAndTheMinimumSizeOfTheWindow) {
  QWidget window;
  window.setMinimumSize(501, 300);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // A stored rectangle 39 x 19 must come back at the widget's own minimum of 501 x 300, placed on
  // the primary screen.
  const QRect placed =
      PlaceWindow({screen.left() + 10, screen.top() + 10, screen.left() + 49, screen.top() + 29},
                  QRect(), window);
  EXPECT_EQ(placed.size(), QSize(501, 300));
  EXPECT_TRUE(screen.contains(placed.topLeft()));
}

}  // namespace
