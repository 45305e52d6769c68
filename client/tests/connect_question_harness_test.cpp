// The shipped client library over the real network stack and dispatcher,
// against the server double, with a provider that asks the person a
// question while the connect opens its crypto context: the cipher provider
// or, with transactions signed, the signing provider. The question is
// asked from the library's worker (which holds the library's lock for the
// connect) and answered on the user-interface thread, in a loop that runs
// while the connect call waits there.
//
// Each road of a seed chooses what happens while the question is open: the
// filter timer's call and a menu command (a booking, a connect) falling due
// in the question's loop (before or after the person answers), a disconnect
// or an uninitialise from another thread, the link dropped by the server as
// it arrives, the question refused. Held all along: every call the user-interface thread
// makes returns within a second (the sanitizer's slowdown allowed), the
// question is answered or ended, the connect ends and a failed one says why.
//
// KELDA_CONNECT_QUESTION_SEEDS=FIRST[:COUNT] runs other seeds.
#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "keldaapi/keldaapi.h"
#include "platform/module.h"
#include "platform/time.h"
#include "server_double/server_double.h"
#include "testplugins/probe.h"
#include "testsupport/deadline.h"
#include "testsupport/test_dir.h"
#include "ui/loop.h"
#include "ui/testing.h"

namespace sd = kelda::server_double;

namespace {

// The longest a call of the user-interface thread may take, and how long a
// call may stay unanswered before the harness calls it a hang.
const uint32_t kCallLimitMs = 1000 * kelda::test::kSanitizerSlowdown;
const uint32_t kHangMs = static_cast<uint32_t>(kelda::test::patience_ms() / 2);

// Thread messages of the user-interface thread: the filter timer falling
// due, a menu command, the person's answer to the question.
constexpr UINT kTimerDue = kelda::ui::wm::app + 301;
constexpr UINT kMenuCommand = kelda::ui::wm::app + 302;
constexpr UINT kAnswer = kelda::ui::wm::app + 303;

enum class Asker { cipher, signer };
enum class Stop { none, disconnect, uninitialise };

struct Road {
  Asker asker = Asker::cipher;
  bool timer = false;        // the filter timer falls due in the question's loop
  bool menu = false;         // a menu command is chosen there
  bool menu_connects = false; // the command connects (else it books the trades)
  bool answer_first = false; // the answer comes before the calls rather than after
  bool refuse = false;       // the person refuses the question
  Stop stop = Stop::none;    // from another thread while the question is open
  bool drop = false;         // the server drops the link as it arrives

  std::string describe() const {
    std::string s = asker == Asker::cipher ? "cipher provider asks" : "signing provider asks";
    if (timer) s += ", timer";
    if (menu) s += menu_connects ? ", menu connects" : ", menu books";
    s += answer_first ? ", answered first" : ", answered after";
    if (refuse) s += ", refused";
    if (stop == Stop::disconnect) s += ", disconnect from another thread";
    if (stop == Stop::uninitialise) s += ", uninitialise from another thread";
    if (drop) s += ", link dropped";
    return s;
  }
};

Road road_of(std::mt19937& random) {
  auto coin = [&] { return (random() & 1U) != 0; };
  Road r;
  r.asker = coin() ? Asker::cipher : Asker::signer;
  r.timer = coin();
  r.menu = coin();
  r.answer_first = coin();
  r.refuse = random() % 6 == 0;
  r.stop = static_cast<Stop>(random() % 4 == 3 ? 0 : random() % 3);
  r.drop = random() % 4 == 0;
  r.menu_connects = coin();
  return r;
}

// The seeds asked for by hand, else the fixed ones.
std::vector<uint32_t> seeds() {
  std::vector<uint32_t> fixed{1, 2, 3};
  const char* text = std::getenv("KELDA_CONNECT_QUESTION_SEEDS");
  if (text == nullptr || *text == '\0') return fixed;
  const std::string s(text);
  uint32_t first = 0, count = 1;
  const char* end = s.data() + s.size();
  std::from_chars_result r = std::from_chars(s.data(), end, first);
  if (r.ec == std::errc() && r.ptr != end && *r.ptr == ':') r = std::from_chars(r.ptr + 1, end, count);
  if (r.ec != std::errc() || r.ptr != end || count == 0) {
    std::fprintf(stderr, "connect questions: KELDA_CONNECT_QUESTION_SEEDS=\"%s\" is not FIRST[:COUNT]\n", text);
    return fixed;
  }
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < count; ++i) out.push_back(first + i);
  return out;
}

