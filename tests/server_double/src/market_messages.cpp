/*
 * Builds the bodies of the demo server's market messages as byte vectors, with every number
 * big-endian, each double as its raw eight bytes, each text followed by one zero byte, and each
 * field a row does not carry written as zero or an empty text so that every builder's layout stays
 * fixed. Data too large for one message is cut by parts_of into pieces of kPartBytes. Each piece
 * is wrapped by one of the part builders, which share part_body, and is flagged by
 * part_flags(index, count), which marks the first and the last piece.
 */
#include "server_double/market_messages.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace kelda::server_double::market {

// High word first: 0x0000000100000002 gives the bytes 00 00 00 01 00 00 00 02.
void put64(Bytes& b, uint64_t v) {
  put32(b, static_cast<uint32_t>(v >> 32));
  put32(b, static_cast<uint32_t>(v));
}

// memcpy takes the double's bit pattern as an integer, so the eight bytes go out big-endian
// whatever the host's byte order is.
void put_double(Bytes& b, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  put64(b, bits);
}

// An empty string gives the single zero byte.
void put_text(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}

// Gives 0 when fewer than four bytes remain from at, so a short body reads as 0 and not past its
// end.
int32_t get32(const Bytes& b, std::size_t at) {
  if (b.size() < at + 4) return 0;
  return static_cast<int32_t>((uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
                              b[at + 3]);
}

// A body of one word: 5 gives 00 00 00 05, and a negative value goes out as its two's-complement
// bits.
Bytes word32(int32_t v) {
  Bytes b;
  put32(b, static_cast<uint32_t>(v));
  return b;
}

// Fields in fixed order: id, the server's and the session's texts around two fixed texts, then two
// zero words.
Bytes session_info(int32_t id, const std::string& server, const std::string& session) {
  Bytes b;
  put32(b, static_cast<uint32_t>(id));
  put_text(b, server);
  put_text(b, "Trading");
  put_text(b, "CODE");
  put_text(b, session);
  put32(b, 0);
  put32(b, 0);
  return b;
}

// The date is written as the plain number given, for example 20240105 as 0x0134D7D9.
Bytes trading_session(const std::string& key, uint32_t date) {
  Bytes b;
  put_text(b, key);
  put32(b, 0);
  put32(b, date);
  return b;
}

// The zero words and the zero 16-bit count (an empty list) are fields the demo leaves unset, and
// the versions stay at 1.
Bytes class_description(int32_t server_id, const std::string& code, const std::string& name,
                        const std::string& firm, uint32_t flags) {
  Bytes b;
  put32(b, static_cast<uint32_t>(server_id));
  put_text(b, code);
  put_text(b, name);
  put32(b, flags);
  put32(b, 0);
  put32(b, 0);
  put32(b, 0x800);  // table flags
  put_text(b, firm);
  put32(b, 1);      // securities version
  put32(b, 1);      // parameters version
  put32(b, 0);
  put16(b, 0);      // an empty list
  put32(b, 0);
  return b;
}

// The code goes in twice, around the name, and the currency text is always "RUB". A negative scale
// keeps its bits through the 16-bit cast.
Bytes security(int32_t request, int32_t server_id, const std::string& code, const std::string& name,
               int16_t scale) {
  Bytes b;
  put32(b, static_cast<uint32_t>(request));
  put32(b, static_cast<uint32_t>(server_id));
  put_text(b, code);
  put_text(b, name);
  put_text(b, code);
  put32(b, 1);
  put64(b, 0);
  put_text(b, "RUB");
  put16(b, static_cast<uint16_t>(scale));
  put32(b, 0);
  put32(b, 1);  // trading unit
  put_text(b, "");
  put_text(b, "");
  return b;
}

// Only the request's low 16 bits are written. An empty short or long caption falls back to the
// name.
Bytes parameter(int32_t request, const std::string& name, uint16_t flags, int16_t scale,
                const std::string& short_caption, const std::string& long_caption) {
  Bytes b;
  put16(b, static_cast<uint16_t>(request));
  b.push_back(1);
  put16(b, flags);
  put16(b, static_cast<uint16_t>(scale));
  put_text(b, name);
  put_text(b, short_caption.empty() ? name : short_caption);
  put_text(b, long_caption.empty() ? name : long_caption);
  put_text(b, "");
  return b;
}

// The request goes out as 16 bits only.
Bytes request_complete(int32_t request) {
  Bytes b;
  put16(b, static_cast<uint16_t>(request));
  return b;
}

// The count of ids is a 16-bit field, followed by that many 32-bit ids.
Bytes server_ids(int32_t request, int32_t first_position, const std::vector<int32_t>& ids) {
  Bytes b;
  put32(b, static_cast<uint32_t>(request));
  put16(b, 4);  // the last part
  put32(b, static_cast<uint32_t>(first_position));
  put16(b, static_cast<uint16_t>(ids.size()));
  for (int32_t id : ids) put32(b, static_cast<uint32_t>(id));
  return b;
}

// The mask goes low word first, unlike put64: 0x0000000300000001 writes 00000001 and then
// 00000003. Each list has a 16-bit count before its items.
Bytes values(int32_t security, int32_t time, int32_t entry, uint64_t mask, const std::vector<int32_t>& ints,
             const std::vector<double>& doubles) {
  Bytes b;
  put32(b, static_cast<uint32_t>(security));
  put32(b, static_cast<uint32_t>(time));
  put32(b, static_cast<uint32_t>(entry));
  put32(b, static_cast<uint32_t>(mask));
  put32(b, static_cast<uint32_t>(mask >> 32));
  put16(b, static_cast<uint16_t>(ints.size()));
  for (int32_t v : ints) put32(b, static_cast<uint32_t>(v));
  put16(b, static_cast<uint16_t>(doubles.size()));
  for (double d : doubles) put_double(b, d);
  return b;
}

Bytes price_level(int32_t security, int32_t price, int32_t volume, int32_t value) {
  Bytes b;
  for (int32_t v : {security, price, volume, value}) put32(b, static_cast<uint32_t>(v));
  return b;
}

// The words follow their 16-bit count, after the security, the format and the flags.
Bytes packed_levels(int32_t security, int16_t format, int16_t flags, const std::vector<int32_t>& words) {
  Bytes b;
  put32(b, static_cast<uint32_t>(security));
  put16(b, static_cast<uint16_t>(format));
  put16(b, static_cast<uint16_t>(flags));
  put16(b, static_cast<uint16_t>(words.size()));
  for (int32_t w : words) put32(b, static_cast<uint32_t>(w));
  return b;
}

// The one price fills all three price fields, and every other field is zero or empty.
Bytes quote(int32_t number, int32_t security, int32_t price, const std::string& text) {
  Bytes b;
  put32(b, static_cast<uint32_t>(number));
  put64(b, 0);
  put32(b, 0);
  put32(b, 0);  // flags
  put_text(b, text);
  put_text(b, "");
  put32(b, static_cast<uint32_t>(security));
  put32(b, static_cast<uint32_t>(price));
  put32(b, 0);
  put_text(b, "RUB");
  put32(b, static_cast<uint32_t>(price));
  put32(b, static_cast<uint32_t>(price));
  put_double(b, 0);
  put16(b, 0);
  put_double(b, 0);
  put32(b, 0);
  put16(b, 0);
  put_double(b, 0);
  put32(b, 0);
  put32(b, 0);
  return b;
}

// Flag bit 4 picks "BUY" and otherwise "SELL". The value uses integer division first: price 1234
// and quantity 5 give 123 * 5 = 615.
Bytes book_level(int32_t security, int32_t price, int32_t quantity, uint32_t flags) {
  Bytes b;
  put32(b, flags);
  put_text(b, "BOOK");
  put32(b, static_cast<uint32_t>(security));
  put32(b, static_cast<uint32_t>(price));
  put32(b, static_cast<uint32_t>(quantity));
  put_text(b, flags & 4 ? "BUY" : "SELL");
  put32(b, static_cast<uint32_t>(price));
  put32(b, static_cast<uint32_t>(price / 10 * quantity));
  put64(b, 0);
  put64(b, 0);
  put16(b, 0);
  put32(b, 0);
  return b;
}

// The value is multiplied in double, so a large price times quantity does not overflow an int. The
// order number also goes out as a double.
Bytes order_row(const OrderRow& o) {
  Bytes b;
  put32(b, static_cast<uint32_t>(o.sequence));
  put_double(b, static_cast<double>(o.number));
  put32(b, static_cast<uint32_t>(o.time));
  put32(b, o.flags);
  put_text(b, "demo");
  put_text(b, "");
  put_text(b, o.client_code);
  put_text(b, o.account);
  put32(b, static_cast<uint32_t>(o.security));
  put32(b, static_cast<uint32_t>(o.price));
  put32(b, static_cast<uint32_t>(o.quantity));
  put32(b, static_cast<uint32_t>(o.balance));
  put_double(b, static_cast<double>(o.price) * o.quantity);  // value
  put_double(b, 0);
  put32(b, 0);
  put32(b, 0);
  put_text(b, "");
  put32(b, 0);
  put_text(b, "");
  put32(b, 0);
  put32(b, 0);
  put32(b, static_cast<uint32_t>(o.trade_date));
  put_text(b, "");
  put32(b, 0);
  put64(b, 0);
  put32(b, 0);
  return b;
}

// A sell trade carries flag 0x4, and a buy trade carries none.
Bytes trade_row(const TradeRow& t) {
  Bytes b;
  put32(b, static_cast<uint32_t>(t.sequence));
  put_double(b, static_cast<double>(t.number));
  put_double(b, static_cast<double>(t.order_number));
  put32(b, static_cast<uint32_t>(t.time));
  put_text(b, "demo");
  put_text(b, "");
  put_text(b, "");
  put_text(b, t.account);
  put32(b, static_cast<uint32_t>(t.security));
  put32(b, static_cast<uint32_t>(t.price));
  put32(b, static_cast<uint32_t>(t.quantity));
  put_double(b, static_cast<double>(t.price) * t.quantity);
  put_double(b, 0);
  put32(b, 0);
  put_text(b, "");
  put_text(b, "");
  put32(b, t.sell ? 0x4u : 0u);  // flags
  put32(b, 0);
  put32(b, 0);
  put_text(b, "");
  for (int i = 0; i < 3; ++i) put_double(b, 0);
  put16(b, 0);
  for (int i = 0; i < 3; ++i) put32(b, 0);
  put16(b, 0);
  for (int i = 0; i < 3; ++i) put_double(b, 0);
  put32(b, 0);
  put_text(b, "");
  put_text(b, "");
  put16(b, 0);  // empty counted texts
  put16(b, 0);
  return b;
}

// The balance is the quantity only while flag bit 0x1 is set. The filled field is the quantity
// once an order has been placed (placed_order not 0), else 0.
Bytes stop_order_row(const StopOrderRow& o) {
  Bytes b;
  put32(b, static_cast<uint32_t>(o.sequence));
  put_double(b, static_cast<double>(o.number));
  put32(b, static_cast<uint32_t>(o.time));
  put32(b, o.flags);
  put_text(b, o.client_code);  // the comment
  put_text(b, "");
  put_text(b, o.account);
  put32(b, static_cast<uint32_t>(o.security));
  put16(b, 0);
  put32(b, static_cast<uint32_t>(o.stop_price));
  put32(b, static_cast<uint32_t>(o.price));
  put32(b, static_cast<uint32_t>(o.quantity));
  put_double(b, static_cast<double>(o.placed_order));
  put32(b, static_cast<uint32_t>(o.expiry_date));
  put32(b, 0);
  put_text(b, "");
  put32(b, static_cast<uint32_t>(o.condition_security));
  put_double(b, static_cast<double>(o.linked_order));
  put32(b, static_cast<uint32_t>(o.linked_price));
  put16(b, static_cast<uint16_t>(o.kind));
  put32(b, 0);
  put64(b, 0);
  put32(b, o.options);
  put32(b, static_cast<uint32_t>(o.offset));
  put32(b, static_cast<uint32_t>(o.spread));
  put32(b, static_cast<uint32_t>((o.flags & 0x1u) != 0 ? o.quantity : 0));  // balance
  put32(b, 0);
  put32(b, static_cast<uint32_t>(o.placed_order != 0 ? o.quantity : 0));  // filled
  for (int i = 0; i < 4; ++i) put32(b, 0);
  return b;
}

namespace {

// A 16-bit length, then the bytes. Data over 65535 bytes would not match its length, which is why
// large data goes through parts_of.
void put_counted(Bytes& b, const Bytes& data) {
  put16(b, static_cast<uint16_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
}

// A part of data sent in parts: the id of what it is a part of (a server
// message's code, a named block's id), the request word of a block a
// request asked for (0x8090 only), the part's flags, its data and the
// block's name (0x8090 and 0x8084).
Bytes part_body(int32_t id, std::optional<int32_t> request_word, int16_t flags, const Bytes& data,
                std::optional<std::string_view> name) {
  Bytes b;
  put32(b, static_cast<uint32_t>(id));
  // Present only when the caller passes a request word, as named_block_first does.
  if (request_word) put32(b, static_cast<uint32_t>(*request_word));
  put16(b, static_cast<uint16_t>(flags));
  put_counted(b, data);
  // The name is counted like the data, without a zero byte.
  if (name) put_counted(b, Bytes(name->begin(), name->end()));
  return b;
}

}  // namespace

// Id, flags and data only.
Bytes server_message_part(int32_t code, int16_t flags, const Bytes& data) {
  return part_body(code, std::nullopt, flags, data, std::nullopt);
}

// The only builder that writes the request word as well as the name.
Bytes named_block_first(int32_t block_id, int32_t request_word, int16_t flags, const Bytes& data,
                        const std::string& name) {
  return part_body(block_id, request_word, flags, data, name);
}

// A follow-on piece carries neither request word nor name.
Bytes named_block_next(int32_t block_id, int16_t flags, const Bytes& data) {
  return part_body(block_id, std::nullopt, flags, data, std::nullopt);
}

// A name but no request word.
Bytes named_block(int32_t block_id, int16_t flags, const Bytes& data, const std::string& name) {
  return part_body(block_id, std::nullopt, flags, data, name);
}

// The parts_of cut: the second loop condition gives one empty part for empty data. With a part
// size of N, data of 2.5 N bytes gives three parts, the last of 0.5 N bytes.
std::vector<Bytes> parts_of(const Bytes& data) {
  std::vector<Bytes> parts;
  for (std::size_t at = 0; at < data.size() || parts.empty(); at += kPartBytes) {
    const std::size_t end = std::min(data.size(), at + kPartBytes);
    parts.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return parts;
}

// Of three parts, 0 gets 1, 1 gets 0 and 2 gets 4. A lone part (index 0 of count 1) gets 5.
int16_t part_flags(std::size_t index, std::size_t count) {
  return static_cast<int16_t>((index == 0 ? 1 : 0) | (index + 1 == count ? 4 : 0));
}

}  // namespace kelda::server_double::market
