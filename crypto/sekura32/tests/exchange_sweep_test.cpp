// The channel key exchange at every key size, many times over: for each
// size two users' keys, then exchanges with either side opening, each
// checked by data in message mode and in channel mode both ways. Small keys
// sign bare digests and carry the short session-key form, whose failures
// depend on the random keys drawn, so only many exchanges show them. The
// 1,024-bit keys of the test rings (the demo server's) run the same way.
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "message_fixture.h"

namespace kelda::sekura32::testing {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kProviderFlags = 70;    // digest, encipher, numbered
constexpr uint32_t kChannelFlags = 0x804;  // channel mode, encipher
constexpr int kExchanges = 200;            // with each side opening

struct User {
  std::string name, password;
};

// Where an exchange stopped: the step and its result (nothing when it
// completed and the data went through both ways).
struct Outcome {
  std::string step;
  uint32_t result = 0;
  bool completed() const { return step.empty(); }
};

class ExchangeSweep : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/sekura32_sweep_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    secret_ = (dir_ / "secring.txk").string();
    public_ = (dir_ / "pubring.txk").string();
    // The test rings (the demo server's users) to begin with.
    for (const char* ring : {"secring.txk", "pubring.txk"})
      fs::copy_file(fs::path(SEKURA32_TEST_RINGS) / ring, dir_ / ring);
    saved_[0] = skSettings[SK_SETTING_SECRET_RING];
    saved_[1] = skSettings[SK_SETTING_PUBLIC_RING];
    skSettings[SK_SETTING_SECRET_RING] = secret_.data();
    skSettings[SK_SETTING_PUBLIC_RING] = public_.data();
    saved_growth_ = SetRealloc(&skRealloc);
  }
  void TearDown() override {
    skSettings[SK_SETTING_SECRET_RING] = saved_[0];
    skSettings[SK_SETTING_PUBLIC_RING] = saved_[1];
    SetRealloc(saved_growth_);
    fs::remove_all(dir_);
  }

  // One exchange: `opener` makes its own session first and learns its peer
  // from the first signed message; `answerer` knows the opener's public key
  // and links its own session to it. Then data both ways.
  static Outcome exchange(const User& opener, const User& answerer) {
    struct Pair {
      SkSession* own = nullptr;
      SkSession* peer = nullptr;
      ~Pair() {
        LogOut(own);
        LogOut(peer);
      }
    } open, answer;
    uint32_t r = LogMan(&open.own, opener.name.c_str(), nullptr, opener.password.c_str());
    if (r >= 16) return {"opener's key", r};
    if ((r = Login(&open.peer, open.own)) >= 16) return {"opener's peer", r};
    if ((r = LogMan(&answer.peer, opener.name.c_str(), nullptr, nullptr)) >= 16) return {"answerer's peer", r};
    if ((r = LogMan(&answer.own, answerer.name.c_str(), answer.peer, answerer.password.c_str())) >= 16)
      return {"answerer's key", r};
    struct Step {
      const char* name;
      Pair* from;
      Pair* to;
      uint32_t accepted;
    };
    const Step steps[] = {{"65", &open, &answer, SK_EXCHANGE_INCOMPLETE},
                          {"66", &answer, &open, SK_EXCHANGE_INCOMPLETE},
                          {"67", &open, &answer, SK_OK}};
    for (const Step& step : steps) {
      Buffer block;
      if ((r = system_message(step.from->own, step.from->peer, &block)) >= 16) return {std::string("send ") + step.name, r};
      Buffer got;
      uint32_t flags = kProviderFlags;
      if ((r = unprotect(step.to->peer, step.to->own, &flags, block, &got)) != step.accepted)
        return {std::string("accept ") + step.name, r};
    }
    // The first block each way in message mode, then channel mode.
    const Buffer hello{'o', 'k', 0x1B, 0x00, 0xFF};
    for (uint32_t flags : {kProviderFlags, kChannelFlags, kChannelFlags}) {
      for (auto [from, to] : {std::pair{&answer, &open}, std::pair{&open, &answer}}) {
        Buffer block, got;
        if ((r = protect(from->own, from->peer, flags, hello, &block)) != SK_OK) return {"protect data", r};
        uint32_t expected = flags;
        if ((r = unprotect(to->peer, to->own, &expected, block, &got)) != SK_OK)
          return {"accept data", r};
        if (got != hello) return {"data differs", 0};
      }
    }
    return {};
  }

  // Runs kExchanges exchanges with each side opening; counts what failed.
  static void sweep(const User& a, const User& b) {
    int failed = 0;
    for (int k = 0; k < 2 * kExchanges; ++k) {
      const bool a_opens = k % 2 == 0;
      Outcome outcome = a_opens ? exchange(a, b) : exchange(b, a);
      if (!outcome.completed() && ++failed <= 5)
        ADD_FAILURE() << (a_opens ? a.name : b.name) << " opening, exchange " << k / 2 << ": " << outcome.step
                      << " gave " << outcome.result;
    }
    EXPECT_EQ(failed, 0);
  }

 private:
  fs::path dir_;
  std::string secret_, public_;
  char* saved_[2] = {};
  SkGrowFunction saved_growth_ = nullptr;
};

TEST_P(ExchangeSweep, EveryExchangeCompletesWithEitherSideOpening) {
  const uint32_t bits = GetParam();
  const std::string server = "Server of " + std::to_string(bits) + " bits",
                    client = "Client of " + std::to_string(bits) + " bits";
  uint8_t id[8];
  add_user(server.c_str(), 0, bits, id);
  add_user(client.c_str(), 0, bits, id);
  if (HasFatalFailure()) return;
  sweep({server, ""}, {client, ""});
}

// Around the limits: 16 bytes (the short session-key form, and a bare digest
// that is not always below the modulus), 23 bytes (the last short form), 24
// (the first padded key block), bare digests up to 37 bytes, padded
// signatures above, and the largest key.
INSTANTIATE_TEST_SUITE_P(KeySizes, ExchangeSweep,
                         ::testing::Values(128u, 130u, 160u, 186u, 188u, 190u, 192u, 256u, 512u, 1280u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                           return "Bits" + std::to_string(info.param);
                         });

TEST_F(ExchangeSweep, TheTestRingsKeysCompleteEveryExchange) { sweep({"KeldaServer", "server"}, {"demo", "demo"}); }

}  // namespace
}  // namespace kelda::sekura32::testing
