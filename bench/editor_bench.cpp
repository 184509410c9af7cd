// The editor's main window through the real service, on the offscreen
// platform: one keystroke in the title list's edit, until the entry it names
// is shown (the window's EntryShown) and the title list, its dropped-down
// list and the entry view are repainted.
//  - over three dictionaries of 200,000 entries open in the window's base
//    set (600,000 merged titles, all of them in the service);
//  - against the same keystroke on the same window over a 10-entry
//    dictionary, and against a bare QLineEdit (no service at all);
//  - the editor's heap with the 10-entry dictionary open and with the three
//    large ones open: the titles stay in the service, so it must not grow
//    with their number.
// Each keystroke is timed on its own; median and 99th percentile go out as
// counters in milliseconds ("median_ms", "p99_ms"; "shown_..." for the part
// until the entry is shown, before the repaint), with the ratios of the
// medians to the baselines ("x_small", "x_bare"), and the CPU time that the
// editor's process spends per keystroke ("cpu_per_key_ms"). A keystroke ends
// when every widget has painted what it asked to repaint: the posted events
// are sent, as the event loop would send them when idle.
//
// The title list alone, over the same three dictionaries (no window around
// it, no entry view), against what a keystroke there cannot do without: the
// bare QLineEdit's work and the link calls that bring its 10 rows (a seek and
// one ReadEntries of 10, through the client API without widgets), measured
// in the same run. "x_edit_link" is its CPU per keystroke over the sum of
// those two; "x_edit_link_median" the same of the median keystrokes
// ("cpu_median_ms").
//
// A pasted line of 480 KB in the source view: the paste, a keystroke inside
// the line, the preview of the entry it makes and of a source error in it,
// in the editor's views, against the same paste and keystrokes in a bare
// QTextEdit ("x_bare").
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/BaseList.h"
#include "controls/QuietControls.h"
#include "controls/WordComboBox.h"
#include "dictionary/tests/DicFixture.h"
#include "editor/EditorStrings.h"
#include "editor/EntryViews.h"
#include "editor/MainForm.h"
#include "editor/Settings.h"
#include "editor/VersionInfo.h"
#include "platform/QtLinkHook.h"
#include "tests/support/RuntimeFolder.h"

namespace {

constexpr size_t kEntries = 200000;
constexpr size_t kSmallEntries = 10;
// An upper bound for a broken run, never a pace.
constexpr int kGuardMs = 10000;

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The CPU time this process has used, in milliseconds: the editor's own cost
// of a keystroke, whatever the service spends on it.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

double HeapMiB() { return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0); }

// Sends the posted events, the repaints the widgets asked for among them.
void PaintPending() { QCoreApplication::sendPostedEvents(); }

// Lets pending events (posted events, layout, the link) run for a moment.
void Settle(int ms = 200) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Types one character as a key press and release. Letters outside ASCII
// (the titles have accented ones) go with their text and no key code, as an
// input method would send them.
void TypeLetter(QWidget* widget, const QString& letter) {
  const QChar c = letter.at(0);
  if (c.unicode() < 0x80 && c.isLetterOrNumber())
    QTest::keyClick(widget, static_cast<char>(c.unicode()));
  else
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, letter, Qt::NoModifier);
}

// Per-keystroke times of one benchmark, and their percentiles.
struct Samples {
  std::vector<double> ms;
  int timeouts = 0;
  double cpu_ms = 0;        // summed over the keystrokes
  std::vector<double> cpu;  // per keystroke

  double CpuPerKey() const { return ms.empty() ? 0 : cpu_ms / static_cast<double>(ms.size()); }
  void AddCpu(double spent) {
    cpu_ms += spent;
    cpu.push_back(spent);
  }
  // The median keystroke's CPU time: on a machine shared with other work it
  // moves less than the mean, which takes every preempted keystroke in full.
  double CpuMedian() {
    if (cpu.empty()) return 0;
    std::nth_element(cpu.begin(), cpu.begin() + static_cast<ptrdiff_t>(cpu.size() / 2), cpu.end());
    return cpu[cpu.size() / 2];
  }

