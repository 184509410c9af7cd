// Kills the service at random moments of rebuilds: the dictionary is always
// there afterwards and reads whole, with the old content or the new.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "dictionary/DicTable.h"
#include "dictionary/LocaleUtils.h"
#include "tests/service/ServiceFixture.h"

namespace svctest {
namespace {

constexpr int kEntries = 20000;
constexpr int kPuts = 300;

std::u16string TitleOf(int i) { return u"w" + Utf8ToWide(std::to_string(100000 + i)); }

// The whole dictionary read back: its entry count, every title and body.
int ReadWhole(const std::string& path) {
  TDicTable table;
  table.FileName = path;
  table.Open();
  if (table.Count() > 0) {
    table.First();
    std::u16string last;
    for (int i = 0; i < table.Count(); ++i, table.Next()) {
      const std::u16string title = table.Title();
      EXPECT_LT(CompareTitles(last, title), 0);
      last = title;
      table.Body();
    }
  }
  return table.Count();
}

TEST_F(ServiceTest, KillingTheServiceDuringRebuildsNeverLosesTheDictionary) {
  std::vector<TEntrySpec> entries;
  for (int i = 0; i < kEntries; ++i) entries.push_back({TitleOf(2 * i), u"old body"});
  WriteDic(Dic("k.dic"), entries);
  check_exit_ = false;
  std::mt19937 random(12345);
  std::chrono::microseconds rebuild{0};
  int expected_old = kEntries;
  int killed_inside = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    Start();
    {
      TSession s = Open({u"k.dic"}, false);
      TProxy& base = *s.Bases[0];
      base.Args();
      base.Call(LinkMsg::BeginUpdate);
      for (int i = 0; i < kPuts; ++i)
        TClient::Put(base, TitleOf(2 * (round * kPuts + i) + 1), u"new body");
      std::thread killer;
      if (round > 0) {
        // Anywhere from before the rebuild starts to just after it ends.
        std::uniform_int_distribution<int64_t> when(0, rebuild.count() * 5 / 4);
        const auto delay = std::chrono::microseconds(when(random));
        const pid_t pid = service_->Pid();
        killer = std::thread([delay, pid] {
          std::this_thread::sleep_for(delay);
          ::kill(pid, SIGKILL);
        });
      }
      const auto started = std::chrono::steady_clock::now();
      try {
        base.Args();
        base.Call(LinkMsg::EndUpdate);
      } catch (const std::exception&) {
        // The service died under the call.
      }
      if (round == 0)
        rebuild = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - started);
      if (killer.joinable()) killer.join();
    }
    service_->Kill();
    // A leftover ".tmp" is the mark of a kill inside the rebuild.
    if (std::filesystem::exists(Dic("k.tmp"))) ++killed_inside;
    const int count = ReadWhole(Dic("k.dic"));
    EXPECT_TRUE(count == expected_old || count == expected_old + kPuts) << count;
    expected_old = count;
  }
  RecordProperty("killed_inside_rebuild", killed_inside);
}

}  // namespace
}  // namespace svctest
