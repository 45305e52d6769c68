/*
 * Plays the protocol library for the client library's tests. Every call is recorded under one
 * mutex, and one condition variable wakes the waits of the test thread. The test queues received
 * messages with deliver(), which raises the stored-message event; the library then calls recv(),
 * which gives each one to the real handler table. Sends are checked against a failure budget and
 * numbered as queued and written, so send_marks can report messages that never left. Callbacks
 * into the library (the event handler, message handlers, during_connect) run outside the lock, so
 * they may call back into this object.
 */
#include "fake_net.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "messages/message_set.h"
#include "zn_de/codec.h"
#include "messages/records_classes.h"
#include "messages/records_limits.h"
#include "messages/records_services.h"
#include "messages/records_session.h"

namespace kelda::kelapi::test {

// Gives the byte count copied from a record the library sends. An id listed here has a fixed
// record type, and 0x4E carries no body, so its recorded bytes stay empty. Any other id uses the
// native size from the layout registry.
std::size_t sent_record_size(uint16_t id) {
  switch (id) {
    case 0x4E: return 0;
    case 0x91: return sizeof(Msg0091_Language);
    case 0xA5: return sizeof(Msg00A5_SessionAnswer);
    case 0x801F: return sizeof(Msg801F_RefreshPeriod);
    case 0x8008: return sizeof(Msg8008_LimitStartWord);
    case 0x1A: return sizeof(Msg001A_EnvironmentPair);
    case 0x8032:
    case 0x8034:
    case 0x8039: return sizeof(ClassRequest);
    case 0x8045:
    case 0x8046: return sizeof(Msg8045_FilterAdd);
    case 0x8051: return sizeof(Msg8051_ParameterMask);
    default: return decoded_size(id);  // the native record of its layout
  }
}

std::size_t decoded_size(uint16_t id) {
  // The registry is built once, on the first call, and shared by all later calls. If the build
  // fails, every id gets size 0.
  static const auto registry = kelda::de::LayoutRegistry::build(kelapi_layout_registry(), "tests");
  if (!registry.ok()) return 0;
  const kelda::de::RecordLayout* layout = registry.value().find(id);
  return layout == nullptr ? 0 : layout->native_size();
}

void FakeNet::note(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
  changed_.notify_all();
}

// snprintf cuts error_text to the buffer and always ends it with a terminator.
void FakeNet::fail(ErrorText& error) const {
  std::snprintf(error.data(), error.size(), "%s", error_text.c_str());
}

// The handler and cookie are copied under the lock and called after it is released. A handler that
// calls recv() or send() re-enters this object, and it would deadlock on the non-recursive mutex
// if the lock were still held.
int32_t FakeNet::raise(int32_t event, const void* data) {
  NetEventHandler handler;
  uintptr_t cookie;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
    cookie = cookie_;
  }
  return handler == nullptr ? -1 : handler(cookie, event, data);
}

// stale_cookie_ is the cookie of the connection before the current one (0 before a second
// successful connect). The library should recognise it as no longer its own.
int32_t FakeNet::raise_stale(int32_t event) {
  NetEventHandler handler;
  uintptr_t cookie;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
    cookie = stale_cookie_;
  }
  return handler == nullptr ? -1 : handler(cookie, event, nullptr);
}

// The message is stored and counted before the event is raised, so the library's recv() finds it
// when it reacts.
void FakeNet::deliver(uint16_t id, const void* record, std::size_t size) {
  {
    std::lock_guard lock(mutex_);
    const auto* p = static_cast<const uint8_t*>(record);
    inbox_.emplace_back(id, std::vector<uint8_t>(p, p + size));
    ++delivered_;
  }
  raise(kNetEventStored);
}

// delivered_ == handled_ + dropped_ means nothing is left in the inbox or in a handler. For
// example, after 3 deliveries, 1 recv and a disconnect that drops 2: 1 + 2 == 3.
bool FakeNet::wait_handled(int timeout_ms) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return handled_ + dropped_ == delivered_; });
}

bool FakeNet::wait_connects(int n, int timeout_ms) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return connects_ >= n; });
}

// Counts only what sent_ still holds, so messages from before clear_sent() are not counted.
bool FakeNet::wait_sent(uint16_t id, std::size_t n, int timeout_ms) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    return static_cast<std::size_t>(
               std::count_if(sent_.begin(), sent_.end(), [&](const SentMessage& m) { return m.id == id; })) >= n;
  });
}