  double Percentile(double p) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    const auto at = static_cast<size_t>(p * static_cast<double>(ms.size() - 1) + 0.5);
    return ms[std::min(at, ms.size() - 1)];
  }
};

// What the user types: whole titles of the large dictionaries, one letter
// at a time, the edit cleared between them. The last letter of each names an
// entry there (its body is fetched and rendered); the others name none.
class TTyping {
 public:
  explicit TTyping(std::vector<QString> words) : words_(std::move(words)) {}
  // True when the next letter starts a word (the edit should be cleared).
  bool AtWordStart() const { return letter_ == 0; }
  QString Next() {
    const QString& word = words_[word_];
    const QString c = word.mid(letter_, 1);
    if (++letter_ >= word.size()) {
      letter_ = 0;
      word_ = (word_ + 1) % words_.size();
    }
    return c;
  }

 private:
  std::vector<QString> words_;
  size_t word_ = 0;
  qsizetype letter_ = 0;
};

// Clears the edit (select all, Backspace) when the next letter starts a
// word; true when it did.
bool ClearAtWordStart(const TTyping& typing, QLineEdit* edit) {
  if (!typing.AtWordStart() || edit->text().isEmpty()) return false;
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Backspace);
  return true;
}

struct World {
  dicfixture::TTempDir data;
  std::vector<QString> words;
  std::unique_ptr<TFRM_Main> main;
  std::vector<TVocabBase*> extra_bases;
  bool big = false;
  double heap_before_window = 0;
  double heap_small = 0;        // the 10-entry dictionary just open
  double heap_small_typed = 0;  // the same after the typing over it
  double heap_big = 0;          // the three large ones just open
  int64_t big_keystrokes = 0;
  double small_median = 0, small_p99 = 0;
  double small_down_median = 0, small_down_p99 = 0;
  double bare_median = 0;
  double bare_cpu = 0;  // CPU per keystroke of the bare QLineEdit
  double link_cpu = 0;  // CPU per keystroke of the title list's link calls
  double bare_cpu_median = 0, link_cpu_median = 0;

  World() {
    std::filesystem::create_directories(data.Dir() + "/Dic");
    dicfixture::WriteDictionary(data.Dir() + "/Dic/a10.dic",
                                dicfixture::GeneratedEntries(kSmallEntries, 3));
    for (int d = 0; d < 3; ++d) {
      const auto entries = dicfixture::GeneratedEntries(kEntries, 11 + d);
      dicfixture::WriteDictionary(data.Dir() + "/Dic/b" + std::to_string(d) + ".dic", entries);
      for (size_t i = 1234 * (d + 1); i < entries.size(); i += 20011)
        words.push_back(QString::fromStdU16String(entries[i].Title));
    }
    ::setenv("DICORUM_DATA", data.Dir().c_str(), 1);

    heap_before_window = HeapMiB();
    main = std::make_unique<TFRM_Main>(QCoreApplication::applicationFilePath().toStdString());
    if (!main->Session().Client() || main->Session().BaseSet() == nullptr) {
      std::fprintf(stderr, "editor_bench: no connection to the service\n");
      std::exit(1);
    }
    main->resize(800, 600);
    main->show();
    main->activateWindow();
    Choose(u"a10.dic");
    Settle();
    heap_small = HeapMiB();
  }

  ~World() {
    if (main && main->Session().BaseSet() != nullptr)
      for (TVocabBase* base : extra_bases) main->Session().BaseSet()->CloseBase(base);
    main.reset();
  }

  // Chooses `name` in the window's list of dictionaries (the window opens it
  // as its current dictionary) and waits until its entry is shown.
  void Choose(const std::u16string& name) {
    const int index = main->Controls().cbBaseList->findText(QString::fromStdU16String(name));
    if (index < 0) {
      std::fprintf(stderr, "editor_bench: %s is not in the list\n",
                   QString::fromStdU16String(name).toLocal8Bit().constData());
      std::exit(1);
    }
    if (main->CurrentBase() != nullptr &&
        QString::fromStdString(main->CurrentBase()->GetFileName())
                .compare(QString::fromStdU16String(name), Qt::CaseInsensitive) == 0)
      return;
    QSignalSpy shown(main.get(), &TFRM_Main::EntryShown);
    // As a choice of the user: the window reacts to activation only.
    main->Controls().cbBaseList->setCurrentIndex(index);
    emit main->Controls().cbBaseList->activated(index);
    if (shown.count() == 0) shown.wait(kGuardMs);
    if (main->CurrentBase() == nullptr ||
        main->CurrentBase()->GetFileName() != QString::fromStdU16String(name).toStdString()) {
      std::fprintf(stderr, "editor_bench: the window did not open %s\n",
                   QString::fromStdU16String(name).toLocal8Bit().constData());
      std::exit(1);
    }
  }

