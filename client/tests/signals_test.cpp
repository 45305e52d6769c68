// A program that waits for its signals the POSIX way: its threads block
// SIGINT and SIGTERM and one of them takes them with sigwait. The library's
// threads (those started when it was loaded, before this program's main, and
// the network threads of a connection) must block them too, or the signal
// goes to one of them and its default action ends the process.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "keldaapi/keldaapi.h"
#include "server_double/server_double.h"
#include "support/end_to_end_settings.h"
#include "testsupport/test_dir.h"

namespace sd = kelda::server_double;

namespace {

sigset_t program_signals() {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGINT);
  sigaddset(&s, SIGTERM);
  return s;
}

// Blocked by the main thread before main, as a program's first statement
// would; every thread the program starts later inherits it.
const bool g_blocked = [] {
  const sigset_t s = program_signals();
  return pthread_sigmask(SIG_BLOCK, &s, nullptr) == 0;
}();

int on_event(uint32_t, uintptr_t, uintptr_t) { return 0; }

// The threads of this process that leave `signal` unblocked, by name.
std::vector<std::string> threads_taking(int signal) {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream status(task.path() / "status");
    std::string line, name;
    unsigned long long blocked = ~0ull;
    while (std::getline(status, line)) {
      if (line.rfind("Name:", 0) == 0) name = line.substr(6);
      if (line.rfind("SigBlk:", 0) == 0) blocked = std::stoull(line.substr(7), nullptr, 16);
    }
    if ((blocked >> (signal - 1) & 1u) == 0) names.push_back(name + " (" + task.path().filename().string() + ")");
  }
  return names;
}

TEST(KelapiSignals, AProgramThatBlocksSigintAndSigtermTakesThemWithSigwait) {
  ASSERT_TRUE(g_blocked);
  sd::ServerDouble server;
  const std::string settings = (kelda::test::test_dir() / "KeldaMobile.txt").string();
  kelda::kelapi::test::write_end_to_end_settings(settings, server.port());
  ASSERT_EQ(KelapiSetEventCallback(&on_event), KELAPI_OK);
  ASSERT_EQ(KelapiInitializeEx3(0, kelda::test::test_dir().string().c_str(), settings.c_str(), 0), KELAPI_OK);
  // Connected: the network stack's threads run as well.
  auto connected = std::async(std::launch::async, [] {
    char error[256] = "";
    return KelapiConnect("trader", "secret", error);
  });
  std::unique_ptr<sd::Session> session = server.accept();
  ASSERT_TRUE(session);
  sd::HandshakeScript script;
  script.permissions = 0xC000;
  ASSERT_TRUE(session->handshake(script));
  ASSERT_EQ(connected.get(), KELAPI_OK);
  session->serve();

  for (const int signal : {SIGINT, SIGTERM}) {
    const std::vector<std::string> takers = threads_taking(signal);
    std::ostringstream names;
    for (const auto& n : takers) names << " " << n;
    ASSERT_TRUE(takers.empty()) << "threads that leave signal " << signal << " unblocked:" << names.str();
  }
  // Then the signals reach the waiting thread, and the process goes on.
  for (const int signal : {SIGINT, SIGTERM}) {
    ASSERT_EQ(kill(getpid(), signal), 0);
    const sigset_t s = program_signals();
    const timespec deadline{60, 0};
    int taken = -1;
    do {
      taken = sigtimedwait(&s, nullptr, &deadline);
    } while (taken < 0 && errno == EINTR);
    EXPECT_EQ(taken, signal);
  }
  EXPECT_EQ(KelapiDisconnect(), KELAPI_OK);
  EXPECT_EQ(KelapiUninitialize(), KELAPI_OK);
  KelapiSetEventCallback(nullptr);
}

}  // namespace