bool FakeNet::wait_refused(std::size_t n, int timeout_ms) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return refused_ >= n; });
}

std::size_t FakeNet::refused() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

std::vector<std::string> FakeNet::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

int FakeNet::connects() const {
  std::lock_guard lock(mutex_);
  return connects_;
}

std::vector<SentMessage> FakeNet::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

std::vector<SentMessage> FakeNet::sent(uint16_t id) const {
  std::lock_guard lock(mutex_);
  std::vector<SentMessage> out;
  for (const auto& m : sent_) {
    if (m.id == id) out.push_back(m);
  }
  return out;
}

void FakeNet::clear_sent() {
  std::lock_guard lock(mutex_);
  sent_.clear();
}

NetConnectParams FakeNet::last_params() const {
  std::lock_guard lock(mutex_);
  return params_;
}

std::string FakeNet::last_sign_parameter() const {
  std::lock_guard lock(mutex_);
  return sign_parameter_;
}

NetCredentials FakeNet::last_credentials() const {
  std::lock_guard lock(mutex_);
  return credentials_;
}

std::vector<std::pair<uint32_t, uint32_t>> FakeNet::connection_params() const {
  std::lock_guard lock(mutex_);
  return connection_params_;
}

bool FakeNet::is_initialized() {
  std::lock_guard lock(mutex_);
  return initialized_;
}

// A result of zero or below is a failure and leaves the object uninitialized.
int32_t FakeNet::init(const std::string&, int16_t, int16_t, ErrorText& error) {
  note("init");
  if (init_result <= 0) {
    fail(error);
  } else {
    std::lock_guard lock(mutex_);
    initialized_ = true;
  }
  return init_result;
}

uintptr_t FakeNet::init_sign_context(int16_t, int16_t, const std::string& parameter, ErrorText& error) {
  note("init_sign_context");
  {
    std::lock_guard lock(mutex_);
    sign_parameter_ = parameter;
  }
  if (sign_context == 0) fail(error);
  return sign_context;
}

void FakeNet::delete_sign_context(uintptr_t, ErrorText&) { note("delete_sign_context"); }

std::string FakeNet::cipher_provider(const std::string&, ErrorText&) {
  note("cipher_provider");
  return provider;
}

std::string FakeNet::provider_settings_path(const std::string&, ErrorText&) {
  note("provider_settings_path");
  return provider_path;
}

// during_connect runs before the lock is taken, so it can raise events or use the other members.
uintptr_t FakeNet::connect(const NetConnectParams& params, NetEventHandler handler, uintptr_t cookie,
                           ErrorText& error) {
  if (during_connect) during_connect();
  std::lock_guard lock(mutex_);
  // The attempt is counted and waiters are woken even when it fails, so wait_connects also sees
  // failed connects.
  calls_.push_back("connect");
  ++connects_;
  // Each connection starts with no send wait until the library sets parameter 9 again.
  send_wait_ms_ = -1;
  params_ = params;
  // The stored copy must not point at the caller's credentials, which may be gone later. The
  // credentials are kept by value in credentials_ and are zeroed when none are given.
  params_.credentials = nullptr;
  std::memset(&credentials_, 0, sizeof credentials_);
  if (params.credentials != nullptr) credentials_ = *params.credentials;
  changed_.notify_all();
  if (connect_fails) {
    fail(error);
    return 0;
  }
  // The handle is the running connect count, so the first success gives 1 and a second gives 2. A
  // failure returns 0 and keeps the old handler and cookie.
  stale_cookie_ = cookie_;
  handler_ = handler;
  cookie_ = cookie;
  return static_cast<uintptr_t>(connects_);
}

// Every pair is recorded in the order set, including a failing one.
bool FakeNet::set_connection_param(uintptr_t, uint32_t number, uint32_t value, ErrorText& error) {
  std::lock_guard lock(mutex_);
  connection_params_.emplace_back(number, value);
  if (number == 9) send_wait_ms_ = value;
  // With character_mode_fails set, parameter 7 is refused after it is recorded.
  if (number == 7 && character_mode_fails) {
    std::snprintf(error.data(), error.size(), "%s", error_text.c_str());
    return false;
  }
  return true;
}

