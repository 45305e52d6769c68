// The margin library's callbacks over the data manager's tables.
#include "terminal/margin_binding.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/last_error.h"
#include "terminal/data_feed_manager.h"
#include "terminal/text_log.h"

namespace kelda::terminal {
namespace {

// The library's allocator hooks wrap malloc, free and realloc. A negative size gives nullptr and
// allocates nothing, and realloc then leaves the old block as it was.
void* margin_alloc(int32_t size) { return size < 0 ? nullptr : std::malloc(static_cast<std::size_t>(size)); }
void margin_free(void* block) { std::free(block); }
void* margin_realloc(void* block, int32_t size) {
  return size < 0 ? nullptr : std::realloc(block, static_cast<std::size_t>(size));
}

uint32_t last_error() { return platform::get_last_error(); }

// A figure of a limit as the library's 32-bit word: truncated toward zero and
// held at the word's ends (a holding of billions of cheap shares does not
// wrap into a short position); not a number gives 0.
int32_t whole_figure(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  // The cast truncates toward zero: 3.9 gives 3 and -3.9 gives -3. A value like 5e9 has already
  // been held at 2147483647 above.
  return static_cast<int32_t>(v);
}

// The class flags of the margin library from the client library's class flag
// word: bit 0 gives 8, bit 1 gives 2, bit 2 gives 4, bit 4 gives 1.
int32_t margin_class_flags(uint32_t flags) {
  int32_t out = 0;
  if (flags & 0x1) out |= 8;
  if (flags & 0x2) out |= 2;
  if (flags & 0x4) out |= 4;
  // Bits not listed are dropped. For example, flags 0x13 (bits 0, 1 and 4) gives 8|2|1 = 11.
  if (flags & 0x10) out |= 1;
  return out;
}

}  // namespace

// The limit, parameter and memory callbacks are registered before MargoInitEx is called. The first
// step that fails is logged with the platform's last error, and the later steps are not tried.
bool MarginBinding::init() {
  if (!MargoSetLimitCallbacks(&find_money_limit, &get_money_limit, &find_depo_limit, &get_depo_limit)) {
    log_line("ERROR: MargoSetLimitCallbacks failed with error %u.", last_error());
    return false;
  }
  if (!MargoSetParamCallbacks(&find_param_column, &get_param_value)) {
    log_line("ERROR: MargoSetParamCallbacks failed with error %u.", last_error());
    return false;
  }
  if (!MargoSetMemoryManagement(&margin_alloc, &margin_free, &margin_realloc)) {
    log_line("ERROR: MargoSetMemoryManagement failed with error %u.", last_error());
    return false;
  }
  if (!MargoInitEx(2, 96, 96)) {
    log_line("ERROR: MargoInitEx failed with error %u.", last_error());
    return false;
  }
  return true;
}

// A class and all its securities are handed to the library, and then the class's margin filter
// needs are worked out afresh.
void MarginBinding::add_class(ClassRecord& cls) {
  MargoClass record{};
  record.classId = static_cast<int32_t>(cls.record.class_number);
  // securityCount and the array passed below both come from cls.securities, so the count matches
  // the array's length.
  record.securityCount = static_cast<int32_t>(cls.securities.size());
  record.flags = margin_class_flags(cls.record.flags);
  copy_text(record.classCode, field_text(cls.record.code));
  record.secondaryValuation = 1;
  std::vector<MargoSecurity> securities;
  securities.reserve(cls.securities.size());
  for (const auto& [code, sec] : cls.securities) {
    MargoSecurity s{};
    std::memcpy(&s.faceValue, &sec->record.value2, sizeof s.faceValue);  // the two leading words
    s.securityId = static_cast<int32_t>(sec->record.security_number);
    s.lotSize = sec->record.trading_unit;
    copy_text(s.securityCode, code);
    securities.push_back(s);
  }
  MargoAddClass(&record, securities.data());
  collect_needs(cls);
}

// The library is asked which security numbers it needs for the class, and only those the class
// holds are kept. The numbers of whichever of BID, OFFER, LAST, PREVPRICE and ACCRUEDINT the class
// has are added, and both lists go to the manager's margin filter.
void MarginBinding::collect_needs(ClassRecord& cls) {
  // The buffer has one slot more than the capacity passed in count. count comes back as the number
  // filled, and the loop below also stops at the buffer's end.
  std::vector<int32_t> ids(cls.securities.size() + 1);
  int32_t count = static_cast<int32_t>(cls.securities.size());
  if (!MargoGetNeedClassSecIDs(static_cast<int32_t>(cls.record.class_number), ids.data(), &count)) {
    log_line("ERROR: MargoGetNeedClassSecIDs failed (%u).", last_error());
    return;
  }
  log_line("MargoGetNeedClassSecIDs, num=%d.", count);
  std::vector<uint32_t> secs;
  for (int32_t i = 0; i < count && i < static_cast<int32_t>(ids.size()); ++i) {
    const uint32_t number = static_cast<uint32_t>(ids[static_cast<std::size_t>(i)]);
    if (cls.find_security(number) != nullptr) secs.push_back(number);
  }
  std::vector<int16_t> params;
  for (const char* name : {"BID", "OFFER", "LAST", "PREVPRICE", "ACCRUEDINT"}) {
    if (const KelapiClassParamRecord* p = cls.find_param(name)) params.push_back(static_cast<int16_t>(p->param_number));
  }
  if (DataFeedManager* m = manager()) m->set_margin_filter_lists(cls, std::move(params), std::move(secs));
}

// The firm's rule file is booked only after the manager has started, for a class with a non-empty
// code2 and bit 0 of its flags clear. It is skipped if a non-empty rule text for that firm is
// already held. An already-booked answer is not logged.
void MarginBinding::book_rule_file(const ClassRecord& cls) {
  DataFeedManager* m = manager();
  if (m == nullptr || !m->started()) return;
  const std::string firm(field_text(cls.record.code2));
  if (firm.empty() || (cls.record.flags & 0x1) != 0) return;
  for (const RuleFile& f : rule_files_) {
    if (f.firm == firm && !f.text.empty()) return;
  }
  uint16_t request = 0;
  const KelapiResult r = m->client().book_dli_file(firm.c_str(), &request);
  if (r == KELAPI_OK) {
    log_line("KelapiBookDliFile succeeded for firmid \"%s\".", firm.c_str());
  } else if (r != KELAPI_E_ALREADY_BOOKED) {
    char text[256] = "";
    m->client().get_error_desc(text, r);
    log_line("ERROR: KelapiBookDliFile failed for firmid \"%s\" with error %d, \"%s\".", firm.c_str(),
             static_cast<int>(r), text);
  }
}

// Every margin row is dropped, and the windows hear of each firm and client removed. Then the rule
// files are forgotten and MargoCleanup is called.
void MarginBinding::clear() {
  DataFeedManager* m = manager();
  // The rows leave the table before the windows hear of it, so that a
  // window refilling its client list sees none of them.
  const std::vector<Row> gone = std::move(rows_);
  // A moved-from vector is valid but unspecified, so clear() makes sure rows_ is empty.
  rows_.clear();
  for (const Row& r : gone) {
    if (m != nullptr && m->windows() != nullptr) {
      m->windows()->fan_out_margin_row(std::string(field_text(r.row->firmId)), std::string(field_text(r.row->clientCode)),
                                    false);
    }
  }
  rule_files_.clear();
  MargoCleanup();
}

// Binary search over rows_, which is kept sorted by firm and then client. It returns the matching
// index or -1, and *insert_at gets where the pair is or would go. For example, with rows (A,x) and
// (B,y), searching (A,z) gives -1 and insert_at 1.
int MarginBinding::find_row(const std::string& firm, const std::string& client, int* insert_at) const {
  int low = 0;
  int high = static_cast<int>(rows_.size());
  while (low < high) {
    const int mid = (low + high) / 2;
    const MargoMarginalRow& r = *rows_[static_cast<std::size_t>(mid)].row;
    const int by_firm = field_text(r.firmId).compare(firm);
    const int order = by_firm != 0 ? by_firm : field_text(r.clientCode).compare(client);
    if (order == 0) {
      if (insert_at != nullptr) *insert_at = mid;
      return mid;
    }
    if (order < 0) low = mid + 1;
    else high = mid;
  }
  if (insert_at != nullptr) *insert_at = low;
  return -1;
}

// An index out of range gives nullptr here and 0 from row_references.
MargoMarginalRow* MarginBinding::row(int index) const {
  if (index < 0 || index >= row_count()) return nullptr;
  return rows_[static_cast<std::size_t>(index)].row.get();
}

int MarginBinding::row_references(int index) const {
  if (index < 0 || index >= row_count()) return 0;
  return rows_[static_cast<std::size_t>(index)].references;
}

const std::string* MarginBinding::rule_text(const std::string& firm) const {
  for (const RuleFile& f : rule_files_) {
    if (f.firm == firm && !f.text.empty()) return &f.text;
  }
  return nullptr;
}

// A failure is only logged, and the row stays in the table.
void MarginBinding::bind_row(MargoMarginalRow& row) {
  if (!MargoInitMarginalRow(&row)) {
    log_line("ERROR: MargoInitMarginalRow failed for \"%s\", \"%s\" with error %u.", row.firmId, row.clientCode,
             last_error());
  }
}

// Firm and client pairs are reference-counted. Adding bumps an existing row's count, or inserts a
// new row with count 1 in sorted place. Removing drops the count and erases the row only when it
// reaches zero. The windows hear only of insertions and erasures, and removing an unknown pair
// does nothing.
void MarginBinding::register_client(const std::string& firm, const std::string& client, bool add) {
  int at = 0;
  const int found = find_row(firm, client, &at);
  DataFeedManager* m = manager();
  FeedWindows* view = m != nullptr ? m->windows() : nullptr;
  if (add) {
    if (found >= 0) {
      ++rows_[static_cast<std::size_t>(found)].references;
      return;
    }
    auto row = std::make_unique<MargoMarginalRow>();
    // The row is zeroed, and its size field then records the struct's size.
    std::memset(row.get(), 0, sizeof(MargoMarginalRow));
    row->size = static_cast<int32_t>(sizeof(MargoMarginalRow));
    copy_text(row->firmId, firm);
    copy_text(row->clientCode, client);
    // Without the firm's rule text the row is inserted unbound. on_rule_file later binds every row
    // of that firm.
    if (rule_text(firm) != nullptr) bind_row(*row);
    rows_.insert(rows_.begin() + at, Row{std::move(row), 1});
    if (view != nullptr) view->fan_out_margin_row(firm, client, true);
    return;
  }
  if (found < 0) return;
  Row& r = rows_[static_cast<std::size_t>(found)];
  if (--r.references > 0) return;
  // Out of the table first, released after the windows were told.
  const std::unique_ptr<MargoMarginalRow> gone = std::move(r.row);
  rows_.erase(rows_.begin() + found);
  if (view != nullptr) view->fan_out_margin_row(firm, client, false);
}

// text is owned and freed with delete[] on every path. On success the firm's rule file is fetched
// and its text stored, replacing an earlier one for that firm, then handed to the library. Rows of
// that firm are rebound, and every class's needs are recollected, with the class filter reapplied
// while the global filter is off.
void MarginBinding::on_rule_file(bool failed, uint16_t request, char* text) {
  const std::unique_ptr<char[]> owned(text);
  DataFeedManager* m = manager();
  if (m == nullptr) return;
  if (failed) {
    log_line("ERROR: EventDlinifile \"%s\".", owned ? owned.get() : "");
    return;
  }
  char firm_buffer[16] = "";
  char* name = nullptr;
  char* file = nullptr;
  const KelapiResult r = m->client().get_dli_file(request, firm_buffer, &name, &file);
  if (r != KELAPI_OK) {
    char desc[256] = "";
    m->client().get_error_desc(desc, r);
    log_line("ERROR: KelapiGetDliFile failed with error %d, \"%s\".", static_cast<int>(r), desc);
    return;
  }
  // The firm name is taken up to the first NUL or the buffer's 16 bytes, whichever comes first.
  const std::string firm(firm_buffer, strnlen(firm_buffer, sizeof firm_buffer));
  // The file text is copied before both library blocks are freed.
  const std::string rules = file != nullptr ? std::string(file) : std::string();
  m->client().free(name);
  m->client().free(file);
  RuleFile* held = nullptr;
  for (RuleFile& f : rule_files_) {
    // If more than one entry holds the firm, the last one is used.
    if (f.firm == firm) held = &f;
  }
  if (held == nullptr) held = &rule_files_.emplace_back(RuleFile{firm, {}});
  held->text = rules;
  // The text passed is the copy held in rule_files_, which stays there until clear.
  if (MargoSetDliniFile(firm.c_str(), held->text.c_str())) {
    log_line("MargoSetDliniFile succeeded for firmid \"%s\":", firm.c_str());
  } else {
    log_line("MargoSetDliniFile failed for firmid \"%s\" with error %u.", firm.c_str(), last_error());
  }
  for (Row& row : rows_) {
    if (field_text(row.row->firmId) == firm) bind_row(*row.row);
  }
  for (auto& [code, cls] : m->tables().classes) {
    collect_needs(*cls);
    if (m->settings().global_filter == 0) m->apply_class_filter(*cls);
  }
}

// The column is looked up by name in the value table. The result is -1 when there is no manager or
// the name is null.
int32_t MarginBinding::find_param_column(const char* name) {
  const DataFeedManager* m = manager();
  if (m == nullptr || name == nullptr) return -1;
  return m->tables().values.find_column(name);
}

double MarginBinding::get_param_value(int32_t class_number, int32_t security_number, int32_t column) {
  const DataFeedManager* m = manager();
  if (m == nullptr) return 0.0;
  const SecurityRecord* sec =
      m->tables().find_security(static_cast<uint32_t>(class_number), static_cast<uint32_t>(security_number));
  if (sec == nullptr) return 0.0;  // missing, never a price
  // The value is read from the security's value_row in the given column.
  return m->tables().values.get_value(sec->value_row, column);
}

// A null string is searched as empty. *position gets the insertion point even when nothing is
// found, and the return is the index or -1.
int32_t MarginBinding::find_money_limit(const char* firm, const char* client, const char* tag, const char* currency,
                                        int32_t* position) {
  const DataFeedManager* m = manager();
  if (m == nullptr) return -1;
  bool found = false;
  const int at = m->money_limit_position(firm != nullptr ? firm : "", client != nullptr ? client : "",
                                         currency != nullptr ? currency : "", tag != nullptr ? tag : "", &found);
  if (position != nullptr) *position = at;
  return found ? at : -1;
}

const MargoMoneyLimit* MarginBinding::get_money_limit(int32_t index) {
  // The result lives in one static that each call overwrites. A pointer from an earlier call
  // therefore shows the later limit's figures.
  static MargoMoneyLimit out;
  const DataFeedManager* m = manager();
  if (m == nullptr || index < 0 || index >= static_cast<int32_t>(m->tables().money_limits.size())) return nullptr;
  const KelapiMoneyLimitRecordEx& r = *m->tables().money_limits[static_cast<std::size_t>(index)];
  out = MargoMoneyLimit{};
  copy_text(out.currency, field_text(r.currency));
  copy_text(out.boardTag, field_text(r.tag));
  copy_text(out.firmId, field_text(r.firm));
  copy_text(out.clientCode, field_text(r.client));
  // Amounts in hundredths: opening balance, opening limit, current balance,
  // current limit, locked and the fifth amount; the third (leverage) as an
  // integer.
  out.amountA = r.opening_balance * 100;
  out.amountB = r.opening_limit * 100;
  out.amountC = r.current_balance * 100;
  out.amountD = r.current_limit * 100;
  out.amountE = r.locked * 100;
  out.amountF = r.amount6 * 100;
  // For example, a leverage of 1.5 gives whole_figure(150.0) = 150.
  out.leveragePercent = whole_figure(r.leverage * 100);
  return &out;
}

int32_t MarginBinding::find_depo_limit(const char* firm, const char* client, const char* security, const char* account,
                                       int32_t* position) {
  const DataFeedManager* m = manager();
  if (m == nullptr) return -1;
  bool found = false;
  const int at = m->depo_limit_position(firm != nullptr ? firm : "", client != nullptr ? client : "",
                                        security != nullptr ? security : "", account != nullptr ? account : "", &found);
  if (position != nullptr) *position = at;
  return found ? at : -1;
}

const MargoDepoLimit* MarginBinding::get_depo_limit(int32_t index) {
  static MargoDepoLimit out;
  const DataFeedManager* m = manager();
  if (m == nullptr || index < 0 || index >= static_cast<int32_t>(m->tables().depo_limits.size())) return nullptr;
  const KelapiDepoLimitRecordEx& r = m->tables().depo_limits[static_cast<std::size_t>(index)]->record;
  // The record's eight leading figures, counted from the first.
  const double q[8] = {r.quantity3, r.quantity4, r.quantity5, r.amount2, r.quantity6, r.amount1, r.quantity1, r.quantity2};
  out = MargoDepoLimit{};
  copy_text(out.securityCode, field_text(r.security));
  copy_text(out.tradeAccount, field_text(r.account));
  copy_text(out.firmId, field_text(r.firm));
  copy_text(out.clientCode, field_text(r.client));
  // Opening quantity comes from quantity1 and quantity1 from quantity2. Current quantity comes
  // from quantity3, and the library's quantity2 to quantity4 come from quantity4, quantity5 and
  // quantity6. The quantities go through whole_figure, while amountG and amountH are amount1 and
  // amount2 times 100.
  out.openingQuantity = whole_figure(q[6]);
  out.quantity1 = whole_figure(q[7]);
  out.currentQuantity = whole_figure(q[0]);
  out.quantity2 = whole_figure(q[1]);
  out.quantity3 = whole_figure(q[2]);
  out.quantity4 = whole_figure(q[4]);
  out.amountG = q[5] * 100;
  out.amountH = q[3] * 100;
  return &out;
}

}  // namespace kelda::terminal
