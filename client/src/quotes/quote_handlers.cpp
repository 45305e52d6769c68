// The quote and order-book messages the library receives: each older layout is
// brought to the newest form (see messages/handlers.h for the rules every
// handler follows).
#include <cstring>

#include "messages/handlers.h"
#include "messages/records_values.h"
#include "quotes/quotes.h"
#include "session/handler_support.h"

namespace kelda::kelapi {

namespace {

constexpr auto take_older_quote = [](Library& lib, const Msg00BF_QuoteOld& old) {
  on_quote(lib, quote_from_older(old));
};

// The security's id, 32 bits wide in the newer messages and 16 in the older ones.
constexpr auto take_book_begin = [](Library& lib, const auto& word) { on_order_book_begin(lib, word.value); };
constexpr auto take_book_end = [](Library& lib, const auto& word) { on_order_book_end(lib, word.value); };

constexpr auto take_older_level = [](Library& lib, const Msg00C7_OrderBookLevelOld& old) {
  BookLevel l;
  std::memset(&l, 0, sizeof l);
  l.flags = old.flags;
  std::memcpy(l.text1, old.text1, sizeof l.text1);
  l.security_id = old.security_id;
  l.price = old.price;
  l.quantity = old.quantity;
  std::memcpy(l.text2, old.text2, sizeof old.text2);
  l.text2[sizeof old.text2 - 1] = '\0';
  l.second_price = old.second_price;
  l.value = old.value;
  on_order_book_level(lib, l);
};

constexpr MessageHandlerEntry kQuoteMessages[] = {
    {0x804F, on_received<Msg804F_Quote, on_quote, KELAPI_RECORD_END(Msg804F_Quote, price17)>},
    {0x00BF, on_received<Msg00BF_QuoteOld, take_older_quote, KELAPI_RECORD_END(Msg00BF_QuoteOld, price9)>},
    {0x00C2, on_received_signal<on_quotes_restart>},
    {0x804D, on_received<Word32, take_book_begin>},
    {0x00C5, on_received<Word16, take_book_begin>},
    {0x804E, on_received<Word32, take_book_end>},
    {0x00C6, on_received<Word16, take_book_end>},
    {0x8050,
     on_received<Msg8050_OrderBookLevel, on_order_book_level, KELAPI_RECORD_END(Msg8050_OrderBookLevel, word2)>},
    {0x00C7, on_received<Msg00C7_OrderBookLevelOld, take_older_level,
                         KELAPI_RECORD_END(Msg00C7_OrderBookLevelOld, value)>},
};

}  // namespace

std::span<const MessageHandlerEntry> quote_messages() { return kQuoteMessages; }

}  // namespace kelda::kelapi