  // The three large dictionaries instead of the small one: the first as the
  // window's current dictionary, the other two opened in its base set.
  void MakeBig() {
    if (big) return;
    Choose(u"b0.dic");
    for (const char16_t* name : {u"b1.dic", u"b2.dic"})
      extra_bases.push_back(main->Session().BaseSet()->OpenBase(name));
    Settle();
    heap_big = HeapMiB();
    big = true;
  }
};

std::unique_ptr<World> g_world;

World& TheWorld() {
  if (!g_world) g_world = std::make_unique<World>();
  return *g_world;
}

// One keystroke in the window, timed until the entry is shown and the title
// list and entry view are repainted.
void TypeInWindow(benchmark::State& state, bool dropped, Samples& samples) {
  World& w = TheWorld();
  TFRM_Main& main = *w.main;
  TTitleList* titles = main.Controls().cbWordList;
  TComboEdit* edit = titles->Edit;
  TTyping typing(w.words);
  QSignalSpy shown(&main, &TFRM_Main::EntryShown);
  auto waitShown = [&] {
    const bool ok = shown.count() > 0 || shown.wait(kGuardMs);
    shown.clear();
    return ok;
  };

  edit->setFocus();
  if (!edit->text().isEmpty()) {
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    waitShown();
  }
  if (dropped) titles->DropDown();
  Settle(50);
  shown.clear();
  int reopened = 0;
  int found = 0;
  // The part until the entry is shown (the rest is the forced repaint).
  Samples to_shown;

  for (auto _ : state) {
    if (ClearAtWordStart(typing, edit)) waitShown();
    if (dropped && !titles->Down()) {
      titles->DropDown();
      ++reopened;
    }
    const QString letter = typing.Next();
    const double cpu_start = CpuMs();
    const auto start = std::chrono::steady_clock::now();
    TypeLetter(edit, letter);
    if (!waitShown()) ++samples.timeouts;
    const auto shown_at = std::chrono::steady_clock::now();
    PaintPending();
    const double s = Seconds(std::chrono::steady_clock::now() - start);
    samples.AddCpu(CpuMs() - cpu_start);
    state.SetIterationTime(s);
    samples.ms.push_back(s * 1000.0);
    to_shown.ms.push_back(Seconds(shown_at - start) * 1000.0);
    if (main.Controls().bDeleteWord->isEnabled()) ++found;
  }
  if (dropped) titles->CloseUp();

  state.counters["median_ms"] = samples.Percentile(0.5);
  state.counters["p99_ms"] = samples.Percentile(0.99);
  state.counters["max_ms"] = samples.Percentile(1.0);
  state.counters["shown_median_ms"] = to_shown.Percentile(0.5);
  state.counters["shown_p99_ms"] = to_shown.Percentile(0.99);
  state.counters["timeouts"] = samples.timeouts;
  state.counters["cpu_per_key_ms"] = samples.CpuPerKey();
  state.counters["cpu_median_ms"] = samples.CpuMedian();
  state.counters["found"] = found;
  if (dropped) state.counters["reopened"] = reopened;
  state.SetLabel(
      (main.CurrentBase() != nullptr ? main.CurrentBase()->GetFileName() : std::string()) +
      (dropped ? ", list down" : ", list closed"));
}

