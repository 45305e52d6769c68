// FeedWindows and FeedMenu: what the data-feed manager tells the user
// interface, stated on the manager's side so that the feed needs nothing of
// the frame. The main view implements FeedWindows (the fan-outs to the data
// windows, its header and the window the manager's timers run on), the main
// frame FeedMenu (its menu follows the connection).
//
// Threading: user-interface thread only. Ownership: the manager holds both
// without owning them, from the set_view / set_frame that give them until
// the one that takes them back. Errors: none; every call is a notice.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "keldaapi/keldaapi.h"
#include "ui/types.h"

namespace kelda::terminal {

struct ClassRecord;
struct SecurityRecord;
struct DepoLimitRow;

class FeedWindows {
 public:
  // The header: connection state and clock redrawn.
  virtual void refresh() = 0;
  // The first event after a quiet period: the activity lamp lights now.
  virtual void light_lamp() = 0;
  // The slot of the open news window, -1 when none.
  virtual int find_news_wnd() const = 0;
  // The window the manager's reconnect and activity timers run on.
  virtual ui::Hwnd timer_window() const = 0;

  // The manager's records as they come (owned by the manager; see
  // window_protocol.h for what each window does with them).
  virtual void broadcast_new_class(ClassRecord& cls) = 0;
  virtual void broadcast_accounts(const KelapiTrdAccountRecord& account) = 0;
  virtual void fan_out_trade(const KelapiTradeRecord& trade) = 0;
  virtual void fan_out_order(const KelapiOrderRecord& order) = 0;
  virtual void fan_out_stop_order(const KelapiStopOrderRecord& order) = 0;
  virtual void fan_out_values(const ClassRecord& cls, const SecurityRecord& sec,
                              std::span<const KelapiValueRecord> values) = 0;
  virtual void fan_out_quotes(int32_t class_number, int32_t security_number, std::span<const KelapiPriceRecord> now,
                              std::span<const KelapiPriceRecord> before) = 0;
  virtual void fan_out_money_limit(const KelapiMoneyLimitRecordEx& limit, int index, bool is_new) = 0;
  virtual void fan_out_depo_limit(const DepoLimitRow& limit, int index, bool is_new) = 0;
  virtual void fan_out_futures_limit(const KelapiFuturesLimitRecordEx& limit, int index, bool is_new) = 0;
  virtual void fan_out_futures_holding(const KelapiFuturesHoldingRecordEx& holding, int index, bool is_new) = 0;
  virtual void fan_out_news(const KelapiNewsRecord& news, int index, bool is_new) = 0;
  // Kinds 6, 7 and 8: the row at `index` goes.
  virtual void fan_out_remove_row(int window_kind, int index) = 0;
  virtual void fan_out_margin_row(const std::string& firm, const std::string& client, bool added) = 0;
  // The tables are about to be cleared (UM_CLEAR to every window).
  virtual void clear_all_windows() = 0;

 protected:
  ~FeedWindows() = default;
};

class FeedMenu {
 public:
  // The connection changed: the menu's enabling rules are applied again.
  virtual void follow_connection() = 0;
  // A transaction kind came: the rule of the new-order command alone.
  virtual void follow_new_order_rule() = 0;

 protected:
  ~FeedMenu() = default;
};

}  // namespace kelda::terminal
