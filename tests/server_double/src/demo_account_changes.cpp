// The demo client's books changed by the server on its own: the money
// limit deleted and opened again, and an account position that follows the
// money through the day.
#include <mutex>

#include "server_double/demo_accounts.h"
#include "server_double/market_messages.h"

namespace kelda::server_double {

void DemoAccounts::set_money_limit(Session& s, bool open) {
  std::lock_guard lock(mutex_);
  if (money_limit_open_ == open) return;
  money_limit_open_ = open;
  if (!limits_asked_) return;
  if (open) {
    send_money(s);
    return;
  }
  // Its codes: currency, tag, client, firm.
  Bytes b;
  for (const char* c : {"SUR", "EQTV", kClient, kFirm}) market::put_text(b, c);
  s.send_message(0x87, b);
}

void DemoAccounts::follow_money_in_position(bool on) {
  std::lock_guard lock(mutex_);
  position_follows_money_ = on;
}

Bytes DemoAccounts::position_values() const {
  Bytes v;
  put32(v, 0);
  for (int i = 0; i < 11; ++i) {
    double value = 100.0 * i;
    if (position_follows_money_ && i < 3) {
      const int64_t hundredths = i == 0 ? opening_money_ : i == 1 ? balance_ : locked_;
      value = static_cast<double>(hundredths) / 100;
    }
    market::put_double(v, value);
  }
  return v;
}

void DemoAccounts::money_moved(Session& s) {
  if (position_follows_money_ && positions_asked_) s.send_message(0x808B, position_values());
}

}  // namespace kelda::server_double
