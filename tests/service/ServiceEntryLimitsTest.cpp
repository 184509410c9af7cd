// Entries the rebuild could not compile are refused by the put that brings
// them, with the limit and the title in the message, so that the bracket's
// other entries still reach the dictionary.
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "dictionary/DicCompiler.h"
#include "dictionary/DicTable.h"
#include "tests/service/ServiceFixture.h"

namespace svctest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

void Bracket(TProxy& base, UINT number) {
  base.Args();
  base.Call(number);
}

// `first` followed by copies of `fill` up to `length` characters.
std::u16string TitleOf(char16_t first, char16_t fill, size_t length) {
  return first + std::u16string(length - 1, fill);
}

TEST_F(ServiceTest, TitlesTheCompilerCouldNotPlaceAreRefusedAtThePut) {
  struct Case {
    const char* name;
    int32_t title_locale;
    char16_t fill;
    size_t bytes_per_fill;
  } cases[] = {
      {"single-byte code page", 1033, u'x', 1},
      {"double-byte code page", 1041, u'\u65E5', 2},  // a kanji
  };
  Start();
  TSession s = Open({}, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string file = Utf8ToWide(std::string(c.name) + ".dic");
    TClient::CreateBase(*s.Set, file, c.title_locale);
    auto base = TClient::OpenBase(*s.Set, file);
    const size_t longest = 1 + (kDicMaxTitleBytes - 1) / c.bytes_per_fill;  // in characters
    const std::u16string at_limit = TitleOf(u'm', c.fill, longest);
    Bracket(*base, LinkMsg::BeginUpdate);
    TClient::Put(*base, u"a", u"kept");
    TClient::Put(*base, at_limit, u"kept too");
    // One character over, titles of more than half a page (a handful of
    // which need more than ten index layers), the most a page holds.
    for (size_t bytes :
         {size_t{kDicMaxTitleBytes} + 1, size_t{5000}, size_t{8177}, size_t{kDicPageSize} - 12}) {
      const size_t length = 1 + (bytes - 1 + c.bytes_per_fill - 1) / c.bytes_per_fill;
      const std::u16string title = TitleOf(u'n', c.fill, length);
      const size_t title_bytes = 1 + (length - 1) * c.bytes_per_fill;
      ExpectCode([&] { TClient::Put(*base, title, u"refused"); }, 1,
                 "Title \"" + WideToUtf8(title.substr(0, 60)) + "...\" takes " +
                     std::to_string(title_bytes) +
                     " bytes in the dictionary's code page; a title may take at most " +
                     std::to_string(kDicMaxTitleBytes));
    }
    // A body the encoder refuses names its entry.
    ExpectCode([&] { TClient::Put(*base, u"f", u"\x04unfinished"); }, 1,
               "Entry \"f\": Unexpected lexeme");
    TClient::Put(*base, u"z", u"kept last");
    Bracket(*base, LinkMsg::EndUpdate);
    EXPECT_THAT(TitlesOf(Dic(WideToUtf8(file))), ElementsAre(u"a", at_limit, u"z"));
    TClient::CloseBase(*s.Set, base->Peer);
  }
}

TEST_F(ServiceTest, APutThatWouldTakeTheDictionaryTo2GiBIsRefused) {
  // A dictionary whose names page lies after a hole, 1 MiB short of 2 GiB:
  // large to the rebuild's reckoning, small on the disk.
  const std::string path = Dic("big.dic");
  WriteDicTitles(path, {u"a", u"b"});
  TDicHeader h{};
  std::string names(kDicPageSize, '\0');
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.read(reinterpret_cast<char*>(&h), kDicHeaderSize);
    file.seekg(h.NamesPage);
    file.read(names.data(), kDicPageSize);
    h.NamesPage = uint32_t(kDicMaxFileSize - (1 << 20) - kDicPageSize);
    file.seekp(0);
    file.write(reinterpret_cast<const char*>(&h), kDicHeaderSize);
    file.seekp(h.NamesPage);
    file.write(names.data(), kDicPageSize);
  }
  ASSERT_EQ(::truncate(path.c_str(), h.NamesPage + kDicPageSize), 0);
  Start();
  TSession s = Open({u"big.dic"}, false);
  TProxy& base = *s.Bases[0];
  const std::u16string large(1 << 20, u'x');
  Bracket(base, LinkMsg::BeginUpdate);
  ExpectCode([&] { TClient::Put(base, u"c", large); }, 1,
             "Entry \"c\" cannot be added: the dictionary would reach 2 GiB");
  TClient::Put(base, u"c", u"small");
  ExpectCode([&] { TClient::Put(base, u"c", large); }, 1, "the dictionary would reach 2 GiB");
  // A title pending already takes the new body appended to its own, and the
  // check tells what the put would: a short body after a long pending one
  // counts the joined body, here and for a title twice in one check.
  TClient::Put(base, u"d", std::u16string(600 << 10, u'y'));
  const TPutAnswer joined =
      PutEntries(base, {{u"e", u"short"}, {u"d", u"short"}}, LinkMsg::CheckEntries);
  EXPECT_EQ(joined.Taken, 1);
  EXPECT_THAT(joined.Text, HasSubstr("Entry \"d\" cannot be added: the dictionary would reach"));
  ExpectCode([&] { TClient::Put(base, u"d", u"short"); }, 1, "the dictionary would reach 2 GiB");
  const TPutAnswer twice = PutEntries(
      base, {{u"f", std::u16string(200 << 10, u'y')}, {u"f", u"short"}}, LinkMsg::CheckEntries);
  EXPECT_EQ(twice.Taken, 1);
  EXPECT_THAT(twice.Text, HasSubstr("Entry \"f\" cannot be added"));
  Bracket(base, LinkMsg::DiscardChanges);
  Bracket(base, LinkMsg::EndUpdate);
  EXPECT_THAT(TitlesOf(path), ElementsAre(u"a", u"b"));
}

}  // namespace
}  // namespace svctest
