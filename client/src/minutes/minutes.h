// Minute bars: per security, a store of one-minute bars that the server
// sends as a history followed by live ticks and minute updates. The caller
// books a store (KelapiBookMinutesEx) and so do the bar data lines; the
// lines' bookings are counted, so one line going keeps the store for the
// others. Changes reach the caller as KELAPI_EVENT_NEWMINUTES and the bar
// data lines as bars.
//
// Each function is given the table context (core/table_context.h) and the
// table it uses; a function whose work reaches the data lines is given the
// feed tables (data_lines/feed_tables.h).
//
// Everything runs under the library lock (messages on the receive thread,
// exports on the caller's thread). Allocation failure throws std::bad_alloc.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/message_rows.h"
#include "keldaapi/keldaapi.h"

namespace kelda::kelapi {

struct FeedTables;
class TableContext;

// 28 bytes; prices in units of 10^-scale of the security; date 0 = the
// current trade date; time HHMM00.
struct MinuteBar {
  int32_t date;
  int32_t time;
  int32_t open;
  int32_t high;
  int32_t low;
  int32_t close;
  int32_t volume;
};
static_assert(sizeof(MinuteBar) == 28);

struct MinuteStore {
  std::vector<MinuteBar> bars;
  bool caller = false;     // booked by the caller
  int32_t lines = 0;       // bar data lines holding the store
  bool pending = false;    // history requested, not yet ended
  bool streaming = false;  // history begun
  // Its bars are of a session that was lost (or read back from the journal):
  // a first bar of the next session, history or live, earlier than the last
  // of them shows the server's day begun again, and replaces them from that
  // bar on.
  bool renew = false;
  // Booked, but the link refused the request (it is ending; a full send
  // queue keeps the request instead): the next booking asks again.
  bool refused = false;
  // Its request was made in a trading session that ended before the answer
  // came: the answer may never come whole (it names the security by a server
  // id that the new session confirms anew, and what comes in between is
  // dropped), so the new session's start asks again.
  bool ask_at_start = false;
  bool booked() const { return caller || lines > 0; }
};

struct MinuteStores {
  std::unordered_map<int32_t, MinuteStore> by_security;
  MinuteStore* find(int32_t security) {
    const auto it = by_security.find(security);
    return it == by_security.end() ? nullptr : &it->second;
  }
  void reset() { by_security.clear(); }
};

// ---- bookings ----
void book_minutes_for_lines(TableContext& ctx, MinuteStores& stores, int32_t security);
void release_minutes_for_lines(TableContext& ctx, MinuteStores& stores, int32_t security);

// ---- messages (receive thread; security given by server id) ----
// The minute-bar messages, as rows bound to the feed tables (a bar reaches
// the bar data lines).
TableMessages<FeedTables> minute_messages();
void on_minutes_history_begins(TableContext& ctx, FeedTables& feeds, int32_t server_id);
void on_minutes_history_ends(TableContext& ctx, FeedTables& feeds, int32_t server_id);
void on_minute_history_bar(TableContext& ctx, MinuteStores& stores, int32_t server_id, int32_t date,
                           const int32_t (&ohlcv)[5], int32_t time);
void on_minute_tick(TableContext& ctx, FeedTables& feeds, int32_t server_id, int32_t date, int32_t time, int32_t price,
                    int32_t quantity);
void on_minute_update(TableContext& ctx, FeedTables& feeds, int32_t server_id, int32_t date, int32_t time,
                      const int32_t (&ohlcv)[5]);

// ---- the session ----
void minutes_link_lost(TableContext& ctx, MinuteStores& stores);
// The session started: stores the data lines hold ask for their history,
// and so do those whose request a new trading session left unanswered.
void minutes_session_started(TableContext& ctx, FeedTables& feeds);
// Journal tags 40 (28 bytes, no date) and 61 (32 bytes).
void replay_minute_bar(TableContext& ctx, MinuteStores& stores, uint8_t tag, std::span<const uint8_t> payload);

// ---- exports (lock taken inside) ----
KelapiResult book_minutes(TableContext& ctx, MinuteStores& stores, uint32_t class_number, uint32_t security_number,
                          bool book);
KelapiResult get_minutes(TableContext& ctx, MinuteStores& stores, uint32_t class_number, uint32_t security_number,
                         int32_t from_time, uint32_t* count, KelapiMinuteRecord** records);

}  // namespace kelda::kelapi
