// The quote and order-book messages the library receives, as rows
// (core/message_rows.h): each older layout is brought to the newest form.
#include <cstring>

#include "core/message_rows.h"
#include "messages/records_values.h"
#include "quotes/quotes.h"

namespace kelda::kelapi {

namespace {

// The older quote is widened by quote_from_older, which zeroes the fields it lacks.
constexpr auto take_older_quote = [](TableContext& ctx, QuoteTables& tables, const Msg00BF_QuoteOld& old) {
  on_quote(ctx, tables, quote_from_older(old));
};

// The security's id, 32 bits wide in the newer messages and 16 in the older ones.
constexpr auto take_book_begin = [](TableContext& ctx, QuoteTables& tables, const auto& word) {
  // Generic lambda: instantiated for Word32 (0x804D) and Word16 (0x00C5), the 16-bit id being
  // widened to int32_t.
  on_order_book_begin(ctx, tables, word.value);
};
constexpr auto take_book_end = [](TableContext& ctx, QuoteTables& tables, const auto& word) {
  on_order_book_end(ctx, tables, word.value);
};

// Builds the newer level from the older layout: the zero fill covers fields the old one lacks.
constexpr auto take_older_level = [](TableContext& ctx, QuoteTables& tables, const Msg00C7_OrderBookLevelOld& old) {
  BookLevel l;
  std::memset(&l, 0, sizeof l);
  l.flags = old.flags;
  std::memcpy(l.text1, old.text1, sizeof l.text1);
  l.security_id = old.security_id;
  l.price = old.price;
  l.quantity = old.quantity;
  // Only the older text2's width is copied, and its last byte is made the terminator.
  std::memcpy(l.text2, old.text2, sizeof old.text2);
  l.text2[sizeof old.text2 - 1] = '\0';
  l.second_price = old.second_price;
  l.value = old.value;
  on_order_book_level(ctx, tables, l);
};

using QuoteRows = RowsOf<QuoteTables>;

// 0x00C2 has no body and only signals a restart; each newer and older code pair shares one
// handler.
constexpr MessageRow kQuoteMessages[] = {
    QuoteRows::received<Msg804F_Quote, on_quote, KELAPI_RECORD_END(Msg804F_Quote, price17)>(0x804F),
    QuoteRows::received<Msg00BF_QuoteOld, take_older_quote, KELAPI_RECORD_END(Msg00BF_QuoteOld, price9)>(0x00BF),
    QuoteRows::signal<on_quotes_restart>(0x00C2),
    QuoteRows::received<Word32, take_book_begin>(0x804D),
    QuoteRows::received<Word16, take_book_begin>(0x00C5),
    QuoteRows::received<Word32, take_book_end>(0x804E),
    QuoteRows::received<Word16, take_book_end>(0x00C6),
    QuoteRows::received<Msg8050_OrderBookLevel, on_order_book_level, KELAPI_RECORD_END(Msg8050_OrderBookLevel, word2)>(
        0x8050),
    QuoteRows::received<Msg00C7_OrderBookLevelOld, take_older_level,
                        KELAPI_RECORD_END(Msg00C7_OrderBookLevelOld, value)>(0x00C7),
};

}  // namespace

// The rows have static storage, so the returned table stays valid.
TableMessages<QuoteTables> quote_messages() { return {kQuoteMessages}; }

}  // namespace kelda::kelapi
