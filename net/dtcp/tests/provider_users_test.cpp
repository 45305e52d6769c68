// The users of a crypto provider: the last one's release and the provider's
// de-initialisation are one step against a user opening it meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dispatcher_users.h"

namespace kelda::dtcp {
namespace {

// A provider as the dispatcher keeps it: initialised once for every caller,
// de-initialised by name.
class Provider {
 public:
  void initialise() {
    std::lock_guard<std::mutex> lock(mutex_);
    up_ = true;
  }
  void deinitialise() {
    for (int i = 0; i < 5; ++i) std::this_thread::yield();  // a wider window for an opener to slip in
    std::lock_guard<std::mutex> lock(mutex_);
    up_ = false;
  }
  bool up() {
    std::lock_guard<std::mutex> lock(mutex_);
    return up_;
  }

 private:
  std::mutex mutex_;
  bool up_ = false;
};

TEST(ProviderUsers, NoUserEverFindsItsProviderDeinitialisedUnderIt) {
  Provider provider;
  std::atomic<int> found_down{0};
  std::atomic<int> deinits{0};
  ProviderUsers users([&](const std::string&) {
    ++deinits;
    provider.deinitialise();
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        users.acquire("Sekura32");
        provider.initialise();
        for (int use = 0; use < 3; ++use) {
          if (!provider.up()) ++found_down;
          std::this_thread::yield();
        }
        users.release("Sekura32");
        for (int idle = 0; idle < 3; ++idle) std::this_thread::yield();  // the connection is closed a while
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(found_down.load(), 0) << "a context used a provider that had been de-initialised";
  EXPECT_GE(deinits.load(), 1);
  EXPECT_FALSE(provider.up()) << "the last user de-initialised it";
}

TEST(ProviderUsers, AnOpenerWaitsForTheDeinitialisationUnderWay) {
  std::promise<void> deinit_started;
  std::promise<void> finish_deinit;
  std::shared_future<void> may_finish = finish_deinit.get_future().share();
  std::mutex order_mutex;
  std::vector<std::string> order;
  const auto note = [&](const char* what) {
    std::lock_guard<std::mutex> lock(order_mutex);
    order.emplace_back(what);
  };
  ProviderUsers users([&](const std::string& name) {
    if (name != "A") return;
    note("deinit begins");
    deinit_started.set_value();
    may_finish.wait();
    note("deinit ends");
  });
  users.acquire("A");
  users.acquire("B");  // another provider is not held up
  std::thread last([&] { users.release("A"); });
  deinit_started.get_future().wait();
  auto opener = std::async(std::launch::async, [&] {
    users.acquire("A");
    note("opener counted");
  });
  EXPECT_EQ(opener.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  users.release("B");  // would wait forever if the provider's wait held up others
  finish_deinit.set_value();
  opener.get();
  last.join();
  EXPECT_EQ(order, (std::vector<std::string>{"deinit begins", "deinit ends", "opener counted"}));
  users.release("A");
}

TEST(ProviderUsers, OnlyTheLastUserDeinitialisesAndAnUncountedReleaseDoesNothing) {
  std::vector<std::string> deinits;
  ProviderUsers users([&](const std::string& name) { deinits.push_back(name); });
  users.release("Nobody");
  users.acquire("P");
  users.acquire("P");
  users.release("P");
  EXPECT_TRUE(deinits.empty());
  users.release("P");
  users.release("P");
  EXPECT_EQ(deinits, std::vector<std::string>{"P"});
}

}  // namespace
}  // namespace kelda::dtcp
