// Loading and saving the editor's settings: see Settings.h.
#include "editor/Settings.h"

#include <QCoreApplication>
#include <QWidget>
#include <bit>
#include <cmath>
#include <cstring>

#include "editor/EditorStrings.h"
#include "editor/cRegistry.h"

namespace {

static_assert(sizeof(float) == 4 && std::endian::native == std::endian::little,
              "splitter ratios are stored as little-endian IEEE singles");

void readRect(const TRegistry& reg, TWindowRect& r) {
  r.Left = reg.ReadInteger(EdStr(edstr::kValLeft), 0);
  r.Top = reg.ReadInteger(EdStr(edstr::kValTop), 0);
  r.Right = reg.ReadInteger(EdStr(edstr::kValRight), 0);
  r.Bottom = reg.ReadInteger(EdStr(edstr::kValBottom), 0);
}

void readRatio(const TRegistry& reg, float& ratio) {
  float stored = 0;
  if (reg.ReadBinary(EdStr(edstr::kValSplitter), &stored, sizeof stored) && std::isfinite(stored) &&
      stored >= 0 && stored <= 1) {
    ratio = stored;
  }
}

void writeWindow(TRegistry& reg, const TWindowRect& r, float ratio) {
  reg.WriteInteger(EdStr(edstr::kValLeft), r.Left);
  reg.WriteInteger(EdStr(edstr::kValTop), r.Top);
  reg.WriteInteger(EdStr(edstr::kValRight), r.Right);
  reg.WriteInteger(EdStr(edstr::kValBottom), r.Bottom);
  reg.WriteBinary(EdStr(edstr::kValSplitter), &ratio, sizeof ratio);
}

}  // namespace

TSettings& Settings() {
  static TSettings settings;
  return settings;
}

QString ProgramFolder() { return QCoreApplication::applicationDirPath() + u'/'; }

void LoadSettings(TSettings& s) {
  TRegistry reg;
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

QRect PlaceWindow(const TWindowRect& stored, const QRect& designed, const QRect& desktop) {
  // Designed rectangle in the stored form (right and bottom one past the end).
  const int64_t left = stored.Left != 0 ? stored.Left : designed.left();
  const int64_t top = stored.Top != 0 ? stored.Top : designed.top();
  const int64_t right = stored.Right != 0 ? stored.Right : int64_t{designed.right()} + 1;
  const int64_t bottom = stored.Bottom != 0 ? stored.Bottom : int64_t{designed.bottom()} + 1;
  const int64_t width = right - left;
  const int64_t height = bottom - top;
  if (width <= 0 || height <= 0 || width > int64_t{16} * desktop.width() ||
      height > int64_t{16} * desktop.height()) {
    return designed;
  }
  const QRect placed(static_cast<int>(left), static_cast<int>(top), static_cast<int>(width),
                     static_cast<int>(height));
  return placed.intersects(desktop) ? placed : designed;
}

TWindowRect StoredRect(const QRect& normal) {
  return {normal.left(), normal.top(), normal.right() + 1, normal.bottom() + 1};
}

void StoreWindowRect(const QWidget& window, TWindowRect& into) {
  if (!window.isVisible()) return;
  const bool normal = !window.isMaximized() && !window.isMinimized() && !window.isFullScreen();
  const QRect rect = normal ? window.geometry() : window.normalGeometry();
  if (!rect.isValid()) return;
  into = StoredRect(rect);
  SaveSettings();
}
