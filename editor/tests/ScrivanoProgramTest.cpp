// The real program Scrivano, on the offscreen platform and the real service,
// driven from inside by a preloaded library (HelpDriver.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/client/TestSupport.h"

namespace {

using test_support::BinDir;
using test_support::MakeTempDir;
using test_support::RemoveTree;
using test_support::TChild;
using test_support::TIsolatedEnv;
using test_support::TRunResult;

// Help open over the main window, the main window closed: the program ends
// (it used to run on with the help window, holding the service).
TEST(ScrivanoProgram, EndsWhenTheMainWindowClosesWhileHelpIsOpen) {
  TIsolatedEnv env;
  const std::string config = MakeTempDir("scrivano-config");
  // A preloaded library comes before the address sanitizer's runtime in a
  // sanitized build; the sanitizer is told that this is meant.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asanOptions =
      std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
  TChild scrivano({"/usr/bin/env", "QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + config,
                   "LD_PRELOAD=" + BinDir() + "/libscrivano_help_driver.so",
                   "ASAN_OPTIONS=" + asanOptions, BinDir() + "/Scrivano"});
  ASSERT_TRUE(scrivano.ReadUntil("help shown", true)) << "no help window";
  // A guard against a program that runs on, not a measure of speed.
  const TRunResult run = scrivano.Finish(30000);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_TRUE(test_support::WaitServiceGone());
  RemoveTree(config);
}

}  // namespace
