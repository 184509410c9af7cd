// The fixture of the cross-process service tests: a private runtime folder,
// a fresh data folder, the service started in it and clients connected to it.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "link/RemoteMethods.h"
#include "tests/service/ServiceClient.h"

namespace svctest {

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { UseOwnRuntimeFolder(); }
  // Every client has gone by now: the service ends by itself, cleanly.
  void TearDown() override {
    if (!service_ || !check_exit_) return;
    const std::optional<int> status = service_->WaitExit(30000);
    ASSERT_TRUE(status.has_value()) << "the service did not end with its last client";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << service_->ErrorOutput();
    const std::string errors = service_->ErrorOutput();
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    // The update table's work file goes with its last bracket.
    EXPECT_FALSE(std::filesystem::exists(data_.Dir() + "/Updates.tmp"));
  }

  void Start(const std::vector<std::string>& args = {"/stay"}) {
    service_ = std::make_unique<TServiceProcess>(data_.Dir(), args);
  }
  std::unique_ptr<TClient> NewClient(int32_t version = 1) {
    return std::make_unique<TClient>(service_->Window(), version);
  }
  std::string Dic(const std::string& name) const { return data_.DicPath(name); }

  // A client with one base set and the named bases open, and a cursor.
  struct TSession {
    std::unique_ptr<TClient> Client;
    std::unique_ptr<TProxy> Set;
    std::vector<std::unique_ptr<TProxy>> Bases;
    std::unique_ptr<TProxy> Cursor;
  };
  // The client speaks link protocol `version`.
  TSession Open(const std::vector<std::u16string>& names, bool with_cursor = true,
                int32_t version = 1) {
    TSession s;
    s.Client = NewClient(version);
    s.Set = s.Client->NewBaseSet();
    for (const std::u16string& n : names) s.Bases.push_back(TClient::OpenBase(*s.Set, n));
    if (with_cursor) s.Cursor = TClient::NewCursor(*s.Set);
    return s;
  }

  TDataFolder data_;
  std::unique_ptr<TServiceProcess> service_;
  bool check_exit_ = true;
};

// Runs f and expects the service's error with that code (and text, if given).
template <class F>
void ExpectCode(F f, int code, const std::string& text = std::string()) {
  try {
    f();
    ADD_FAILURE() << "expected error " << code;
  } catch (const ERemote& e) {
    EXPECT_EQ(e.HelpContext, code) << e.Message();
    if (!text.empty()) {
      EXPECT_THAT(e.Message(), ::testing::HasSubstr(text));
    }
  }
}

}  // namespace svctest
