/*
 * Ties every table's message rows to the library. visit_table_messages walks one fixed list of row
 * sets, each paired with the Library member that owns it, or with the library itself for the
 * session, market and two-factor rows. bind_table_messages walks it with a library and binds each
 * set to its table in the dispatch. table_message_rows walks it with no library and only gathers
 * the rows, in the list's order. on_table_message hands each received record to whichever library
 * is current.
 */
#include "session/table_messages.h"

#include "market/market.h"
#include "prices/prices.h"
#include "quotes/quotes.h"
#include "session/library.h"
#include "two_factor/two_factor.h"

namespace kelda::kelapi {
namespace {

// Calls visit(rows, table) for every table's rows; `table` is null when
// `lib` is.
template <typename Visit>
void visit_table_messages(Library* lib, Visit visit) {
  // Turns a pointer to a Library member into that member's address in lib, or into null when lib
  // is null, so one list serves both callers.
  const auto table = [lib](auto member) { return lib == nullptr ? nullptr : &(lib->*member); };
  visit(session_messages(), lib);
  visit(market_messages(), lib);
  visit(order_messages(), table(&Library::orders));
  visit(quote_messages(), table(&Library::quote_tables));
  visit(price_messages(), table(&Library::price_lists));
  visit(all_trade_messages(), table(&Library::feeds));
  visit(minute_messages(), table(&Library::feeds));
  visit(value_messages(), table(&Library::feeds));
  visit(trade_messages(), table(&Library::trades));
  visit(stop_order_messages(), table(&Library::stop_orders));
  visit(trade_account_messages(), table(&Library::trade_accounts));
  visit(trader_messages(), table(&Library::traders));
  visit(transaction_messages(), table(&Library::transactions));
  visit(negotiated_messages(), table(&Library::negotiated));
  visit(two_factor_messages(), lib);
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
  // The walk is given &lib, so table is never null when it is dereferenced here.
  visit_table_messages(&lib, [&dispatch](auto messages, auto* table) { dispatch.bind(messages, *table); });
}

std::vector<MessageRow> table_message_rows() {
  std::vector<MessageRow> rows;
  visit_table_messages(nullptr, [&rows](auto messages, auto*) {
    rows.insert(rows.end(), messages.rows.begin(), messages.rows.end());
  });
  return rows;
}

// With no current library the record is dropped.
void on_table_message(uint16_t id, const void* record) {
  if (Library* lib = current_library()) lib->dispatch_message(id, record);
}

}  // namespace kelda::kelapi
