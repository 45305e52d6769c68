#include "session/table_messages.h"

#include "market/market.h"
#include "session/library.h"

namespace kelda::kelapi {
namespace {

// Calls visit(rows, table) for every table's rows; `table` is null when
// `lib` is.
template <typename Visit>
void visit_table_messages(Library* lib, Visit visit) {
  const auto table = [lib](auto member) { return lib == nullptr ? nullptr : &(lib->*member); };
  visit(session_messages(), lib);
  visit(market_messages(), lib);
  visit(order_messages(), table(&Library::orders));
  visit(futures_messages(), table(&Library::futures));
  visit(position_messages(), table(&Library::positions));
  visit(firm_messages(), table(&Library::firms));
  visit(depo_account_messages(), table(&Library::depo_accounts));
  visit(limit_messages(), table(&Library::limits));
  visit(news_messages(), table(&Library::news));
  visit(rule_file_messages(), table(&Library::rule_files));
  visit(multipart_messages(), table(&Library::multipart));
}

}  // namespace

void bind_table_messages(Library& lib, MessageDispatch& dispatch) {
  visit_table_messages(&lib, [&dispatch](auto messages, auto* table) { dispatch.bind(messages, *table); });
}

std::vector<uint16_t> table_message_ids() {
  std::vector<uint16_t> ids;
  visit_table_messages(nullptr, [&ids](auto messages, auto*) {
    for (const MessageRow& row : messages.rows) ids.push_back(row.id);
  });
  return ids;
}

void on_table_message(uint16_t id, const void* record) {
  if (Library* lib = current_library()) lib->dispatch_message(id, record);
}

}  // namespace kelda::kelapi
