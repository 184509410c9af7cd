// The values the editor keeps between runs (window places, splitter ratios,
// three options, the folder of source files) and their loading and saving
// through TRegistry. One set per process (Settings()); the functions also
// take a set of their own so that a caller or test can work on a copy.
#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;
#include <cstdint>

// A window's normal (restored) rectangle as stored: right and bottom are
// one past the last pixel. A coordinate of 0 means "the designed value".
struct TWindowRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  friend bool operator==(const TWindowRect&, const TWindowRect&) = default;
};

struct TSettings {
  TWindowRect MainRect;
  float MainSplitter = 0.5F;  // upper view's share of the height of both views
  TWindowRect UpdatesRect;
  float UpdatesSplitter = 0.5F;
  bool FullTags = true;
  bool ProtectDictionary = false;
  bool CompressEntries = false;
  QString SourceDir;  // with its trailing '/'; ProgramFolder() at start
};

// The process's settings.
TSettings& Settings();

// The folder of the running program, with its trailing '/'.
// REQUIRES: a QCoreApplication exists.
QString ProgramFolder();

// Reads what is stored over `s`; a value that is missing or unreadable keeps
// what `s` holds. A splitter ratio that is not a number from 0 to 1 is
// unreadable too.
void LoadSettings(TSettings& s);
void LoadSettings();
// Writes every value of `s`.
void SaveSettings(const TSettings& s);
void SaveSettings();

// The rectangle a window opens at. Each stored coordinate that is 0 is
// replaced by the designed one; a result that is empty, inverted or larger
// than 16 times the span of the screens gives `designed`. The rectangle is
// then kept on one screen, the one whose available area holds most of it,
// else the primary one (a monitor that is gone, a place off every screen):
// no larger than that area, no smaller than `minimum`, and moved into it
// (to its top left corner when `minimum` does not fit).
// REQUIRES: `screens` holds the available areas of the screens, the primary
// one first, and is not empty.
QRect PlaceWindow(const TWindowRect& stored, const QRect& designed, const QList<QRect>& screens,
                  const QSize& minimum);
// The same over the application's screens as they are now and the minimum
// size of `window` (its own, or its layout's when larger).
QRect PlaceWindow(const TWindowRect& stored, const QRect& designed, const QWidget& window);
// The same with `desktop` as the only screen and no minimum size.
QRect PlaceWindow(const TWindowRect& stored, const QRect& designed, const QRect& desktop);
// The stored form of a window's normal rectangle.
TWindowRect StoredRect(const QRect& normal);
// After a window moved or was sized: `into` := the window's normal (not
// minimised or maximised) rectangle, and every setting is saved. Nothing
// while the window is hidden.
void StoreWindowRect(const QWidget& window, TWindowRect& into);
