/*
 * Records everything the library's events tell the test's caller into the shared g_caller and
 * checks each announcement as it arrives. on_event handles every event under g_mutex. It reads
 * announced trade, order and stop-order rows back through the library to catch unreadable rows,
 * repeats and rows of missing or withdrawn classes. It also keeps account and news row numbers for
 * the closing check, and checks transaction replies and joined data blocks. Each event ends with
 * g_changed.notify_all() for any waiting thread. record() keeps a short trail that each fault
 * carries, and write_day_settings() writes the library's settings file.
 */
#include "trading_day_caller.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "server_double/sekura_channel.h"
#include "testsupport/test_dir.h"

namespace kelda::kelapi::test::day {

namespace sd = kelda::server_double;

namespace {
// A row the library let go once read is asked for again by the next link
// (from the rows it still holds on): the caller that keeps it sees it again.
bool read_once(uint32_t flags_of_table) { return (g_caller.init_flags & flags_of_table) != 0; }

void keep_state(std::map<double, RowState>& table, double key, RowState state, const char* what,
                const std::set<double>& resent, bool read_once_rows) {
  // A known key announced again with the same state is a fault, unless the test marked it resent
  // or the table is read once; the state is overwritten in every case, so the next repeat is
  // compared with the latest.
  auto [it, added] = table.emplace(key, state);
  if (!added && it->second == state && !resent.contains(key) && !read_once_rows) {
    row_fault(std::string(what) + " " + number_text(key) + " announced again unchanged");
  }
  it->second = state;
}

// A row event of a class-bound table names a class the caller can read.
void check_row_class(uint32_t class_number, const char* what, double number) {
  KelapiClassRecord c{};
  // A class that reads but has no securities also counts as not there.
  if (KelapiGetClassEx3(class_number, &c, sizeof c) != KELAPI_OK || c.security_count == 0) {
    row_fault(std::string(what) + " " + number_text(number) + " announced while its class " +
              std::to_string(class_number) + " is not there to read");
  } else if (g_caller.withdrawn_classes.contains(std::string(c.code, strnlen(c.code, sizeof c.code)))) {
    row_fault(std::string(what) + " " + number_text(number) + " announced while the server withdrew its class " +
              c.code);
  }
}

// A transaction reply: raised once, in the form the init flags ask for.
void keep_reply(bool record_form, uint32_t trans_id, int16_t status, const char* text) {
  // Bit 0x2 of the init flags asks for the record-form reply event; a reply in the other form is a
  // fault.
  const bool wanted = (g_caller.init_flags & 0x2u) != 0;
  if (record_form != wanted) {
    fault("reply " + std::to_string(trans_id) + " raised as event " + (record_form ? "34" : "13") +
          " with init flags " + std::to_string(g_caller.init_flags));
  }
  ReplySeen& seen = g_caller.replies[trans_id];
  // The fault fires only at exactly the second reply, so a third adds nothing; status and text
  // keep the latest reply.
  if (++seen.times == 2) fault("reply " + std::to_string(trans_id) + " raised twice");
  seen.status = status;
  seen.text = text;
}

}  // namespace

std::mutex g_mutex;
std::condition_variable g_changed;
Caller g_caller;
std::string g_moves;

void record(const std::string& what) {
  g_moves += what + " ";
  // Only the last 1000 characters are kept, trimmed from the front.
  if (g_moves.size() > 1000) g_moves.erase(0, g_moves.size() - 1000);
}

void fault(const std::string& what) {
  // Each list stops at 20 entries so a cascade of failures does not flood the report.
  if (g_caller.faults.size() < 20) g_caller.faults.push_back(what + " (after: " + g_moves + ")");
}
void row_fault(const std::string& what) {
  if (g_caller.row_faults.size() < 20) g_caller.row_faults.push_back(what + " (after: " + g_moves + ")");
}

void clear_tables(bool connect) {
  const uint32_t flags = g_caller.init_flags;
  // With connect set, trades survive if any bit of 0x280 is set, and orders if any bit of 0x300 is
  // set; every other table is always emptied.
  if (!connect || (flags & 0x280u) == 0) g_caller.trades.clear();
  if (!connect || (flags & 0x300u) == 0) g_caller.orders.clear();
  g_caller.quotes.clear();
  g_caller.all_trades.clear();
  g_caller.stop_orders.clear();
  g_caller.accounts = {};
}

// Row numbers arrive as doubles; the cast drops any fraction, so 42.0 prints as 42.
std::string number_text(double n) { return std::to_string(static_cast<long long>(n)); }

std::string result_text(KelapiResult r) {
  char text[16];
  // A result of 5 prints as 0x00000005.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(r));
  return text;
}

int on_event(uint32_t code, uintptr_t wparam, uintptr_t lparam) {
  const auto row = static_cast<uint32_t>(lparam);
  // The lock covers the library reads and the whole update, so a waiting thread never sees a
  // half-recorded event.
  std::lock_guard lock(g_mutex);
  switch (code) {
    case KELAPI_EVENT_START:
      ++g_caller.starts;
      record("(start)");
      break;
    case KELAPI_EVENT_NEWSTATUS:
      if (wparam == 1) {
        ++g_caller.links_lost;
        record("(lost)");
        // For a lost link, lparam carries the reason text; a null or empty reason is a fault.
        if (lparam == 0 || *reinterpret_cast<const char*>(lparam) == '\0') fault("a lost link without its reason");
      } else if (wparam == 2) {
        ++g_caller.new_days;
        record("(new-day)");
        clear_tables();
      }
      break;
    case KELAPI_EVENT_NEWTRADE: {
      KelapiTradeRecord r{};
      const KelapiResult read = KelapiGetTradeEx7(row, &r, sizeof r);
      if (read != KELAPI_OK) {
        row_fault("trade row " + std::to_string(row) + " announced but not readable");
      } else if (!g_caller.trades.insert(r.trade_number).second && !read_once(0x280)) {
        row_fault("trade " + number_text(r.trade_number) + " (row " + std::to_string(row) + ") announced twice");
      } else {
        check_row_class(r.class_number, "trade", r.trade_number);
      }
      if (read == KELAPI_OK) g_caller.trade_times[r.trade_number] = {r.time, 0};
      break;
    }
    case KELAPI_EVENT_NEWALLTRADE:
      g_caller.all_trades.insert(row);
      break;
    case KELAPI_EVENT_NEWQUOTE:
      // Quotes are tracked by row number alone.
      if (!g_caller.quotes.insert(row).second) row_fault("quote " + std::to_string(row) + " announced twice");
      break;
    case KELAPI_EVENT_NEWORDER: {
      KelapiOrderRecord r{};
      const KelapiResult read = KelapiGetOrderEx6(row, &r, sizeof r);
      if (read != KELAPI_OK) {
        row_fault("order row " + std::to_string(row) + " announced but not readable: " + result_text(read));
      } else {
        keep_state(g_caller.orders, r.order_number, {r.flags, r.balance}, "order", g_caller.orders_resent,
                   read_once(0x300));
        check_row_class(r.class_number, "order", r.order_number);
        g_caller.order_times[r.order_number] = {r.time, r.trade_date};
      }
      break;
    }
    case KELAPI_EVENT_NEWSTOPORDER: {
      KelapiStopOrderRecord r{};
      const KelapiResult read = KelapiGetStopOrderEx4(row, &r, sizeof r);
      if (read != KELAPI_OK) {
        row_fault("stop order row " + std::to_string(row) + " announced but not readable: " + result_text(read));
      } else {
        keep_state(g_caller.stop_orders, r.stop_order_number, {r.flags, r.balance}, "stop order",
                   g_caller.stop_orders_resent, false);
        check_row_class(r.class_number, "stop order", r.stop_order_number);
        g_caller.stop_order_times[r.stop_order_number] = {r.time, 0};
      }
      break;
    }
    case KELAPI_EVENT_SERVERMESSAGE:
    case KELAPI_EVENT_DATABLOCK: {
      uint32_t length = 0;
      const uint8_t* data = nullptr;
      if (code == KELAPI_EVENT_SERVERMESSAGE) {
        const auto* m = reinterpret_cast<const KelapiServerMessage*>(lparam);
        length = m->length;
        data = m->data;
      } else {
        const auto* b = reinterpret_cast<const KelapiDataBlock*>(lparam);
        length = b->data_length;
        data = b->data;
      }
      // The joined bytes must equal one block the server double sent unsplit; only the first 40
      // characters go into the fault.
      const std::string whole(reinterpret_cast<const char*>(data), length);
      ++g_caller.blocks_seen;
      if (!g_caller.whole_blocks.contains(whole)) {
        row_fault(std::string(code == KELAPI_EVENT_SERVERMESSAGE ? "server message" : "named block") + " of " +
                  std::to_string(length) + " bytes joined from parts the server never sent together: \"" +
                  whole.substr(0, 40) + "...\"");
      }
      break;
    }
    // The account tables: a row is read at the close (trading_day_accounts.h).
    case KELAPI_EVENT_NEWMONEYLIMIT: g_caller.accounts.money_limits.insert(row); break;
    case KELAPI_EVENT_KILLMONEYLIMIT: g_caller.accounts.money_limits.erase(row); break;
    case KELAPI_EVENT_NEWDEPOLIMIT: g_caller.accounts.depo_limits.insert(row); break;
    case KELAPI_EVENT_KILLDEPOLIMIT: g_caller.accounts.depo_limits.erase(row); break;
    case KELAPI_EVENT_NEWFUTURESLIMIT: g_caller.accounts.futures_limits.insert(row); break;
    case KELAPI_EVENT_KILLFUTURESLIMIT: g_caller.accounts.futures_limits.erase(row); break;
    case KELAPI_EVENT_NEWFUTURESHOLDING: g_caller.accounts.futures_holdings.insert(row); break;
    case KELAPI_EVENT_NEWACCOUNTPOSITION: g_caller.accounts.positions.insert(row); break;
    case KELAPI_EVENT_NEWNEWS:
      // wparam 0 adds a news row; any other value deletes it.
      if (wparam == 0) {
        g_caller.accounts.news.insert(row);
      } else {
        g_caller.accounts.news.erase(row);
      }
      break;
    case KELAPI_EVENT_TRANSREPLY:
      // wparam packs the transaction id in its high 16 bits and the status in its low 16, so
      // 0x00070003 is transaction 7 with status 3.
      keep_reply(false, static_cast<uint32_t>(wparam >> 16), static_cast<int16_t>(wparam & 0xFFFF),
                 reinterpret_cast<const char*>(lparam));
      break;
    case KELAPI_EVENT_TRANSREPLYEX: {
      // In the record form, wparam is the reply record's address.
      const auto* r = reinterpret_cast<const KelapiTransReply*>(wparam);
      keep_reply(true, r->trans_id, r->status, r->text);
      break;
    }
    default: break;
  }
  // Notifies after every event, handled or not, so a waiter rechecks its condition.
  g_changed.notify_all();
  return 0;
}

void write_day_settings(const std::string& path, uint16_t port, bool sekura,
                        std::optional<uint16_t> check_seconds) {
  // The key-ring directory beside the program is created when missing; test key rings are
  // installed into it only for Sekura.
  const std::filesystem::path rings = kelda::test::program_dir() / "trading-day";
  std::filesystem::create_directories(rings);
  if (sekura) sd::use_test_key_rings(kelda::test::test_data("sekura32"), rings);
  const std::string provider = sekura ? "Sekura32" : "NullCipher";
  // Both cipher providers are always listed and CipherCryptoProvider picks one; auth-name is empty
  // for the null cipher, and check-tmo is written only when seconds are given.
  kelda::test::write_file_bytes(
      path, "[connect]\r\ntrade-server-ip-address=127.0.0.1\r\nport=" + std::to_string(port) +
                "\r\nauth-name=" + (sekura ? "KeldaServer" : "") +
                (check_seconds ? "\r\ncheck-tmo=" + std::to_string(*check_seconds) : std::string()) +
                "\r\n"
                "[CryptoProviders]\r\nNullCipher=1\r\nSekura32=1\r\n"
                "[NullCipher]\r\nModule=NullCipher.DLL\r\nIniFile=\r\n"
                "[Sekura32]\r\nModule=Sekura32_Pr.DLL\r\nIniFile=\r\n"
                "[CryptoProvidersSettings]\r\nCipherCryptoProvider=" +
                provider + "\r\n");
}


}  // namespace kelda::kelapi::test::day
