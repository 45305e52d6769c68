// The call record of one test plug-in (probe.h).
#include "probe_record.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace testplugins {
namespace {

// One mutex, made on first use, guards the last call, the counts and the question hook for every
// thread that calls the plug-in.
std::mutex& lock() {
  static std::mutex m;
  return m;
}

// Overwritten whole by each record_call, and TestPlugin_LastCall returns its address.
TestPluginCall& last() {
  static TestPluginCall call{};
  return call;
}

struct Question {
  TestPluginQuestion* ask = nullptr;
  void* data = nullptr;
};
Question& question() {
  static Question q;
  return q;
}

std::map<std::string, int32_t>& counts() {
  static std::map<std::string, int32_t> c;
  return c;
}

}  // namespace

void record_call(const char* entry, std::initializer_list<uintptr_t> args, const char* text,
                 const char* error) {
  std::lock_guard<std::mutex> guard(lock());
  TestPluginCall& call = last();
  // Reset first so that nothing of the previous call survives. The strncpy lengths then leave each
  // last byte as the reset's zero, and arguments beyond 16 are dropped.
  call = TestPluginCall{};
  std::strncpy(call.entry, entry, sizeof call.entry - 1);
  int i = 0;
  for (uintptr_t a : args) {
    if (i == 16) break;
    call.args[i++] = a;
  }
  if (text != nullptr) std::strncpy(call.text, text, sizeof call.text - 1);
  // True only when the caller passed a buffer whose first byte is already zero.
  call.error_cleared = error != nullptr && error[0] == '\0';
  // Counted under the full entry name, even where call.entry holds it truncated.
  ++counts()[entry];
}

bool ask_question(char* error, uint32_t size) {
  // The hook is copied under the lock but called outside it, so it may itself call plug-in entry
  // points that take the lock.
  Question q;
  {
    std::lock_guard<std::mutex> guard(lock());
    q = question();
  }
  if (q.ask == nullptr || q.ask(q.data) != 0) return true;
  write_error(error, size, "The question was not answered");
  return false;
}

void write_error(char* error, uint32_t size, const char* text) {
  if (error == nullptr || size == 0) return;
  // Cut to size-1 characters and always terminated, since strncpy leaves a long text unterminated.
  std::strncpy(error, text, size - 1);
  error[size - 1] = '\0';
}

}  // namespace testplugins

extern "C" const TestPluginCall* TestPlugin_LastCall(void) { return &testplugins::last(); }

extern "C" int32_t TestPlugin_CallCount(const char* entry) {
  std::lock_guard<std::mutex> guard(testplugins::lock());
  // A null name is looked up as the empty string, and a name never recorded counts 0.
  auto it = testplugins::counts().find(entry ? entry : "");
  return it == testplugins::counts().end() ? 0 : it->second;
}

extern "C" void TestPlugin_SetQuestion(TestPluginQuestion* ask, void* data) {
  std::lock_guard<std::mutex> guard(testplugins::lock());
  testplugins::question() = testplugins::Question{ask, data};
}
