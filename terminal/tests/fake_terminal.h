// A headless terminal over a stand-in client library, in the test's own
// folder: the base of the terminal's in-process test fixtures. Each test
// gets a fresh log and work folder, the application started as the program
// starts it (init_instance), and the application gone before the stand-in.
// Threading: the test's thread is the terminal's user-interface thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "fake_client.h"
#include "terminal/terminal_app.h"
#include "terminal/text_log.h"
#include "testsupport/test_dir.h"
#include "ui/testing.h"

namespace kelda::terminal {

// `Base` is ::testing::Test or a ::testing::TestWithParam; the stand-in
// library is a `Client` built from `ClientArgs`.
template <class Base = ::testing::Test, class Client = FakeClient, auto... ClientArgs>
class FakeTerminalTest : public Base {
 protected:
  void SetUp() override {
    ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
    reset_log();
    app = std::make_unique<TerminalApp>(client);
    ASSERT_TRUE(app->init_instance());
  }
  void TearDown() override { app.reset(); }
  DataFeedManager& m() { return app->data(); }
  std::string log() const { return test::read_file_bytes(test::test_dir() / "infolog.txt"); }

  ui::HeadlessUi ui;
  Client client{ClientArgs...};
  std::unique_ptr<TerminalApp> app;
};

}  // namespace kelda::terminal
