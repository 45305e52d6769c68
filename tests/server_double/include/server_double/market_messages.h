// Bodies of the trading server's market messages, written from their wire
// layouts (big-endian integers, texts as their characters and a zero,
// counted lists as a 16-bit count and the items, doubles as the big-endian
// bits of the IEEE value). Independent of the client's codec.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "server_double/server_double.h"

namespace kelda::server_double::market {

void put64(Bytes& b, uint64_t v);
void put_double(Bytes& b, double v);
void put_text(Bytes& b, const std::string& s);
int32_t get32(const Bytes& b, std::size_t at);  // 0 past the end

Bytes word32(int32_t v);
Bytes session_info(int32_t id, const std::string& server, const std::string& session);      // 0x803D
Bytes trading_session(const std::string& key, uint32_t date);                              // 0x22
// 0x803C; `firm` is the firm whose margin rules govern the class ("" for
// none), `flags` the class flags word as the server keeps it.
Bytes class_description(int32_t server_id, const std::string& code, const std::string& name,
                        const std::string& firm, uint32_t flags);
Bytes security(int32_t request, int32_t server_id, const std::string& code, const std::string& name,
               int16_t scale);                                                             // 0x8081
// 0x24; the captions default to the name. Texts as they travel (code page 866).
Bytes parameter(int32_t request, const std::string& name, uint16_t flags, int16_t scale,
                const std::string& short_caption = {}, const std::string& long_caption = {});
Bytes request_complete(int32_t request);                                                   // 0x2
Bytes server_ids(int32_t request, int32_t first_position, const std::vector<int32_t>& ids);  // 0x8038, last part
// 0x805F, 0x8060, 0x8061.
Bytes values(int32_t security, int32_t time, int32_t entry, uint64_t mask, const std::vector<int32_t>& ints,
             const std::vector<double>& doubles);
// 0x8052: one side of a level (a negative volume is the negative side).
Bytes price_level(int32_t security, int32_t price, int32_t volume, int32_t value);
// 0x808E: packed levels.
Bytes packed_levels(int32_t security, int16_t format, int16_t flags, const std::vector<int32_t>& words);
// 0x804F: a quote.
Bytes quote(int32_t number, int32_t security, int32_t price, const std::string& text);
// 0x8050: an order-book level.
Bytes book_level(int32_t security, int32_t price, int32_t quantity, uint32_t flags);

// The firm's rows, each in its table's newest form. Flags: 0x1 active,
// 0x2 cancelled, 0x4 sell.
inline constexpr uint16_t kOrderRow = 0x807B;
inline constexpr uint16_t kTradeRow = 0x806F;
inline constexpr uint16_t kStopOrderRow = 0x808F;

struct OrderRow {
  int32_t sequence = 0;
  int64_t number = 0;
  int32_t time = 0;  // HHMMSS
  uint32_t flags = 0;
  std::string client_code;
  std::string account;
  int32_t security = 0;
  int32_t price = 0;
  int32_t quantity = 0;
  int32_t balance = 0;
  int32_t trade_date = 0;  // YYYYMMDD
};
Bytes order_row(const OrderRow& o);

struct TradeRow {
  int32_t sequence = 0;
  int64_t number = 0;
  int64_t order_number = 0;
  int32_t time = 0;
  bool sell = false;
  std::string account;
  int32_t security = 0;
  int32_t price = 0;
  int32_t quantity = 0;
};
Bytes trade_row(const TradeRow& t);

struct StopOrderRow {
  int32_t sequence = 0;
  int64_t number = 0;
  int32_t time = 0;
  uint32_t flags = 0;
  std::string client_code;
  std::string account;
  int32_t security = 0;
  int32_t condition_security = 0;
  int32_t stop_price = 0;
  int32_t price = 0;
  int32_t quantity = 0;
  int64_t placed_order = 0;
  int32_t expiry_date = 0;
  int64_t linked_order = 0;
  int32_t linked_price = 0;
  int16_t kind = 1;
  uint32_t options = 0x20;
  int32_t offset = 0;
  int32_t spread = 0;
};
Bytes stop_order_row(const StopOrderRow& o);

// Data larger than one message goes in parts of at most kPartBytes, each
// flagged first (1), last (4) or abort (8).
inline constexpr std::size_t kPartBytes = 650;
inline constexpr uint16_t kServerMessagePart = 0xEE;
inline constexpr uint16_t kNamedBlockFirst = 0x8090;
inline constexpr uint16_t kNamedBlockNext = 0x8091;
inline constexpr uint16_t kNamedBlock = 0x8084;
// 0xEE: one part of a server message with its code.
Bytes server_message_part(int32_t code, int16_t flags, const Bytes& data);
// 0x8090: the first part of a named block; 0x8091: a further part.
Bytes named_block_first(int32_t block_id, int32_t request_word, int16_t flags, const Bytes& data,
                        const std::string& name);
Bytes named_block_next(int32_t block_id, int16_t flags, const Bytes& data);
// 0x8084: a part of a named block sent without a request, every part named.
Bytes named_block(int32_t block_id, int16_t flags, const Bytes& data, const std::string& name);
// The parts' flags of `data` cut into kPartBytes pieces, in order.
std::vector<Bytes> parts_of(const Bytes& data);
int16_t part_flags(std::size_t index, std::size_t count);

}  // namespace kelda::server_double::market
