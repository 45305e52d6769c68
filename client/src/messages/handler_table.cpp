// The handler table: one entry per received message id, sorted by id. The
// tables that name their messages as rows give them here; the others are
// listed below.
#include <algorithm>
#include <vector>

#include "handlers.h"
#include "message_set.h"

namespace kelda::kelapi {
namespace {

// Entries for ids that come from no row table, most of them bound to on_dropped_message. They need
// not be in id order, because the whole table is sorted below.
constexpr MessageHandlerEntry kEntries[] = {
    // Session.
    {0x0001, on_dropped_message},
    {0x0002, on_0002_request_complete},
    {0x0020, on_dropped_message},
    {0x0021, on_0021_session_info_old},
    {0x0022, on_0022_trading_session},
    {0x0028, on_dropped_message},
    {0x004A, on_004A_class_lists_end},
    {0x0085, on_0085_character_mode},
    {0x8001, on_dropped_message},
    {0x803C, on_803C_class_description},
    {0x803D, on_803D_session_info},
    {0x808D, on_dropped_message},
    // Accepted and dropped.
    {0x0090, on_dropped_message},
    {0x00A8, on_dropped_message},
    {0x00AC, on_dropped_message},
    {0x00AE, on_dropped_message},
    {0x00B0, on_dropped_message},
    {0x00B2, on_dropped_message},
    {0x00B4, on_dropped_message},
    {0x00B6, on_dropped_message},
    {0x00BC, on_dropped_message},
    {0x00F9, on_dropped_message},
    // Classes and securities.
    {0x00D0, on_00D0_server_ids_old},
    {0x8037, on_8037_class_texts},
    {0x8038, on_8038_server_ids},
    {0x803B, on_803B_security_description_old},
    {0x8081, on_8081_security_description},
    // Parameter descriptions.
    {0x0024, on_0024_parameter_description},
    // Older forms of negotiated deals, trades and reports, dropped.
    {0x007D, on_dropped_message},
    {0x00DD, on_dropped_message},
    {0x00DE, on_dropped_message},
    {0x00F5, on_dropped_message},
    {0x00F7, on_dropped_message},
    {0x8010, on_dropped_message},
    {0x8011, on_dropped_message},
    {0x8012, on_dropped_message},
    {0x8057, on_dropped_message},
    {0x805C, on_dropped_message},
    {0x8078, on_dropped_message},
    // Transaction kinds and fields, dropped.
    {0x0048, on_dropped_message},
    {0x00DB, on_dropped_message},
};

}  // namespace

const MessageHandlerEntry* kelapi_handler_table() {
  // A function-local static, so the table is built once on the first call; C++ guarantees a single
  // initialisation even when several threads call at the same time.
  static const std::vector<MessageHandlerEntry> table = [] {
    std::vector<MessageHandlerEntry> entries(std::begin(kEntries), std::end(kEntries));
    // Room for every handled message plus the terminating entry.
    entries.reserve(kHandledMessageCount + 1);
    // Each table's rows are appended after the hand-written entries.
    for (auto rows : {order_messages(), trade_messages(), stop_order_messages(), trade_account_messages(),
                      futures_messages(), position_messages(), firm_messages(), depo_account_messages(),
                      negotiated_messages(), trader_messages(), two_factor_messages(), news_messages(),
                      rule_file_messages(), limit_messages(), transaction_messages(),
                      minute_messages(), all_trade_messages(), multipart_messages(),
                      quote_messages(), price_messages(), value_messages()}) {
      entries.insert(entries.end(), rows.begin(), rows.end());
    }
    // Sorted by id so that the returned table is in id order.
    std::sort(entries.begin(), entries.end(),
              [](const MessageHandlerEntry& a, const MessageHandlerEntry& b) { return a.id < b.id; });
    // The {0, nullptr} entry marks the end, since the caller receives only a pointer.
    entries.push_back(MessageHandlerEntry{0, nullptr});
    return entries;
  }();
  // The pointer stays valid for the rest of the program, because the vector is static and never
  // changes after it is built.
  return table.data();
}

}  // namespace kelda::kelapi