// Returns 1 whether or not a message was waiting. An empty inbox is simply nothing to do.
int32_t FakeNet::recv(uintptr_t, ErrorText&) {
  std::pair<uint16_t, std::vector<uint8_t>> m;
  {
    std::lock_guard lock(mutex_);
    if (inbox_.empty()) return 1;
    m = std::move(inbox_.front());
    inbox_.pop_front();
  }
  // The handler gets a record of exactly the decoded size, as the protocol
  // library gives it, so that a handler reading past it is caught.
  const std::size_t size = decoded_size(m.first);
  // A size of 0 (no layout) still allocates one byte so the handler gets a valid pointer. Longer
  // delivered bytes are cut to the decoded size, and shorter ones leave zeros behind them.
  auto record = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
  std::memset(record.get(), 0, size);
  if (!m.second.empty()) std::memcpy(record.get(), m.second.data(), std::min(size, m.second.size()));
  // The table ends at an entry with id 0. An id with no handler is still counted as handled, so
  // wait_handled does not hang on it.
  for (const MessageHandlerEntry* e = kelapi_handler_table(); e->id != 0; ++e) {
    if (e->id == m.first) {
      e->handler(m.first, record.get());
      break;
    }
  }
  std::lock_guard lock(mutex_);
  ++handled_;
  changed_.notify_all();
  return 1;
}

// sends_left_ works as a budget. -1 never refuses, 0 refuses every send, and a positive value lets
// that many through. For example, after fail_sends_after(2) the third send fails. A refused send
// is neither queued nor recorded in sent_.
int32_t FakeNet::send(uintptr_t, uint16_t id, const void* record, ErrorText& error) {
  const std::size_t size = sent_record_size(id);
  const auto* p = static_cast<const uint8_t*>(record);
  std::lock_guard lock(mutex_);
  if (sends_left_ == 0) {
    std::snprintf(error.data(), error.size(), "%s", send_failure_.c_str());
    ++refused_;
    changed_.notify_all();
    return 0;
  }
  if (sends_left_ > 0) --sends_left_;
  ++queued_;
  // While writing is stopped, written_ stays behind queued_. The gap is the set of messages that
  // send_marks reports as never sent.
  if (!writing_stopped_) written_ = queued_;
  sent_.push_back(SentMessage{id,
                              size > 0 && p != nullptr ? std::vector<uint8_t>(p, p + size)
                                                       : std::vector<uint8_t>(),
                              send_wait_ms_});
  changed_.notify_all();
  // activity_ resets automatically, so one waiter is released per set.
  activity_.set();
  return 1;
}

void FakeNet::fail_sends_after(int n, std::string reason) {
  std::lock_guard lock(mutex_);
  sends_left_ = n;
  send_failure_ = std::move(reason);
}

int32_t FakeNet::disconnect(uintptr_t, ErrorText&) {
  std::lock_guard lock(mutex_);
  calls_.push_back("disconnect");
  ++disconnects_;
  // The connection's stored messages go with it.
  dropped_ += inbox_.size();
  inbox_.clear();
  changed_.notify_all();
  activity_.set();
  return 1;
}

void FakeNet::stop_writing(bool on) {
  std::lock_guard lock(mutex_);
  writing_stopped_ = on;
  if (!on) written_ = queued_;
}

void FakeNet::write_queued(uint64_t n) {
  std::lock_guard lock(mutex_);
  // Clamped to queued_: with 5 queued and 2 written, write_queued(10) makes written 5.
  written_ = std::min(queued_, written_ + n);
}

bool FakeNet::wait_disconnects(int n, int timeout_ms) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return disconnects_ >= n; });
}

bool FakeNet::send_marks(uintptr_t, uint64_t& last_queued_here, uint64_t& written, ErrorText&) {
  std::lock_guard lock(mutex_);
  last_queued_here = queued_;
  written = written_;
  return true;
}

void FakeNet::last_error(uintptr_t, ErrorText& error) {
  std::lock_guard lock(mutex_);
  std::snprintf(error.data(), error.size(), "%s", last_error_text.c_str());
}

// The signature is just the data followed by '#' and 'S', so a test can check exactly what was
// signed.
bool FakeNet::sign(uintptr_t, std::span<const uint8_t> data, std::vector<uint8_t>& out, ErrorText&) {
  out.assign(data.begin(), data.end());
  out.insert(out.end(), {'#', 'S'});
  return true;
}

}  // namespace kelda::kelapi::test
