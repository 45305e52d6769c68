// The handler table of the protocol library: one entry per received message
// id, sorted by id. The messages that are accepted and dropped are listed
// here; the tables' rows (session/table_messages.h) give the rest.
#include <algorithm>
#include <vector>

#include "messages/handlers.h"
#include "messages/message_set.h"
#include "session/table_messages.h"

namespace kelda::kelapi {
namespace {

constexpr MessageHandlerEntry kEntries[] = {
    // Session: accepted and dropped.
    {0x0001, on_dropped_message},
    {0x0020, on_dropped_message},
    {0x0028, on_dropped_message},
    {0x8001, on_dropped_message},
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
  static const std::vector<MessageHandlerEntry> table = [] {
    std::vector<MessageHandlerEntry> entries(std::begin(kEntries), std::end(kEntries));
    entries.reserve(kHandledMessageCount + 1);
    for (const MessageRow& row : table_message_rows()) entries.push_back(MessageHandlerEntry{row.id, on_table_message});
    std::sort(entries.begin(), entries.end(),
              [](const MessageHandlerEntry& a, const MessageHandlerEntry& b) { return a.id < b.id; });
    entries.push_back(MessageHandlerEntry{0, nullptr});
    return entries;
  }();
  return table.data();
}

}  // namespace kelda::kelapi