// Baseline without the service: the same letters typed into a plain
// QLineEdit, which is then repainted.
void BM_BareLineEdit(benchmark::State& state) {
  World& w = TheWorld();
  QWidget window;
  auto* edit = new QLineEdit(&window);
  edit->resize(300, edit->sizeHint().height());
  window.resize(320, 60);
  window.show();
  edit->setFocus();
  Settle(50);
  TTyping typing(w.words);
  Samples samples;
  for (auto _ : state) {
    if (typing.AtWordStart()) edit->clear();
    const QString letter = typing.Next();
    const double cpu_start = CpuMs();
    const auto start = std::chrono::steady_clock::now();
    TypeLetter(edit, letter);
    PaintPending();
    const double s = Seconds(std::chrono::steady_clock::now() - start);
    samples.AddCpu(CpuMs() - cpu_start);
    state.SetIterationTime(s);
    samples.ms.push_back(s * 1000.0);
  }
  w.bare_median = samples.Percentile(0.5);
  w.bare_cpu = samples.CpuPerKey();
  w.bare_cpu_median = samples.CpuMedian();
  state.counters["median_ms"] = w.bare_median;
  state.counters["p99_ms"] = samples.Percentile(0.99);
  state.counters["cpu_per_key_ms"] = samples.CpuPerKey();
  state.counters["cpu_median_ms"] = samples.CpuMedian();
}
BENCHMARK(BM_BareLineEdit)->UseManualTime()->Unit(benchmark::kMillisecond);

// Baseline with the service: the window over one 10-entry dictionary.
void BM_KeystrokeSmall(benchmark::State& state) {
  World& w = TheWorld();
  if (w.big) {
    state.SkipWithError("run before the large dictionaries are open");
    return;
  }
  const bool dropped = state.range(0) != 0;
  Samples samples;
  TypeInWindow(state, dropped, samples);
  (dropped ? w.small_down_median : w.small_median) = samples.Percentile(0.5);
  (dropped ? w.small_down_p99 : w.small_p99) = samples.Percentile(0.99);
  w.heap_small_typed = HeapMiB();
  if (w.bare_median > 0) state.counters["x_bare"] = samples.Percentile(0.5) / w.bare_median;
}
BENCHMARK(BM_KeystrokeSmall)
    ->ArgName("dropped")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The window over three 200,000-entry dictionaries.
void BM_Keystroke3x200k(benchmark::State& state) {
  World& w = TheWorld();
  w.MakeBig();
  const bool dropped = state.range(0) != 0;
  Samples samples;
  TypeInWindow(state, dropped, samples);
  w.big_keystrokes += static_cast<int64_t>(samples.ms.size());
  const double median = samples.Percentile(0.5);
  const double base = dropped ? w.small_down_median : w.small_median;
  if (base > 0) state.counters["x_small"] = median / base;
  if (w.bare_median > 0) state.counters["x_bare"] = median / w.bare_median;
}
BENCHMARK(BM_Keystroke3x200k)
    ->ArgName("dropped")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The link calls a keystroke in the title list needs, without widgets: the
// typed text sought, then the 10 rows read in one batch from there: upwards
// when the title sought lies after the one before (the list's frame then
// ends on it), downwards otherwise (the frame starts on it).
void BM_TitleLinkCalls3x200k(benchmark::State& state) {
  World& w = TheWorld();
  w.MakeBig();
  TVocabBaseSet* set = w.main->Session().BaseSet();
  TVocabCursor* cursor = set->NewCursor();
  TTyping typing(w.words);
  QString typed;
  Samples samples;
  size_t rows = 0;
  int32_t sought = -1;  // the position of the title sought last
  for (auto _ : state) {
    if (typing.AtWordStart()) {
      typed.clear();
      cursor->Seek(std::u16string(), true);
      sought = cursor->Position;
    }
    typed += typing.Next();
    const std::u16string text = typed.toStdU16String();
    const double cpu_start = CpuMs();
    const auto start = std::chrono::steady_clock::now();
    cursor->Seek(text, true);
    const bool after = cursor->Position > sought;
    sought = cursor->Position;
    rows += (after ? cursor->ReadBackward(TWordList::kMaxFrame, false)
                   : cursor->ReadEntries(TWordList::kMaxFrame, false))
                .Entries.size();
    const double s = Seconds(std::chrono::steady_clock::now() - start);
    samples.AddCpu(CpuMs() - cpu_start);
    state.SetIterationTime(s);
    samples.ms.push_back(s * 1000.0);
  }
  set->FreeCursor(cursor);
  w.link_cpu = samples.CpuPerKey();
  w.link_cpu_median = samples.CpuMedian();
  state.counters["median_ms"] = samples.Percentile(0.5);
  state.counters["p99_ms"] = samples.Percentile(0.99);
  state.counters["cpu_per_key_ms"] = w.link_cpu;
  state.counters["cpu_median_ms"] = samples.CpuMedian();
  state.counters["rows_per_key"] =
      samples.ms.empty() ? 0 : static_cast<double>(rows) / static_cast<double>(samples.ms.size());
}
BENCHMARK(BM_TitleLinkCalls3x200k)->UseManualTime()->Unit(benchmark::kMillisecond);