class ConnectQuestions {
 public:
  ConnectQuestions()
      : cipher_(kelda::platform::Module::load("NullCipher.DLL", this_module_anchor())),
        signer_(kelda::platform::Module::load("FakeSigner.DLL", this_module_anchor())) {
    // The network stack keeps the settings of its first connect for the
    // process: one file for every road.
    const std::filesystem::path folder = kelda::test::program_dir() / "connect-questions";
    std::filesystem::create_directories(folder);
    settings_ = (folder / "KeldaMobile.txt").string();
    kelda::test::write_file_bytes(
        settings_, "[connect]\r\ntrade-server-ip-address=127.0.0.1\r\nport=" + std::to_string(server_.port()) +
                       "\r\nauth-name=\r\n"
                       "[CryptoProviders]\r\nNullCipher=1\r\nFakeSigner=1\r\n"
                       "[NullCipher]\r\nModule=NullCipher.DLL\r\nIniFile=\r\n"
                       "[FakeSigner]\r\nModule=FakeSigner.DLL\r\nIniFile=\r\n"
                       "[CryptoProvidersSettings]\r\nCipherCryptoProvider=NullCipher\r\n"
                       "SignCryptoProvider=FakeSigner\r\n");
    work_ = (kelda::test::test_dir() / "work").string();
    filter_ = kelda::ui::add_message_filter([this](kelda::ui::Message& m) { return on_message(m); });
    watchdog_ = std::thread([this] { watch(); });
  }
  ~ConnectQuestions() {
    set_question(nullptr, nullptr);
    done_.store(true);
    watchdog_.join();
  }
  bool plugins_loaded() const { return cipher_.loaded() && signer_.loaded(); }

  void run(uint32_t seed, int roads) {
    std::mt19937 random(seed);
    for (int i = 0; i < roads && !::testing::Test::HasFatalFailure(); ++i) {
      road_ = road_of(random);
      SCOPED_TRACE("seed " + std::to_string(seed) + ", road " + std::to_string(i) + ": " + road_.describe());
      drive();
    }
    std::printf("connect questions: seed %u, %d roads, %d connected, %d calls made inside a question\n", seed,
                roads, connected_, calls_inside_);
    connected_ = calls_inside_ = 0;
  }

 private:
  // ---- one road ----

  void drive() {
    std::filesystem::remove_all(work_);
    std::filesystem::create_directories(work_);
    asked_ = answered_ = false;
    answer_posted_ = false;
    timer_began_ = menu_began_ = false;
    ASSERT_EQ(KelapiInitializeEx3(1, work_.c_str(), settings_.c_str(), 0), KELAPI_OK);
    if (road_.asker == Asker::signer) {
      ASSERT_EQ(KelapiSetTransSignMode(1, nullptr), KELAPI_OK);
    }
    set_question(&ConnectQuestions::ask, this);

    std::atomic<bool> road_over{false};
    std::thread server([&] { serve(road_over); });
    char error[256] = "untouched";
    const KelapiResult result = KelapiConnect("trader", "secret", error);
    const std::string text = error;
    EXPECT_TRUE(asked_) << "the provider asked its question";
    EXPECT_TRUE(answered_ || road_.refuse) << "the question was answered";
    if (result != KELAPI_OK) {
      EXPECT_FALSE(text.empty()) << "a failed connect says why";
      EXPECT_NE(text, "untouched") << "a failed connect says why";
      if (road_.refuse && road_.stop == Stop::none) {
        EXPECT_NE(text.find("The question was not answered"), std::string::npos) << text;
      }
    } else {
      ++connected_;
      EXPECT_FALSE(road_.refuse) << "a refused question leaves no context to connect with";
    }
    if (stopper_.joinable()) stopper_.join();
    KelapiDisconnect();
    KelapiUninitialize();
    set_question(nullptr, nullptr);
    road_over.store(true);
    server.join();
    // The messages the road posted are handled before the next one.
    kelda::ui::process_pending();
  }

  // The server's side: the link dropped as it arrives, or the handshake
  // answered and held until the road is over.
  void serve(const std::atomic<bool>& over) {
    std::unique_ptr<sd::Session> session;
    while (!session && !over.load()) session = server_.accept(100);
    if (!session) return;
    if (road_.drop) {
      session->drop();
      return;
    }
    sd::HandshakeScript script;
    script.permissions = 0xC000;
    session->handshake(script);
    while (!over.load()) {
      if (session->wait_closed(100)) break;
    }
  }

  void set_question(TestPluginQuestion* ask, void* data) {
    auto* cipher = cipher_.function<TestPlugin_SetQuestion_fn*>("TestPlugin_SetQuestion");
    auto* signer = signer_.function<TestPlugin_SetQuestion_fn*>("TestPlugin_SetQuestion");
    cipher(road_.asker == Asker::cipher ? ask : nullptr, data);
    signer(road_.asker == Asker::signer ? ask : nullptr, data);
  }

  // ---- the question: asked on the worker, answered on the user-interface thread ----

  static int32_t ask(void* data) {
    auto* self = static_cast<ConnectQuestions*>(data);
    self->asked_ = true;
    bool answered = false;
    if (!kelda::ui::run_on_ui_thread([&] { answered = self->question_loop(); })) return 0;
    return answered && !self->road_.refuse ? 1 : 0;
  }

