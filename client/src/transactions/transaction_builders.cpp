// Typed transaction builders.
#include "transactions/transaction_builders.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_util.h"
#include "futures/futures.h"
#include "transactions/transaction_text.h"
#include "transactions/transactions.h"

namespace kelda::kelapi {
namespace {

// Bits of a field's roles word naming the argument that fills it. Some bits are shared: 0x8 (trade
// date and third limit value) and 0x4000000 (report one and second limit value). Each shared bit
// is read only by the builder its name belongs to.
constexpr uint32_t kRoleOrderNumber = 0x4000;
constexpr uint32_t kRoleAddressNumber = 0x8000;
constexpr uint32_t kRolePrice = 0x10000;
constexpr uint32_t kRoleQuantity = 0x20000;
constexpr uint32_t kRoleSide = 0x40000;
constexpr uint32_t kRoleClientCode = 0x400000;
constexpr uint32_t kRoleLimitOrMarket = 0x800000;
constexpr uint32_t kRoleExtra1 = 0x1000000;
constexpr uint32_t kRoleStopPrice = 0x2000000;
constexpr uint32_t kRoleReportOne = 0x4000000;
constexpr uint32_t kRoleReportSide = 0x8000000;
constexpr uint32_t kRoleExtra3 = 0x10000000;
constexpr uint32_t kRoleExtra2 = 0x20000000;
constexpr uint32_t kRoleSplitOrOne = 0x40000000;
constexpr uint32_t kRoleCondition = 0x80000000;
constexpr uint32_t kRoleTimeLetter = 0x10;
constexpr uint32_t kRoleTradeDate = 0x8;
constexpr uint32_t kRoleLimitValue3 = 0x8;
constexpr uint32_t kRoleLimitValue2 = 0x4000000;
constexpr uint32_t kRoleLimitKind = 0x40;

// The kind code looked up in a class's transaction table. The futures-limit builders get 0, since
// futures_kind finds their kind by the limit's id instead.
uint32_t kind_code_of(Builder b) {
  switch (b) {
    case Builder::new_order: return 4;
    case Builder::new_stop_order: return 8192;
    case Builder::new_address_order: return 8;
    case Builder::kill_order: return 1;
    case Builder::kill_stop_order: return 16384;
    case Builder::kill_address_order: return 2;
    case Builder::kill_report: return 256;
    case Builder::new_report: return 128;
    case Builder::set_futures_limit:
    case Builder::del_futures_limit: return 0;
  }
  // Reached only for a value outside the enumeration.
  return 0;
}

// A field's value: a text, the field's default, or a refusal.
struct Choice {
  // Default-constructed, a choice takes the field's own default value.
  enum class Kind : uint8_t { value, default_value, refused } kind = Kind::default_value;
  std::string_view text;
};
Choice value(std::string_view text) { return Choice{Choice::Kind::value, text}; }
Choice by_default() { return Choice{}; }
Choice refused_choice() { return Choice{Choice::Kind::refused, {}}; }

bool has(uint32_t roles, uint32_t bit) { return (roles & bit) != 0; }

// The letters of an order's condition and of its time, from the options.
Choice condition_letter(uint32_t options) {
  // Checked in this order, so with 0x8 and 0x20 both set the space wins. With none set the field
  // is refused, and build_and_send reports that with the field's name.
  if (has(options, 0x8)) return value(" ");
  if (has(options, 0x10)) return value("N");
  if (has(options, 0x20)) return value("W");
  return refused_choice();
}
Choice time_letter(uint32_t options) {
  // Same precedence as the condition: 0x40 over 0x80 over 0x100, and none refuses the field.
  if (has(options, 0x40)) return value("W");
  if (has(options, 0x80)) return value("Y");
  if (has(options, 0x100)) return value("P");
  return refused_choice();
}
// Bit 0x1 set means "B"; clear means "S".
std::string_view side(uint32_t options) { return has(options, 0x1) ? "B" : "S"; }

// The roles that name the instrument and the account.
std::optional<Choice> common(uint32_t roles, const BuilderArgs& a) {
  // The first matching role wins, so a field marked both class and security gets the class code.
  // Returning nullopt lets the caller go on to its own roles.
  if (has(roles, kRoleClass)) return value(a.class_code);
  if (has(roles, kRoleSecurity)) return value(a.security);
  if (has(roles, kRoleAccount)) return value(a.account);
  return std::nullopt;
}

Choice new_order(uint32_t roles, const BuilderArgs& a, bool stop, const std::string& trade_date) {
  // A fixed field keeps its default. The one exception is a stop order's trade-date field, which
  // gets the session's trade date as decimal text.
  if (has(roles, kRoleFixed)) return stop && has(roles, kRoleTradeDate) ? value(trade_date) : by_default();
  if (auto c = common(roles, a)) return *c;
  // Tested before the price, so on a stop order a field with both roles gets the stop price.
  if (stop && has(roles, kRoleStopPrice)) return value(a.stop_price);
  if (has(roles, kRolePrice)) return value(a.price);
  if (has(roles, kRoleQuantity)) return value(a.quantity);
  if (has(roles, kRoleClientCode)) return value(a.client_code);
  if (has(roles, kRoleSide)) return value(side(a.options));
  // Only plain orders fill this role: options bit 0x2 gives "L", otherwise "M".
  if (!stop && has(roles, kRoleLimitOrMarket)) return value(has(a.options, 0x2) ? "L" : "M");
  // Options bit 0x4 gives "S", otherwise "O".
  if (has(roles, kRoleSplitOrOne)) return value(has(a.options, 0x4) ? "S" : "O");
  if (has(roles, kRoleCondition)) return condition_letter(a.options);
  if (has(roles, kRoleTimeLetter)) return time_letter(a.options);
  return by_default();
}

Choice new_address_order(uint32_t roles, const BuilderArgs& a) {
  if (has(roles, kRoleFixed)) return by_default();
  if (auto c = common(roles, a)) return *c;
  if (has(roles, kRolePrice)) return value(a.price);
  if (has(roles, kRoleQuantity)) return value(a.quantity);
  if (has(roles, kRoleClientCode)) return value(a.client_code);
  if (has(roles, kRoleSide)) return value(side(a.options));
  if (has(roles, kRoleExtra1)) return value(a.extra1);
  if (has(roles, kRoleExtra2)) return value(a.extra2);
  if (has(roles, kRoleExtra3)) return value(a.extra3);
  return by_default();
}

// Picks one field's value from its roles. Within each builder the first role that matches decides,
// and a field with no matching role keeps its default.
Choice choose(Builder b, uint32_t roles, const BuilderArgs& a, const std::string& trade_date) {
  const bool fixed = has(roles, kRoleFixed);
  switch (b) {
    case Builder::new_order:
      return new_order(roles, a, false, trade_date);
    case Builder::new_stop_order:
      return new_order(roles, a, true, trade_date);
    case Builder::new_address_order:
      return new_address_order(roles, a);
    case Builder::kill_order:
    case Builder::kill_stop_order:
      // Both kill builders send a.number, which required_arguments names order_number or
      // stop_order_number.
      return !fixed && has(roles, kRoleOrderNumber) ? value(a.number) : by_default();
    case Builder::kill_address_order:
      return !fixed && has(roles, kRoleAddressNumber) ? value(a.number) : by_default();
    case Builder::kill_report:
      if (fixed) return by_default();
      // Security before address number before class, so a field carrying several of these roles
      // gets the first.
      if (has(roles, kRoleSecurity)) return value(a.security);
      if (has(roles, kRoleAddressNumber)) return value(a.number);
      if (has(roles, kRoleClass)) return value(a.class_code);
      return by_default();
    case Builder::new_report:
      if (fixed) return by_default();
      if (has(roles, kRoleOrderNumber)) return value(a.number);
      if (has(roles, kRoleReportOne)) return value("1");
      // Unlike side(), any nonzero options give "S" here, not just bit 0x1.
      if (has(roles, kRoleReportSide) || has(roles, kRoleSide)) return value(a.options != 0 ? "S" : "B");
      return by_default();
    case Builder::set_futures_limit:
      if (fixed) return by_default();
      if (has(roles, kRoleAccount)) return value(a.account);
      // For this builder the stop-price bit carries extra1, the first limit value.
      if (has(roles, kRoleStopPrice)) return value(a.extra1);
      if (has(roles, kRoleLimitValue2)) return value(a.extra2);
      if (has(roles, kRoleLimitValue3)) return value(a.extra3);
      return by_default();
    case Builder::del_futures_limit:
      // The account and the type word come from the limit (options: its type).
      if (fixed) return by_default();
      if (has(roles, kRoleAccount)) return value(a.account);
      // futures_kind has set options to 1 for a limit of nonzero type, which gives "D", and to 0
      // otherwise, which gives "R".
      if (has(roles, kRoleLimitKind)) return value(a.options != 0 ? "D" : "R");
      return by_default();
  }
  return by_default();
}

// One text argument of a builder, by the name the C interface gives it.
struct NamedArgument {
  // The name quoted in the refusal text when this argument is null or holds a separator.
  const char* name;
  const char* text;
};

// The name of the number argument of the builders that take one.
const char* number_name(Builder b) {
  // The same a.number is shown under the name its builder's interface gives it.
  switch (b) {
    case Builder::kill_stop_order: return "stop_order_number";
    case Builder::kill_report: return "report_number";
    case Builder::new_report: return "value";
    default: return "order_number";
  }
}

// The texts each builder requires, in the order the interface takes them.
std::vector<NamedArgument> required_arguments(Builder b, const BuilderArgs& a) {
  const NamedArgument class_code{"class_code", a.class_code}, security{"security_code", a.security},
      account{"account", a.account}, price{"price", a.price}, quantity{"quantity", a.quantity},
      client{"client_code", a.client_code}, number{number_name(b), a.number};
  switch (b) {
    case Builder::new_order:
      return {class_code, security, account, price, quantity, client};
    case Builder::new_stop_order:
      return {class_code, security, account, {"stop_price", a.stop_price}, price, quantity, client};
    case Builder::new_address_order:
      return {class_code, security, account,           price, quantity, client, {"extra1", a.extra1},
              {"extra2", a.extra2}, {"extra3", a.extra3}};
    case Builder::kill_report:
      return {class_code, security, number};
    case Builder::set_futures_limit:
      return {account, {"value1", a.extra1}, {"value2", a.extra2}, {"value3", a.extra3}};
    case Builder::del_futures_limit:
      // The delete builder takes no text arguments. Its account comes from the limit and is
      // checked after futures_kind.
      return {};
    default:
      // kill_order, kill_stop_order, kill_address_order and new_report each need only the class
      // and the number.
      return {class_code, number};
  }
}

// A "|" or "=" inside an argument would make pairs of its own in the text:
// such an argument is refused rather than sent as another field.
bool argument_safe(const char* text) {
  // A null argument passes here. check_arguments tests for null first.
  return text == nullptr || std::strpbrk(text, "|=") == nullptr;
}

// The first argument missing or unsafe, with the reason recorded in the
// last-transaction description; KELAPI_OK when every one is usable.
KelapiResult check_arguments(TransactionState& transactions, const std::vector<NamedArgument>& arguments) {
  // Every argument is tested for null before any is tested for separators, so a null one is
  // reported even when an earlier one holds "|".
  for (const NamedArgument& a : arguments) {
    if (a.text == nullptr) {
      return refuse_transaction(transactions, KELAPI_E_POINTER, std::string("Argument ") + a.name + " is null.");
    }
  }
  for (const NamedArgument& a : arguments) {
    if (!argument_safe(a.text)) {
      return refuse_transaction(transactions, KELAPI_E_INVALIDARG,
                                std::string("Argument ") + a.name + " \"" + a.text +
                                    "\" holds \"|\" or \"=\", which would make a field of its own.");
    }
  }
  return KELAPI_OK;
}

bool takes_security(Builder b) {
  return b == Builder::new_order || b == Builder::new_stop_order || b == Builder::new_address_order;
}

// The class and kind a class-bound builder sends to.
KelapiResult class_kind(const TableContext& ctx, TransactionState& transactions, Builder builder,
                        const BuilderArgs& args, TransactionTarget& target) {
  // The range check keeps the later ctx.classes.at index inside the class table.
  const int64_t c = class_of_caller_code(ctx, args.class_code);
  if (c < 0 || static_cast<std::size_t>(c) >= kMaxClasses) {
    return refuse_transaction(transactions, KELAPI_E_INVALIDARG,
                              std::string("Argument class_code \"") + args.class_code +
                                  "\" names no class the server has confirmed.");
  }
  const auto class_index = static_cast<int32_t>(c);
  // Only the three order builders name a security, and it must belong to the class just found.
  if (takes_security(builder) && ctx.securities.find_by_code(args.security, class_index, false) < 0) {
    return refuse_transaction(transactions, KELAPI_E_INVALIDARG,
                              std::string("Argument security_code \"") + args.security +
                                  "\" names no security of class \"" + args.class_code + "\".");
  }
  const ClassRecord& cls = ctx.classes.at(static_cast<std::size_t>(c));
  // Looked up by the class index, the builder's kind code and the class's table flags and code.
  const TransactionKind* kind = transactions.table.find_code(static_cast<std::size_t>(c), kind_code_of(builder),
                                                             cls.d.table_flags, field_text(cls.d.code));
  // A kind that is found but not usable is refused just like a missing one.
  if (kind == nullptr || !kind->usable()) {
    return refuse_transaction(transactions, KELAPI_E_TRANS_NOT_AVAILABLE,
                              "Class \"" + std::string(args.class_code) + "\" has no complete transaction kind of code " +
                                  std::to_string(kind_code_of(builder)) + ".");
  }
  target = TransactionTarget{class_index, kind};
  return KELAPI_OK;
}

// The kind a futures-limit builder sends to, found through the limit; the
// delete builder's account and type are the limit's.
KelapiResult futures_kind(TransactionState& transactions, const FuturesTables& futures, Builder builder,
                          BuilderArgs& args, std::string& account, TransactionTarget& target) {
  const Msg8068_FuturesLimit* limit =
      args.futures_limit == 0 ? nullptr : futures.limits.find(static_cast<int64_t>(args.futures_limit) - 1);
  if (limit == nullptr) {
    return refuse_transaction(transactions, KELAPI_E_INVALIDARG,
                              "Argument futures_limit " + std::to_string(args.futures_limit) +
                                  " names no row of the futures limits table.");
  }
  // The set builder sends to the kind the limit names in w1; the delete builder uses w2.
  const int32_t kind_id = builder == Builder::set_futures_limit ? limit->w1 : limit->w2;
  const KindRef found = transactions.table.find_id_any_class(kind_id);
  // Returned without a text. do_built_transaction then records this code in the description.
  if (!found) return KELAPI_E_FUTURES_LIMITS;
  // The limit names its kind whether the server still lists it or not.
  if (!found.kind->fields_whole()) return KELAPI_E_TRANS_NOT_AVAILABLE;
  if (builder == Builder::del_futures_limit) {
    // strnlen keeps the read inside the array even when the account fills it with no terminator.
    account.assign(limit->account, strnlen(limit->account, sizeof limit->account));
    args.account = account.c_str();
    // Reduced to 1 or 0 for choose to read.
    args.options = limit->type != 0 ? 1 : 0;
  }
  target = TransactionTarget{found.class_index, found.kind};
  return KELAPI_OK;
}

}  // namespace

namespace {

KelapiResult build_and_send(TableContext& ctx, TransactionState& transactions, const FuturesTables& futures_tables,
                            Builder builder, const BuilderArgs& given) {
  // The session checks come first, then the arguments, so a disconnected session is reported
  // before any argument is looked at.
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  if (!ctx.connected()) return KELAPI_E_NOT_CONNECTED;
  if (!ctx.start_fired()) return KELAPI_E_START_EVENT_NOT_FIRED;
  // Arguments are checked before any lookup, so class_kind and futures_kind never build texts from
  // a null pointer.
  if (const KelapiResult r = check_arguments(transactions, required_arguments(builder, given)); r != KELAPI_OK) {
    return r;
  }
  BuilderArgs args = given;
  // After futures_kind, args.account points into this string for the delete builder, so it must
  // outlive the building of the text.
  std::string limit_account;
  TransactionTarget target{};
  const bool futures = builder == Builder::set_futures_limit || builder == Builder::del_futures_limit;
  const KelapiResult found = futures ? futures_kind(transactions, futures_tables, builder, args, limit_account, target)
                                     : class_kind(ctx, transactions, builder, args, target);
  if (found != KELAPI_OK) return found;
  if (builder == Builder::del_futures_limit) {  // the limit's own account
    // The limit's own account cannot be null here, but a "|" or "=" in it would still make a field
    // of its own.
    if (const KelapiResult r = check_arguments(transactions, {{"account (of the futures limit)", args.account}});
        r != KELAPI_OK) {
      return r;
    }
  }
  const std::string trade_date = std::to_string(ctx.trade_date());
  std::string text;
  // Fields are written in the kind's order as key=value|. For example, two fields give "A=1|B=2|".
  for (const TransactionField& f : target.kind->fields) {
    const Choice choice = choose(builder, f.roles, args, trade_date);
    if (choice.kind == Choice::Kind::refused) {
      char why[160];
      std::snprintf(why, sizeof why,
                    "Argument options 0x%X chooses no value for field \"%s\" (one of 0x8, 0x10 or 0x20 chooses "
                    "the condition, one of 0x40, 0x80 or 0x100 the time).",
                    static_cast<unsigned>(args.options), std::string(field_text(f.key)).c_str());
      return refuse_transaction(transactions, KELAPI_E_INVALIDARG, why);
    }
    // A field with no chosen text takes the kind's default value for it.
    const std::string_view v = choice.kind == Choice::Kind::value ? choice.text : field_text(f.default_value);
    text.append(field_text(f.key)).append("=").append(v).append("|");
    // The sender refuses a text over the bound (and says so in the
    // description); this only stops the growth of a far longer one.
    if (text.size() > 2 * kMaxTransactionBytes) return KELAPI_E_INVALID_LENGTH;
  }
  // Drops the final "|", so "A=1|B=2|" is sent as "A=1|B=2". A kind with no fields sends an empty
  // text.
  if (!text.empty()) text.pop_back();
  return send_transaction(ctx, transactions, target, text, args.trans_id);
}

}  // namespace

KelapiResult do_built_transaction(TableContext& ctx, TransactionState& transactions,
                                  const FuturesTables& futures_tables, Builder builder, const BuilderArgs& given) {
  ContextLock lock(ctx);
  // Cleared first, so the description after the call speaks only of this one.
  clear_last_transaction(transactions);
  const KelapiResult result = build_and_send(ctx, transactions, futures_tables, builder, given);
  // Every refusal leaves its code and a text in the description.
  if (result != KELAPI_OK && transactions.last->result == KELAPI_OK) refuse_transaction(transactions, result, {});
  return result;
}

}  // namespace kelda::kelapi
