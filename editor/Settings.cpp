// Loading and saving the editor's settings: see Settings.h.
#include "editor/Settings.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "editor/EditorStrings.h"
#include "editor/cRegistry.h"

namespace {

// WriteBinary and ReadBinary move the raw bytes of a float, so the build stops wherever those
// bytes would not already be in the stored form.
static_assert(sizeof(float) == 4 && std::endian::native == std::endian::little,
              "splitter ratios are stored as little-endian IEEE singles");

// A missing value reads as 0, which PlaceWindow takes as "use the designed coordinate".
void readRect(const TRegistry& reg, TWindowRect& r) {
  r.Left = reg.ReadInteger(EdStr(edstr::kValLeft), 0);
  r.Top = reg.ReadInteger(EdStr(edstr::kValTop), 0);
  r.Right = reg.ReadInteger(EdStr(edstr::kValRight), 0);
  r.Bottom = reg.ReadInteger(EdStr(edstr::kValBottom), 0);
}

// `ratio` changes only when the read succeeds and the value is finite and within [0, 1]; NaN,
// infinities and out-of-range values keep what it held.
void readRatio(const TRegistry& reg, float& ratio) {
  float stored = 0;
  if (reg.ReadBinary(EdStr(edstr::kValSplitter), &stored, sizeof stored) && std::isfinite(stored) &&
      stored >= 0 && stored <= 1) {
    ratio = stored;
  }
}

// The ratio goes out as its four raw bytes, the form readRatio reads back.
void writeWindow(TRegistry& reg, const TWindowRect& r, float ratio) {
  reg.WriteInteger(EdStr(edstr::kValLeft), r.Left);
  reg.WriteInteger(EdStr(edstr::kValTop), r.Top);
  reg.WriteInteger(EdStr(edstr::kValRight), r.Right);
  reg.WriteInteger(EdStr(edstr::kValBottom), r.Bottom);
  reg.WriteBinary(EdStr(edstr::kValSplitter), &ratio, sizeof ratio);
}

}  // namespace

// A function-local static: built on the first call, one set for the whole process.
TSettings& Settings() {
  static TSettings settings;
  return settings;
}

QString ProgramFolder() { return QCoreApplication::applicationDirPath() + u'/'; }

void LoadSettings(TSettings& s) {
  TRegistry reg;
  // Each group is read only when its key opens; otherwise every field of that group keeps its
  // current value.
  if (reg.OpenKey(EdStr(edstr::kKeyMainWindow))) {
    readRect(reg, s.MainRect);
    readRatio(reg, s.MainSplitter);
  }
  if (reg.OpenKey(EdStr(edstr::kKeyUpdatesWindow))) {
    readRect(reg, s.UpdatesRect);
    readRatio(reg, s.UpdatesSplitter);
  }
  if (reg.OpenKey(EdStr(edstr::kKeyRoot))) {
    s.FullTags = reg.ReadBool(EdStr(edstr::kValFullTags), s.FullTags);
    s.ProtectDictionary = reg.ReadBool(EdStr(edstr::kValProtectDictionary), s.ProtectDictionary);
    s.CompressEntries = reg.ReadBool(EdStr(edstr::kValCompressEntries), s.CompressEntries);
    s.SourceDir = reg.ReadString(EdStr(edstr::kValQdsDefaultDir), s.SourceDir);
  }
}

void LoadSettings() { LoadSettings(Settings()); }

// Each group is written only when OpenKey succeeds for its key.
void SaveSettings(const TSettings& s) {
  TRegistry reg;
  if (reg.OpenKey(EdStr(edstr::kKeyMainWindow))) writeWindow(reg, s.MainRect, s.MainSplitter);
  if (reg.OpenKey(EdStr(edstr::kKeyUpdatesWindow))) {
    writeWindow(reg, s.UpdatesRect, s.UpdatesSplitter);
  }
  if (reg.OpenKey(EdStr(edstr::kKeyRoot))) {
    reg.WriteBool(EdStr(edstr::kValFullTags), s.FullTags);
    reg.WriteBool(EdStr(edstr::kValProtectDictionary), s.ProtectDictionary);
    reg.WriteBool(EdStr(edstr::kValCompressEntries), s.CompressEntries);
    reg.WriteString(EdStr(edstr::kValQdsDefaultDir), s.SourceDir);
  }
}

void SaveSettings() { SaveSettings(Settings()); }