  bool question_loop() {
    using kelda::ui::post_thread_message;
    using kelda::ui::ui_thread_id;
    if (road_.stop != Stop::none) {
      stopper_ = std::thread([stop = road_.stop] {
        if (stop == Stop::disconnect) {
          KelapiDisconnect();
        } else {
          KelapiUninitialize();
        }
      });
    }
    if (road_.answer_first || (!road_.timer && !road_.menu)) post_answer();
    if (road_.timer) {
      EXPECT_TRUE(post_thread_message(ui_thread_id(), kTimerDue, 0, 0));
    }
    if (road_.menu) {
      EXPECT_TRUE(post_thread_message(ui_thread_id(), kMenuCommand, 0, 0));
    }
    // Otherwise the person answers once the calls are under way.
    in_question_ = true;
    const bool ended = kelda::ui::run_loop_until([this] { return answered_.load(); });
    in_question_ = false;
    return ended && answered_;
  }

  void post_answer() {
    if (!answer_posted_.exchange(true)) {
      EXPECT_TRUE(kelda::ui::post_thread_message(kelda::ui::ui_thread_id(), kAnswer, 0, 0));
    }
  }

  // The user-interface thread's messages: the timer's and the menu's calls
  // (timed), the person's answer.
  bool on_message(kelda::ui::Message& m) {
    switch (m.message) {
      case kTimerDue:
        timed_call("the filter timer's KelapiSetClassFilterEx", timer_began_,
                   [] { KelapiSetClassFilterEx(1, 0, nullptr, 0, nullptr); });
        return true;
      case kMenuCommand:
        if (road_.menu_connects) {
          timed_call("the menu's KelapiConnect", menu_began_, [] {
            // One of the connect's own answers; a failed attempt says why.
            char error[256] = "untouched";
            const KelapiResult r = KelapiConnect("trader", "secret", error);
            EXPECT_TRUE(r == KELAPI_OK || r == KELAPI_E_CONNECT_FAILED || r == KELAPI_E_ALREADY_CONNECTED ||
                        r == KELAPI_E_NOT_INITIALIZED)
                << std::hex << r;
            if (r == KELAPI_E_CONNECT_FAILED) {
              EXPECT_NE(std::string(error), "untouched") << "a failed connect says why";
              EXPECT_NE(std::string(error), "") << "a failed connect says why";
            }
          });
        } else {
          timed_call("the menu's KelapiBookTrades", menu_began_, [] { KelapiBookTrades(); });
        }
        return true;
      case kAnswer:
        answered_ = true;
        return true;
      default:
        return false;
    }
  }

  template <typename Call>
  void timed_call(const char* what, std::atomic<bool>& began, Call call) {
    began = true;
    if (in_question_) ++calls_inside_;
    // The person answers while the calls wait, when the road says so.
    if ((!road_.timer || timer_began_) && (!road_.menu || menu_began_)) post_answer();
    const uint32_t start = kelda::platform::tick_count();
    {
      std::lock_guard lock(mutex_);
      in_call_ = what;
      call_began_ = start;
    }
    call();
    const uint32_t took = kelda::platform::tick_count() - start;
    {
      std::lock_guard lock(mutex_);
      in_call_ = nullptr;
    }
    EXPECT_LT(took, kCallLimitMs) << what << " kept the user-interface thread";
  }

  // A call that never returns ends the program with what it was: the
  // harness cannot go on behind it.
  void watch() {
    while (!done_.load()) {
      {
        std::lock_guard lock(mutex_);
        if (in_call_ != nullptr && kelda::platform::tick_count() - call_began_ > kHangMs) {
          std::fprintf(stderr, "connect questions: %s has not returned in %u ms (%s): the user-interface "
                               "thread hangs\n",
                       in_call_, kHangMs, road_.describe().c_str());
          std::fflush(stderr);
          std::abort();
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  kelda::platform::Module cipher_;
  kelda::platform::Module signer_;
  sd::ServerDouble server_;
  std::string settings_;
  std::string work_;
  kelda::ui::MessageFilterToken filter_;
  Road road_;
  std::atomic<bool> asked_{false};
  std::atomic<bool> answered_{false};
  std::atomic<bool> answer_posted_{false};
  std::atomic<bool> timer_began_{false};
  std::atomic<bool> menu_began_{false};
  std::thread stopper_;
  bool in_question_ = false;  // user-interface thread only
  int calls_inside_ = 0;      // calls made in the question's loop
  int connected_ = 0;         // roads whose connect succeeded
  std::mutex mutex_;
  const char* in_call_ = nullptr;
  uint32_t call_began_ = 0;
  std::atomic<bool> done_{false};
  std::thread watchdog_;
};

TEST(ConnectQuestionHarness, EveryCallAnsweredWhileAProvidersQuestionIsOpen) {
  kelda::ui::HeadlessUi ui_session;  // this thread is the user-interface thread
  ASSERT_EQ(KelapiSetEventCallback(nullptr), KELAPI_OK);
  ConnectQuestions harness;
  ASSERT_TRUE(harness.plugins_loaded());
  for (const uint32_t seed : seeds()) harness.run(seed, 10);
}

}  // namespace
