// Limit change requests and their replies.
#include "limits/limit_requests.h"

#include <algorithm>
#include <cstring>

#include "core/text_util.h"
#include "core/table_context.h"
#include "limits/limits.h"
#include "core/send_refusal.h"

namespace kelda::kelapi {
namespace {

// Each request goes out under its own id through send_for_call. A delete by number and a delete by
// codes of the same limit kind share one id.
constexpr uint16_t kMsgSetMoneyLimit = 0x8003;
constexpr uint16_t kMsgSetMoneyLimitLeverage = 0x8097;
constexpr uint16_t kMsgKillMoneyLimit = 0x8006;
constexpr uint16_t kMsgCorrectMoneyLimit = 0x9C;
constexpr uint16_t kMsgSetDepoLimit = 0x8071;
constexpr uint16_t kMsgKillDepoLimit = 0x8007;
constexpr uint16_t kMsgCorrectDepoLimit = 0x8075;

// The checks before any request, in order.
KelapiResult check_link(const TableContext& ctx) {
  // The checks run in a fixed order and the first to fail decides the result, so an uninitialised
  // library reports KELAPI_E_NOT_INITIALIZED even when it is also disconnected.
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  if (!ctx.connected()) return KELAPI_E_NOT_CONNECTED;
  if (!ctx.start_fired()) return KELAPI_E_START_EVENT_NOT_FIRED;
  return KELAPI_OK;
}

// Each code given and within its limit, tested in argument order.
KelapiResult check_codes(std::initializer_list<std::pair<const char*, std::size_t>> codes) {
  // Every pointer is tested before any length, so a null later code wins over an over-long earlier
  // one: currency "ABCDE" with a null tag gives KELAPI_E_POINTER.
  for (const auto& [code, limit] : codes) {
    if (code == nullptr) return KELAPI_E_POINTER;
  }
  for (const auto& [code, limit] : codes) {
    // strnlen reads at most limit + 1 bytes, which is enough to tell that a code is too long
    // without scanning past it. A code of exactly `limit` characters passes: a 12-character client
    // passes and a 13-character one fails.
    if (strnlen(code, limit + 1) > limit) return KELAPI_E_INVALID_LENGTH;
  }
  return KELAPI_OK;
}

KelapiResult check_request(const TableContext& ctx, const MoneyCodes& c) {
  const KelapiResult r = check_link(ctx);
  // The link is checked before the codes, so a disconnected call with null codes reports
  // KELAPI_E_NOT_CONNECTED. Currency and tag allow 4 characters, client and firm 12.
  return r != KELAPI_OK ? r : check_codes({{c.currency, 4}, {c.tag, 4}, {c.client, 12}, {c.firm, 12}});
}

KelapiResult check_request(const TableContext& ctx, const DepoCodes& c) {
  const KelapiResult r = check_link(ctx);
  // Every depository code allows 12 characters.
  return r != KELAPI_OK ? r : check_codes({{c.account, 12}, {c.security, 12}, {c.client, 12}, {c.firm, 12}});
}

// Money amounts go as hundredths (times 10.0, twice).
double hundredths(double value) { return value * 10.0 * 10.0; }

int32_t truncated(double value) {
  // Out-of-range values saturate: 3e9 gives INT32_MAX and -3e9 gives INT32_MIN. NaN fails both
  // comparisons and is neither below nor above zero, so it gives 0. Inside the range the cast
  // drops the fraction toward zero, so 1.9 gives 1 and -2147483648.9 gives INT32_MIN.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return value < 0 ? INT32_MIN : (value > 0 ? INT32_MAX : 0);
  return static_cast<int32_t>(value);
}

KelapiResult send(TableContext& ctx, uint16_t id, const void* record) {
  return send_for_call(ctx, id, record);
}

template <typename Message>
void put_codes(Message& m, const MoneyCodes& c) {
  copy_field(m.currency, c.currency);
  copy_field(m.tag, c.tag);
  copy_field(m.client, c.client);
  copy_field(m.firm, c.firm);
}

template <typename Message>
void put_codes(Message& m, const DepoCodes& c) {
  copy_field(m.account, c.account);
  copy_field(m.security, c.security);
  copy_field(m.client, c.client);
  copy_field(m.firm, c.firm);
}

// A request message: zeroed, with the request id and the codes.
template <typename Message, typename Codes>
Message request(int request_id, const Codes& codes) {
  Message m;
  // Zeroing first leaves every field the caller does not set, and any padding, as zero bytes in
  // what is sent.
  std::memset(&m, 0, sizeof m);
  m.request_id = request_id;
  put_codes(m, codes);
  return m;
}

// A delete request sent after the request's checks.
template <typename Message, typename Codes>
KelapiResult send_kill(TableContext& ctx, uint16_t id, int request_id, const Codes& codes) {
  const Message m = request<Message>(request_id, codes);
  return send(ctx, id, &m);
}

// A delete request for the live limit of the caller's number.
template <typename Message, typename Entry, typename CodesOf>
KelapiResult kill_by_number(TableContext& ctx, const LimitTable<Entry>& table, uint16_t id, int request_id,
                            int number, CodesOf codes_of) {
  ContextLock lock(ctx);
  // The lock is held across the lookup and the send, so the found entry stays in place while its
  // codes are copied into the message.
  if (const KelapiResult r = check_link(ctx); r != KELAPI_OK) return r;
  // The caller's number is one more than the stored one. The subtraction is done in int64_t so
  // that number INT32_MIN cannot overflow, and find rejects any result outside int32.
  const Entry* e = table.find(static_cast<int64_t>(number) - 1, true);
  // Only a live limit is found, so a deleted or unknown number gives KELAPI_E_INVALIDARG and
  // nothing is sent.
  if (e == nullptr) return KELAPI_E_INVALIDARG;
  // These codes come from the stored entry and do not pass through check_codes.
  return send_kill<Message>(ctx, id, request_id, codes_of(e->limit));
}

// A delete request for the limit the codes name.
template <typename Message, typename Codes>
KelapiResult kill_by_codes(TableContext& ctx, uint16_t id, int request_id, const Codes& codes) {
  ContextLock lock(ctx);
  // The codes are checked but not looked up, so the delete is sent even when no held limit has
  // them.
  if (const KelapiResult r = check_request(ctx, codes); r != KELAPI_OK) return r;
  return send_kill<Message>(ctx, id, request_id, codes);
}

}  // namespace

int32_t correction_flags(int flags) {
  // Examples: flags 3 | 64 keep 64 and, since bit 2 is set, add 2, giving 66. Flags 1 | 512 drop
  // 512 and give 1. Flags 64 alone give -1.
  if ((flags & 0x3) == 0) return -1;
  const int32_t kept = flags & (32 | 64 | 128 | 256);
  return kept + ((flags & 0x2) != 0 ? 2 : 1);
}

KelapiResult set_money_limit(TableContext& ctx, int request_id, const MoneyCodes& codes, double value1,
                             double value2) {
  ContextLock lock(ctx);
  if (const KelapiResult r = check_request(ctx, codes); r != KELAPI_OK) return r;
  auto m = request<Msg8003_SetMoneyLimit>(request_id, codes);
  // Amounts go as unrounded doubles, so 12.5 goes as 1250.0. The second amount is written to both
  // value2 and value2_again.
  m.value1 = hundredths(value1);
  m.value2 = hundredths(value2);
  m.value2_again = hundredths(value2);
  return send(ctx, kMsgSetMoneyLimit, &m);
}

KelapiResult set_money_limit_leverage(TableContext& ctx, int request_id, const MoneyCodes& codes, double limit,
                                      double leverage, int mode) {
  ContextLock lock(ctx);
  if (const KelapiResult r = check_request(ctx, codes); r != KELAPI_OK) return r;
  auto m = request<Msg8097_SetMoneyLimitLeverage>(request_id, codes);
  m.limit = hundredths(limit);
  // The leverage is scaled and then truncated to int32: 1.5 gives 150 and 2.999 gives 299. The
  // mode is narrowed to int16_t.
  m.leverage = truncated(hundredths(leverage));
  m.leverage_mode = static_cast<int16_t>(mode);
  return send(ctx, kMsgSetMoneyLimitLeverage, &m);
}

KelapiResult kill_money_limit(TableContext& ctx, const LimitTables& limits, int request_id, int number) {
  return kill_by_number<Msg8006_KillMoneyLimit>(ctx, limits.money, kMsgKillMoneyLimit, request_id, number,
                                                [](const Msg00F0_MoneyLimit& l) {
                                                  return MoneyCodes{l.currency, l.tag, l.client, l.firm};
                                                });
}

KelapiResult kill_money_limit_codes(TableContext& ctx, int request_id, const MoneyCodes& codes) {
  return kill_by_codes<Msg8006_KillMoneyLimit>(ctx, kMsgKillMoneyLimit, request_id, codes);
}

KelapiResult correct_money_limit(TableContext& ctx, int request_id, const MoneyCodes& codes,
                                 const double (&values)[4], int flags) {
  ContextLock lock(ctx);
  if (const KelapiResult r = check_request(ctx, codes); r != KELAPI_OK) return r;
  // Flags are checked after the codes, so bad codes together with bad flags report the codes'
  // error.
  const int32_t sent_flags = correction_flags(flags);
  // Refused flags give KELAPI_E_INVALIDARG and nothing is sent.
  if (sent_flags < 0) return KELAPI_E_INVALIDARG;
  auto m = request<Msg009C_CorrectMoneyLimit>(request_id, codes);
  // The largest result, 32 + 64 + 128 + 256 + 2 = 482, fits the int16 field.
  m.flags = static_cast<int16_t>(sent_flags);
  m.value1 = hundredths(values[0]);
  m.value2 = hundredths(values[1]);
  m.value3 = hundredths(values[2]);
  m.value4 = hundredths(values[3]);
  return send(ctx, kMsgCorrectMoneyLimit, &m);
}

KelapiResult set_depo_limit(TableContext& ctx, int request_id, const DepoCodes& codes, double value1, double value2,
                            double value3) {
  ContextLock lock(ctx);
  if (const KelapiResult r = check_request(ctx, codes); r != KELAPI_OK) return r;
  auto m = request<Msg8071_SetDepoLimit>(request_id, codes);
  // Depository values go as given, without scaling to hundredths. value2 is again written twice.
  m.value1 = value1;
  m.value2 = value2;
  m.value2_again = value2;
  m.value3 = value3;
  return send(ctx, kMsgSetDepoLimit, &m);
}

KelapiResult kill_depo_limit(TableContext& ctx, const LimitTables& limits, int request_id, int number) {
  return kill_by_number<Msg8007_KillDepoLimit>(ctx, limits.depo, kMsgKillDepoLimit, request_id, number,
                                               [](const Msg8072_DepoLimit& l) {
                                                 return DepoCodes{l.account, l.security, l.client, l.firm};
                                               });
}

KelapiResult kill_depo_limit_codes(TableContext& ctx, int request_id, const DepoCodes& codes) {
  return kill_by_codes<Msg8007_KillDepoLimit>(ctx, kMsgKillDepoLimit, request_id, codes);
}

KelapiResult correct_depo_limit(TableContext& ctx, int request_id, const DepoCodes& codes, const double (&values)[4],
                                int flags, double value5) {
  ContextLock lock(ctx);
  if (const KelapiResult r = check_request(ctx, codes); r != KELAPI_OK) return r;
  const int32_t sent_flags = correction_flags(flags);
  if (sent_flags < 0) return KELAPI_E_INVALIDARG;
  auto m = request<Msg8075_CorrectDepoLimit>(request_id, codes);
  m.flags = static_cast<int16_t>(sent_flags);
  // Unlike the money correction, the four values are truncated to whole int32 numbers rather than
  // scaled, so 10.7 goes as 10; value5 goes as given.
  m.value1 = truncated(values[0]);
  m.value2 = truncated(values[1]);
  m.value3 = truncated(values[2]);
  m.value4 = truncated(values[3]);
  m.value5 = value5;
  return send(ctx, kMsgCorrectDepoLimit, &m);
}

void on_limit_reply(TableContext& ctx, const Msg8009_LimitReply& m) {
  KelapiLimitReply reply;
  std::memset(&reply, 0, sizeof reply);
  // A status with bit value 1 or 4 marks the reply failed: status 4 fails and status 2 does not.
  reply.failed = (m.status & 5) != 0 ? 1 : 0;
  reply.request_id = m.request_id;
  // The copy is bounded by the server's count, by the message's field, and by one byte less than
  // the reply's field, so the terminator always fits. A count larger than either field is cut to
  // the smaller bound.
  const std::size_t n = std::min<std::size_t>({m.text_count, sizeof m.text, sizeof reply.text - 1});
  std::memcpy(reply.text, m.text, n);
  // The text ends at its first NUL within the copied bytes, or right after them.
  reply.text[strnlen(reply.text, n)] = '\0';
  // The request id is passed as its 32-bit pattern, zero-extended, so -1 arrives as 0xFFFFFFFF
  // rather than sign-extended.
  ctx.raise_event(KELAPI_EVENT_LIMITREPLY, static_cast<uintptr_t>(static_cast<uint32_t>(m.request_id)),
                  reinterpret_cast<uintptr_t>(&reply));
}

void on_limit_result(TableContext& ctx, const Msg008E_LimitResult& m) {
  // Both words are passed zero-extended from 32 bits, as the reply's request id is.
  ctx.raise_event(KELAPI_EVENT_LIMITRESULT, static_cast<uintptr_t>(static_cast<uint32_t>(m.word1)),
                  static_cast<uintptr_t>(static_cast<uint32_t>(m.word2)));
}

}  // namespace kelda::kelapi
