// Two-factor requests: callbacks or dialogs, the answers, and the refusal.
#include "two_factor/two_factor.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "core/diag.h"
#include "core/message_rows.h"
#include "session/library.h"
#include "two_factor/two_factor_dialogs.h"

namespace kelda::kelapi {
namespace {

constexpr uint16_t kMsgTokenAnswer = 0xFC;
constexpr uint16_t kMsgNewPin = 0xFF;
constexpr std::size_t kAnswerChars = 31;
constexpr uint32_t kAccessPinMode = 65;

// Zeroes a text that held a secret before it goes.
void wipe(std::string& text) {
  std::fill(text.begin(), text.end(), '\0');
  text.clear();
}

struct Wiped {
  std::string text;
  ~Wiped() { wipe(text); }
};

// Runs a dialog with the library lock released (the receive thread holds it
// once); true when the connection it was asked for is still up afterwards.
// Its callers, the handlers, carry no lock annotations, so the lock it lets
// go and takes again is not one the analysis knows to be held.
template <typename F>
bool without_lock(Library& lib, F ask) KELDA_NO_THREAD_SAFETY_ANALYSIS {
  const uintptr_t connection = lib.connection();
  lib.unlock();
  try {
    ask();
  } catch (...) {
    lib.lock();
    throw;
  }
  lib.lock();
  return lib.connected() && lib.connection() == connection;
}

// A refused second factor ends the connection as a broken link does: the
// caller gets the status event (or its waiting connect call the failure).
void refuse(Library& lib) {
  if (!lib.connected()) return;
  diag("NetDisconnected. You cancel  from two-factor authentication. Connection with server will be broken.\n");
  lib.break_connection();
}

void send_token_answer(Library& lib, std::string_view answer) {
  Msg00FC_TokenAnswer m;
  std::memset(&m, 0, sizeof m);
  const std::size_t n = std::min(answer.size(), sizeof m.text - 1);
  std::memcpy(m.text, answer.data(), n);
  m.count = static_cast<uint16_t>(n + 1);
  lib.send_message(kMsgTokenAnswer, &m);
  std::memset(&m, 0, sizeof m);
}

void send_new_pin(Library& lib, std::string_view pin) {
  Msg00FF_NewPin m;
  std::memset(&m, 0, sizeof m);
  const std::size_t n = std::min(pin.size(), kAnswerChars);
  std::memcpy(m.pin, pin.data(), n);
  m.count = static_cast<uint16_t>(n + 1);
  lib.send_message(kMsgNewPin, &m);
  std::memset(&m, 0, sizeof m);
}

KelapiPinRule rule_of(const Msg00FE_NewPinRequest& m) {
  KelapiPinRule rule;
  std::memset(&rule, 0, sizeof rule);
  rule.mode = static_cast<uint32_t>(m.mode);
  rule.min_length = static_cast<uint32_t>(std::max<int16_t>(m.min_length, 0));
  rule.max_length = static_cast<uint32_t>(std::max<int16_t>(m.max_length, 0));
  rule.letters_allowed = m.letters_allowed != 0 ? 1 : 0;
  const std::size_t n = std::min<std::size_t>({m.system_pin_count, sizeof m.system_pin, sizeof rule.system_pin - 1});
  std::memcpy(rule.system_pin, m.system_pin, n);
  rule.system_pin[strnlen(rule.system_pin, sizeof rule.system_pin - 1)] = '\0';
  return rule;
}

}  // namespace

void on_token_request(Library& lib, bool next) {
  const auto callback = next ? lib.next_token_callback() : lib.token_callback();
  Wiped answer;
  bool given = false;
  if (callback != nullptr) {
    char buffer[32] = {};
    given = callback(buffer, sizeof buffer) != 0;
    if (given) answer.text.assign(buffer, strnlen(buffer, kAnswerChars));
    std::memset(buffer, 0, sizeof buffer);
  } else {
    std::optional<std::string> typed;
    if (!without_lock(lib, [&] { typed = ask_token(next); })) {
      if (typed) wipe(*typed);
      return;  // the connection went while the dialog was open
    }
    given = typed.has_value();
    if (typed) {
      answer.text.assign(*typed, 0, kAnswerChars);
      wipe(*typed);
    }
  }
  if (!given) return refuse(lib);
  send_token_answer(lib, answer.text);
}

void on_new_pin_request(Library& lib, const Msg00FE_NewPinRequest& request) {
  KelapiPinRule rule = rule_of(request);
  Wiped pin;
  if (lib.new_pin_callback() != nullptr) {
    char buffer[32] = {};
    const bool given = lib.new_pin_callback()(&rule, buffer, sizeof buffer) != 0;
    if (given) pin.text.assign(buffer, strnlen(buffer, kAnswerChars));
    std::memset(buffer, 0, sizeof buffer);
    std::memset(&rule, 0, sizeof rule);
    if (!given) {
      diag("KeldaApi: the new-PIN callback gave no PIN; the server is not answered\n");
      return;
    }
    return send_new_pin(lib, pin.text);
  }
  if (rule.mode > kAccessPinMode) return;
  std::optional<std::string> typed;
  const bool same_link = without_lock(lib, [&] { typed = ask_new_pin(rule); });
  std::memset(&rule, 0, sizeof rule);
  if (typed) {
    pin.text.assign(*typed, 0, kAnswerChars);
    wipe(*typed);
  }
  if (!same_link) return;
  if (!typed) return refuse(lib);
  send_new_pin(lib, pin.text);
}

// ---- received messages ----

namespace {

void ask_for_token(TableContext&, Library& lib) { on_token_request(lib, false); }
void ask_for_next_token(TableContext&, Library& lib) { on_token_request(lib, true); }
void take_new_pin_request(TableContext&, Library& lib, const Msg00FE_NewPinRequest& request) {
  on_new_pin_request(lib, request);
}

using TwoFactorRows = RowsOf<Library>;

// The token requests carry no fields: their record may be absent.
constexpr MessageRow kTwoFactorMessages[] = {
    TwoFactorRows::signal<ask_for_token, WithoutRecord::run>(0x00FB),
    TwoFactorRows::signal<ask_for_next_token, WithoutRecord::run>(0x00FD),
    TwoFactorRows::received<Msg00FE_NewPinRequest, take_new_pin_request,
                            KELAPI_RECORD_END(Msg00FE_NewPinRequest, system_pin)>(0x00FE),
};

}  // namespace

TableMessages<Library> two_factor_messages() { return {kTwoFactorMessages}; }

}  // namespace kelda::kelapi