QRect PlaceWindow(const TWindowRect& stored, const QRect& designed, const QList<QRect>& screens,
                  const QSize& minimum) {
  // `span` is the bounding rectangle of all screens, used only for the 16-times size limit below.
  QRect span;
  for (const QRect& screen : screens) span |= screen;
  // Designed rectangle in the stored form (right and bottom one past the end).
  const int64_t left = stored.Left != 0 ? stored.Left : designed.left();
  const int64_t top = stored.Top != 0 ? stored.Top : designed.top();
  // QRect::right() is left + width - 1, so adding 1 gives the one-past form: designed (100, 80,
  // 360, 420) has right() 459, stored 460, width 360. The 64-bit sums keep huge stored values from
  // overflowing.
  const int64_t right = stored.Right != 0 ? stored.Right : int64_t{designed.right()} + 1;
  const int64_t bottom = stored.Bottom != 0 ? stored.Bottom : int64_t{designed.bottom()} + 1;
  const int64_t width = right - left;
  const int64_t height = bottom - top;
  // Every coordinate fits in 32 bits: so do the right and bottom edges.
  QRect placed = designed;
  // Example: with a span of 1920 by 1080, a stored width above 30720 or a height above 17280 falls
  // back to `designed`.
  if (width > 0 && height > 0 && width <= int64_t{16} * span.width() &&
      height <= int64_t{16} * span.height()) {
    placed = QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(width),
                   static_cast<int>(height));
  }

  // The comparison is strict, so on equal overlap the earlier screen wins, and with no overlap at
  // all the first (primary) screen is kept.
  QRect screen = screens.front();
  int64_t most = 0;
  for (const QRect& candidate : screens) {
    const QRect common = placed.intersected(candidate);
    const int64_t area = common.isEmpty() ? 0 : int64_t{common.width()} * common.height();
    if (area > most) {
      most = area;
      screen = candidate;
    }
  }
  // The size is first clipped to the chosen screen and then raised to `minimum`, so the minimum
  // wins when it is larger than the screen.
  const int w = std::max(minimum.width(), std::min(placed.width(), screen.width()));
  const int h = std::max(minimum.height(), std::min(placed.height(), screen.height()));
  // Into the screen: the far edge first, so that a window larger than the
  // screen keeps its top left corner on it.
  auto into = [](int64_t position, int size, int start, int extent) {
    // Example: start 0, extent 1920, size 800, position 1500 gives min(1500, 1120) = 1120. When
    // size exceeds extent the bound falls below `start`, and the max then pins the window to
    // `start`.
    position = std::min(position, int64_t{start} + extent - size);
    return static_cast<int>(std::max(position, int64_t{start}));
  };
  return QRect(into(placed.left(), w, screen.left(), screen.width()),
               into(placed.top(), h, screen.top(), screen.height()), w, h);
}

QRect PlaceWindow(const TWindowRect& stored, const QRect& designed, const QWidget& window) {
  QList<QRect> screens;
  // The primary screen is put first, as the list form of PlaceWindow requires; with no primary
  // screen the list stays empty and falls back to `designed`.
  if (const QScreen* primary = QGuiApplication::primaryScreen()) {
    screens << primary->availableGeometry();
    for (const QScreen* screen : QGuiApplication::screens())
      if (screen != primary) screens << screen->availableGeometry();
  }
  if (screens.isEmpty()) screens << designed;
  return PlaceWindow(stored, designed, screens,
                     window.minimumSize().expandedTo(window.minimumSizeHint()));
}

QRect PlaceWindow(const TWindowRect& stored, const QRect& designed, const QRect& desktop) {
  // QSize() is (-1, -1), so the std::max calls never raise the width or height.
  return PlaceWindow(stored, designed, QList<QRect>{desktop}, QSize());
}

TWindowRect StoredRect(const QRect& normal) {
  return {normal.left(), normal.top(), normal.right() + 1, normal.bottom() + 1};
}

void StoreWindowRect(const QWidget& window, TWindowRect& into) {
  // Maximised, minimised and full-screen windows report their restored rectangle through
  // normalGeometry(); an invalid rectangle stores nothing.
  if (!window.isVisible()) return;
  const bool normal = !window.isMaximized() && !window.isMinimized() && !window.isFullScreen();
  const QRect rect = normal ? window.geometry() : window.normalGeometry();
  if (!rect.isValid()) return;
  into = StoredRect(rect);
  // Saves every setting, not only this rectangle, on each move or resize.
  SaveSettings();
}