// The title list alone, attached to the window's set of three dictionaries:
// a keystroke until the list has sought, refilled its rows and repainted.
void BM_TitleList3x200k(benchmark::State& state) {
  World& w = TheWorld();
  w.MakeBig();
  const bool dropped = state.range(0) != 0;
  QWidget window;
  window.resize(520, 40);
  auto* titles = new TTitleList(&window);
  titles->setGeometry(4, 4, 512, titles->minimumHeight());
  int errors = 0;
  titles->SetErrorHandler([&errors](std::exception_ptr) { ++errors; });
  titles->Attach(w.main->Session().BaseSet());
  window.show();
  TComboEdit* edit = titles->Edit;
  edit->setFocus();
  Settle(50);
  TTyping typing(w.words);
  Samples samples;
  int reopened = 0;
  for (auto _ : state) {
    if (ClearAtWordStart(typing, edit)) PaintPending();
    if (dropped && !titles->Down()) {
      titles->DropDown();
      ++reopened;
      Settle(50);  // the list's window is shown (exposed) by the event loop
    }
    const QString letter = typing.Next();
    const double cpu_start = CpuMs();
    const auto start = std::chrono::steady_clock::now();
    TypeLetter(edit, letter);
    PaintPending();
    const double s = Seconds(std::chrono::steady_clock::now() - start);
    samples.AddCpu(CpuMs() - cpu_start);
    state.SetIterationTime(s);
    samples.ms.push_back(s * 1000.0);
  }
  titles->CloseUp();
  titles->Detach();
  state.counters["median_ms"] = samples.Percentile(0.5);
  state.counters["p99_ms"] = samples.Percentile(0.99);
  state.counters["cpu_per_key_ms"] = samples.CpuPerKey();
  state.counters["cpu_median_ms"] = samples.CpuMedian();
  state.counters["errors"] = errors;
  if (dropped) state.counters["reopened"] = reopened;
  if (w.bare_cpu > 0 && w.link_cpu > 0)
    state.counters["x_edit_link"] = samples.CpuPerKey() / (w.bare_cpu + w.link_cpu);
  if (w.bare_cpu_median > 0 && w.link_cpu_median > 0)
    state.counters["x_edit_link_median"] =
        samples.CpuMedian() / (w.bare_cpu_median + w.link_cpu_median);
  state.SetLabel(dropped ? "list down" : "list closed");
}
BENCHMARK(BM_TitleList3x200k)
    ->ArgName("dropped")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A 480 KB line pasted into the source view, typed in and previewed;
