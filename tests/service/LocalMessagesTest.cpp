// The message numbers that never cross the link (posted within the service)
// against the catalogue of link/RemoteMethods.h: a window handles each number
// it knows in one way only, so a local number that shares a window with the
// catalogue must be none of its numbers and lie outside the remote range,
// where every link object reads a transfer buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "container/OneFile.h"
#include "link/LinkShared.h"
#include "link/RemoteMethods.h"
#include "service/Manager.h"

namespace {

// Every message number of the catalogue.
const std::vector<UINT> kCatalogue = {
    LinkMsg::Ping,
    LinkMsg::GetObject,
    LinkMsg::Connect,
    LinkMsg::Disconnect,
    LinkMsg::ShowEntry,
    LinkMsg::DoChange,
    LinkMsg::BeginUpdate,
    LinkMsg::EndUpdate,
    LinkMsg::StateChanged,
    LinkMsg::DiscardChanges,
    LinkMsg::StateChangedDone,
    LinkMsg::GetBaseMan,
    LinkMsg::NewBaseSet,
    LinkMsg::FreeBaseSet,
    LinkMsg::GetFileList,
    LinkMsg::NewCursor,
    LinkMsg::FreeCursor,
    LinkMsg::OpenBase,
    LinkMsg::CloseBase,
    LinkMsg::CreateBase,
    LinkMsg::DeleteBase,
    LinkMsg::First,
    LinkMsg::Last,
    LinkMsg::Prior,
    LinkMsg::Next,
    LinkMsg::Seek,
    LinkMsg::Find,
    LinkMsg::GetPosition,
    LinkMsg::Assign,
    LinkMsg::GetBody,
    LinkMsg::GetName,
    LinkMsg::SetName,
    LinkMsg::GetShortName,
    LinkMsg::SetShortName,
    LinkMsg::GetDescription,
    LinkMsg::SetDescription,
    LinkMsg::GetVersion,
    LinkMsg::GetTitleLocale,
    LinkMsg::SetTitleLocale,
    LinkMsg::GetBodyLocale,
    LinkMsg::SetBodyLocale,
    LinkMsg::GetFirstLetters,
    LinkMsg::GetAlphabet,
    LinkMsg::GetFileName,
    LinkMsg::BeginParams,
    LinkMsg::EndParams,
    LinkMsg::ParamsChanged,
    LinkMsg::BaseReopened,
    LinkMsg::GetCreatedAt,
    LinkMsg::InsertEntry,
    LinkMsg::UpdateEntry,
    LinkMsg::DeleteEntry,
    LinkMsg::Progress,
    LinkMsg::PutEntries,
    LinkMsg::ReadEntries,
    LinkMsg::CheckEntries,
};

bool InCatalogue(UINT number) {
  return std::find(kCatalogue.begin(), kCatalogue.end(), number) != kCatalogue.end();
}

TEST(LocalMessagesTest, CatalogueNumbersAreDistinctAndNotPlatformMessages) {
  std::vector<UINT> sorted = kCatalogue;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  for (UINT platform : {WM_NULL, WM_QUIT, WM_TIMER})
    EXPECT_FALSE(InCatalogue(platform)) << platform;
}

// The manager's window is a link object: its own posted message must mean
// nothing else there.
TEST(LocalMessagesTest, ManagerRetryReleaseIsNoLinkMessage) {
  const UINT retry = TCustomManager::kRetryRelease;
  EXPECT_FALSE(InCatalogue(retry));
  EXPECT_FALSE(IsRemoteMessage(retry));
  for (UINT platform : {WM_NULL, WM_QUIT, WM_TIMER}) EXPECT_NE(retry, platform);
}

// The container's release goes to container windows, which are no link
// objects (so it may equal a catalogue number); both posted numbers of the
// service still stay apart and out of the remote range.
TEST(LocalMessagesTest, ContainerReleaseStaysApartFromTheServiceNumbers) {
  const UINT release = onefile::kReleaseMessage;
  EXPECT_NE(release, TCustomManager::kRetryRelease);
  EXPECT_FALSE(IsRemoteMessage(release));
  for (UINT platform : {WM_NULL, WM_QUIT, WM_TIMER}) EXPECT_NE(release, platform);
}

}  // namespace