// range(0): 0 a bare QTextEdit, 1 the editor's two views.
void BM_LongLine(benchmark::State& state) {
  static double bare_key_ms = 0;
  const bool views = state.range(0) != 0;
  QWidget window;
  window.resize(640, 480);
  TQuietRichEdit entry(&window), source(&window);
  entry.setGeometry(0, 0, 640, 200);
  source.setGeometry(0, 220, 640, 260);
  QLabel title_font, body_font;
  std::unique_ptr<TEntryViews> shown;
  if (views) shown = std::make_unique<TEntryViews>(&entry, &source, &title_font, &body_font);
  window.show();
  Settle(50);
  QString line;
  while (line.size() < 480000) line += QStringLiteral("word <d>1</d> and <g>n</g> more ");
  Samples paste, keys, preview, fault;
  for (auto _ : state) {
    source.clear();
    PaintPending();
    auto start = std::chrono::steady_clock::now();
    source.textCursor().insertText(line);
    if (shown) shown->SourceChanged();
    PaintPending();
    paste.ms.push_back(Seconds(std::chrono::steady_clock::now() - start) * 1000.0);
    QTextCursor middle = source.textCursor();
    middle.setPosition(static_cast<int>(line.size() / 2));
    source.setTextCursor(middle);
    for (int i = 0; i < 5; ++i) {
      start = std::chrono::steady_clock::now();
      TypeLetter(&source, QStringLiteral("x"));
      if (shown) shown->SourceChanged();
      PaintPending();
      keys.ms.push_back(Seconds(std::chrono::steady_clock::now() - start) * 1000.0);
    }
    if (shown) {
      start = std::chrono::steady_clock::now();
      shown->Preview(u"long", 1033, 1033);
      PaintPending();
      preview.ms.push_back(Seconds(std::chrono::steady_clock::now() - start) * 1000.0);
      // A tag closed that was never opened, in the middle of the line.
      source.textCursor().insertText(QStringLiteral("</d>"));
      start = std::chrono::steady_clock::now();
      shown->Preview(u"long", 1033, 1033);
      PaintPending();
      fault.ms.push_back(Seconds(std::chrono::steady_clock::now() - start) * 1000.0);
    }
  }
  state.counters["paste_ms"] = paste.Percentile(0.5);
  state.counters["key_median_ms"] = keys.Percentile(0.5);
  state.counters["key_max_ms"] = keys.Percentile(1.0);
  if (shown) {
    state.counters["preview_ms"] = preview.Percentile(0.5);
    state.counters["error_ms"] = fault.Percentile(0.5);
    if (bare_key_ms > 0) state.counters["x_bare"] = keys.Percentile(0.5) / bare_key_ms;
  } else {
    bare_key_ms = keys.Percentile(0.5);
  }
  state.SetLabel(views ? "the editor's views" : "bare QTextEdit");
}
BENCHMARK(BM_LongLine)
    ->ArgName("views")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The editor's heap: before the window; with the 10-entry dictionary just
// open and after the typing over it; with the three large ones just open;
// and now, after the typing over them. "open_delta_KiB" is what opening the
// large ones added; "typing_B_per_key" what each keystroke over them left.
void BM_EditorHeap(benchmark::State& state) {
  World& w = TheWorld();
  if (w.heap_small_typed == 0) w.heap_small_typed = w.heap_small;
  w.MakeBig();
  double now = 0;
  for (auto _ : state) now = HeapMiB();
  state.counters["heap_no_window_MiB"] = w.heap_before_window;
  state.counters["heap_10_MiB"] = w.heap_small;
  state.counters["heap_10_typed_MiB"] = w.heap_small_typed;
  state.counters["heap_3x200k_MiB"] = w.heap_big;
  state.counters["heap_now_MiB"] = now;
  state.counters["open_delta_KiB"] = (w.heap_big - w.heap_small_typed) * 1024.0;
  if (w.big_keystrokes > 0)
    state.counters["typing_B_per_key"] =
        (now - w.heap_big) * 1024.0 * 1024.0 / static_cast<double>(w.big_keystrokes);
}
BENCHMARK(BM_EditorHeap)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Before the window layer and Qt are touched: a private runtime folder (so
  // that the window finds only its own service) and a private settings one.
  test_support::TRuntimeFolder runtime("editor-bench");
  dicfixture::TTempDir config;
  ::setenv("XDG_CONFIG_HOME", config.Dir().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  {
    QApplication app(argc, argv);
    QApplication::setApplicationName(EdStr(edstr::kProductName));
    QApplication::setOrganizationName(EdStr(edstr::kOrganisation));
    ReadVersionInfo();
    LoadSettings();
    // The link's messages run while Qt is idle, as in the editor program
    // (errors go to the platform's message handler: standard error here).
    TQtLinkHook hook;
    benchmark::RunSpecifiedBenchmarks();
    g_world.reset();
  }
  benchmark::Shutdown();
  return 0;
}
