/*
 * Keeps each requested bar series as one entry of the block list, its blocks separately allocated
 * PriceBar values in ascending time. ask_archive creates the entry, fills it from the series file
 * and, unless the file's stamp equals the current trading key, sends a history request from the
 * last loaded bar. on_archive_reply merges the reply into that same entry, trims it, rewrites the
 * file, marks the entry complete (word 1) and refreshes the security's data lines. Those lines
 * take the bars through take_archive once archive_ready allows it. A reply only lands if
 * ask_archive made the entry first.
 */
#include "bars/archive.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "core/diag.h"
#include "core/numbers.h"
#include "core/table_context.h"
#include "core/tagged_memory.h"
#include "data_lines/feed_tables.h"
#include "data_lines/line_feeds.h"
#include "files/binary_file.h"
#include "market/security_args.h"
#include "messages/records_feeds.h"

namespace kelda::kelapi {
namespace {

constexpr uint32_t kVersion = 1;
// The stamp is always this many bytes: the trading key cut to 36 characters and padded with NULs,
// so a stored stamp and stamp(ctx) can be compared byte for byte.
constexpr std::size_t kStampSize = 37;
constexpr std::size_t kFileBarSize = 48;
constexpr uint16_t kMsgHistoryRequest = 0x8031;
// The parameter word of a history reply that marks a price series.
constexpr uint32_t kNoParameter = 0xFFFFFFFF;
constexpr uint32_t kFreeAfterSaveFlags = 0x1000 | 0x200;
constexpr uint16_t kParamWithoutArchive = 0x4000;

// In-memory image of one file record; five doubles and two u32 give 48 bytes with no padding,
// which the static_assert keeps true for the whole-struct reads and writes.
struct FileBar {
  double open, high, low, close, volume;
  uint32_t date, time;
};
static_assert(sizeof(FileBar) == kFileBarSize);

// Keeps only letters, digits and '-'; every other byte becomes "%XX" with upper-case hex, e.g.
// "A.B" gives "A%2EB". '_' and '%' are escaped too, so the '_' separators of a file name never
// come from a code.
std::string escaped(std::string_view code) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : code) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-') {
      out.push_back(c);
    } else {
      out += {'%', kHex[b >> 4], kHex[b & 15]};
    }
  }
  return out;
}

// Positive minute counts become their digits; 0 and negatives other than -1, -2 and -3 give empty
// text, so such a name ends in "_.dat".
std::string period_text(int32_t period) {
  switch (period) {
    case -1:
      return "day";
    case -2:
      return "week";
    case -3:
      return "month";
    default:
      return period > 0 ? std::to_string(period) : std::string();
  }
}

std::string folder(const TableContext& ctx) { return work_file(ctx.work_dir(), "archive"); }

// The class's description of a series' parameter; null for a price series
// or a parameter the class no longer carries.
const NetParamEx* series_param_of(const TableContext& ctx, const SeriesKey& key) {
  if (key.param == kPriceSeries) return nullptr;
  return ctx.params.get(ctx.securities.at(static_cast<std::size_t>(key.security)).class_index, key.param);
}

// A null param gives an empty name, so a price series' file name has no parameter part; strnlen
// bounds each fixed-size field that need not be NUL-terminated.
std::string series_path(const TableContext& ctx, const SeriesKey& key, const NetParamEx* param) {
  const SecurityRecord& s = ctx.securities.at(static_cast<std::size_t>(key.security));
  const ClassRecord& c = ctx.classes.at(static_cast<std::size_t>(s.class_index));
  const std::string_view name =
      param == nullptr ? std::string_view() : std::string_view(param->d.db_name, strnlen(param->d.db_name, 16));
  return folder(ctx) + "/" +
         archive_file_name(std::string_view(c.d.code, strnlen(c.d.code, sizeof c.d.code)),
                           std::string_view(s.h.code, strnlen(s.h.code, sizeof s.h.code)), key.period, name);
}

std::string stamp(const TableContext& ctx) {
  std::string key(ctx.trading_key(), strnlen(ctx.trading_key(), kStampSize - 1));
  key.resize(kStampSize, '\0');
  return key;
}

int find_entry(BarBlockList& blocks, const SeriesKey& key) {
  return blocks.find(static_cast<uint32_t>(key.security), static_cast<uint32_t>(key.param),
                     static_cast<uint32_t>(key.period));
}

PriceBar& bar_at(BarBlockEntry& e, std::size_t i) { return *static_cast<PriceBar*>(e.blocks[i]); }

// The block is allocated before the push; if the push throws, the block is freed and the exception
// passed on, so the entry is unchanged and nothing leaks.
void append(BarBlockEntry& e, const PriceBar& bar) {
  void* block = tagged_alloc(AllocTag::minutes, sizeof(PriceBar));
  *static_cast<PriceBar*>(block) = bar;
  try {
    e.blocks.push_back(block);
  } catch (...) {
    tagged_free(block);
    throw;
  }
}

// Drops the oldest bars beyond the archive size.
void cut(int32_t archive_size, BarBlockEntry& e) {
  // Frees the oldest blocks and erases their pointers, e.g. 1200 bars with an archive size of 1000
  // lose the first 200.
  const auto keep = static_cast<std::size_t>(archive_size);
  if (e.blocks.size() <= keep) return;
  const std::size_t drop = e.blocks.size() - keep;
  for (std::size_t i = 0; i < drop; ++i) tagged_free(e.blocks[i]);
  e.blocks.erase(e.blocks.begin(), e.blocks.begin() + static_cast<std::ptrdiff_t>(drop));
}

void free_bars(BarBlockEntry& e) {
  for (void* block : e.blocks) tagged_free(block);
  e.blocks.clear();
}

// Reads a series file into the entry; the stamp it carries, or "" when the
// file is missing or damaged (a damaged one is logged and deleted).
std::string load(int32_t archive_size, const std::string& path, BarBlockEntry& e) {
  auto file = InputFile::open(path);
  // A missing file is not logged; it just yields no stamp and no bars.
  if (!file) return {};
  char stored[kStampSize];
  const auto version = file->read_u32();
  // A failed version read, a different version or a short stamp makes the file damaged.
  bool damaged = !version || *version != kVersion || !file->read(stored, sizeof stored);
  // Only the newest bars that the archive keeps are read.
  const uint64_t bars = damaged ? 0 : file->remaining() / kFileBarSize;
  const auto keep = static_cast<uint64_t>(archive_size);
  // Older records are skipped unread, e.g. 1500 records with an archive size of 1000 skip the
  // first 500 × 48 bytes.
  if (!damaged && bars > keep) damaged = !file->skip((bars - keep) * kFileBarSize);
  FileBar f;
  while (!damaged && file->read(&f, sizeof f)) {
    const uint64_t time = packed_to_file_time(static_cast<int32_t>(f.date), static_cast<int32_t>(f.time));
    // Time 0 is an invalid date or time; a bar not later than the one before breaks ascending
    // order.
    if (time == 0 || (!e.blocks.empty() && time <= bar_at(e, e.blocks.size() - 1).time)) {
      damaged = true;
      break;
    }
    // Each loaded bar closes the one before it, so only the newest loaded bar stays open.
    if (!e.blocks.empty()) bar_at(e, e.blocks.size() - 1).closed = 1;
    append(e, PriceBar{f.open, f.high, f.low, f.close, f.volume, time, 1, 0, -1});
  }
  if (!damaged) return std::string(stored, sizeof stored);
  diag("KeldaApi: the archive file %s is damaged; it is deleted\n", path.c_str());
  // Bars already appended are freed, so the entry is left empty and a history request then starts
  // from date and time 0.
  free_bars(e);
  delete_file(path);
  return {};
}

void save(const TableContext& ctx, const std::string& path, BarBlockEntry& e) {
  ::mkdir(os_path(folder(ctx)).c_str(), 0755);
  auto file = ReplacingFile::create(path);
  if (!file) return;
  // The current trading key is written as the stamp, so a later load in the same session treats
  // the file as complete.
  bool ok = file->write_u32(kVersion) && file->write(stamp(ctx).data(), kStampSize);
  for (std::size_t i = 0; ok && i < e.blocks.size(); ++i) {
    const PriceBar& b = bar_at(e, i);
    int32_t date = 0;
    const int32_t time = file_time_to_packed(b.time, &date);
    const FileBar f{b.open, b.high, b.low, b.close, b.volume, static_cast<uint32_t>(date), static_cast<uint32_t>(time)};
    ok = file->write(&f, sizeof f);
  }
  // A failed write is only logged; the bars in memory are untouched.
  if (!ok || !file->commit()) diag("KeldaApi: the archive file %s could not be written\n", path.c_str());
}

// One bar of a history reply, prices already in currency units.
void merge_reply_bar(BarBlockEntry& e, int32_t period, const PriceBar& bar) {
  // A bar newer than the last is appended.
  if (e.blocks.empty() || bar.time > bar_at(e, e.blocks.size() - 1).time) {
    append(e, bar);
    return;
  }
  PriceBar& last = bar_at(e, e.blocks.size() - 1);
  // A bar older than the last is always ignored; one with the same time replaces the last bar's
  // values only for week (-2) and month (-3) periods.
  if (bar.time != last.time || (period != -2 && period != -3)) return;
  last.open = bar.open;
  last.high = bar.high;
  last.low = bar.low;
  last.close = bar.close;
  last.volume = bar.volume;
  last.changed = 1;
  if (e.blocks.size() >= 2) bar_at(e, e.blocks.size() - 2).closed = 1;
}

}  // namespace

// E.g. class "CLS", security "SEC 1" and period 5 give "CLS_SEC%201_5.dat".
std::string archive_file_name(std::string_view class_code, std::string_view security_code, int32_t period,
                              std::string_view param_name) {
  std::string name = escaped(class_code) + "_" + escaped(security_code) + "_";
  if (!param_name.empty()) name += escaped(param_name) + "_";
  return name + period_text(period) + ".dat";
}

void ask_archive(TableContext& ctx, FeedTables& feeds, const SeriesKey& key) {
  const NetParamEx* param = series_param_of(ctx, key);
  // A parameter series with no description or with the no-archive flag gets no entry, so
  // archive_ready reports it ready at once.
  if (key.param != kPriceSeries &&
      (param == nullptr || (static_cast<uint16_t>(param->d.flags) & kParamWithoutArchive) != 0)) {
    return;
  }
  // An entry already exists: the series is loaded or awaiting its reply, and asking again sends
  // nothing.
  if (find_entry(feeds.bar_blocks, key) >= 0) return;
  // The entry starts with word 0 (incomplete) until its file proves current, its reply arrives or
  // the request is refused.
  const int index = feeds.bar_blocks.add(static_cast<uint32_t>(key.security), static_cast<uint32_t>(key.param),
                                         static_cast<uint32_t>(key.period), 0);
  BarBlockEntry& e = feeds.bar_blocks.at(index);
  const std::string path = series_path(ctx, key, param);
  if (load(feeds.data_lines.archive_size, path, e) == stamp(ctx)) {
    e.word = 1;  // written in this session: complete
    return;
  }
  // Offline the entry stays incomplete, but archive_ready answers true while disconnected, so a
  // line is built from the file's bars.
  if (!ctx.connected()) return;
  // Date and time stay 0 when the file gave no bars (the whole history is asked for); otherwise
  // they are the last loaded bar's moment.
  Msg8031_HistoryRequest m{ctx.securities.at(static_cast<std::size_t>(key.security)).h.server_id,
                           param == nullptr ? kPriceSeries : int32_t{param->number}, key.period, 0, 0};
  if (!e.blocks.empty()) m.time = file_time_to_packed(bar_at(e, e.blocks.size() - 1).time, &m.date);
  if (ctx.send_kept(kMsgHistoryRequest, m) == 0) {
    // The link refused the request (it is ending): no answer
    // comes, so the series is what the file held rather than a wait for good.
    // The next link asks again.
    e.word = 1;
    diag("KeldaApi: the archive request of SID=%d was refused: %s; the series is what its file held\n", m.security_id,
         ctx.last_error_text());
  }
}

void archive_link_lost(BarBlockList& blocks) { blocks.clear(); }

bool archive_ready(const TableContext& ctx, BarBlockList& blocks, const SeriesKey& key) {
  // While disconnected no reply can come, so waiting would never end.
  if (!ctx.connected()) return true;
  const int index = find_entry(blocks, key);
  return index < 0 || blocks.at(index).word != 0;
}

bool archive_holds(BarBlockList& blocks, const SeriesKey& key) { return find_entry(blocks, key) >= 0; }

// Copies the bars in order into a new series, then removes the entry, so a later ask_archive loads
// the file again.
BarSeries take_archive(BarBlockList& blocks, const SeriesKey& key) {
  BarSeries bars;
  const int index = find_entry(blocks, key);
  if (index < 0) return bars;
  BarBlockEntry& e = blocks.at(index);
  bars.reserve(e.blocks.size());
  for (std::size_t i = 0; i < e.blocks.size(); ++i) bars.push_back(bar_at(e, i));
  blocks.remove(index, true);
  return bars;
}

void on_archive_reply(TableContext& ctx, FeedTables& feeds, std::span<const uint8_t> data) {
  // The reply header is four u32 words: server id, parameter, period and record count.
  if (!ctx.connected() || data.size() < 16) return;
  uint32_t head[4];
  std::memcpy(head, data.data(), sizeof head);
  const auto [server_id, parameter, period_word, count] = head;
  // Dividing rather than multiplying keeps a huge count from overflowing; e.g. 100 bytes leave 84
  // after the header, room for 1 record, so a count of 2 drops the reply.
  if (count > (data.size() - 16) / kFileBarSize) return;  // fewer whole records than it says
  const int64_t security = ctx.securities.find_by_server_id(static_cast<int32_t>(server_id));
  if (security < 0) return;
  SeriesKey key{static_cast<int32_t>(security), kPriceSeries, static_cast<int32_t>(period_word)};
  if (parameter != kNoParameter) {
    // The parameter's number within the security's class.
    const int32_t class_index = ctx.securities.at(static_cast<std::size_t>(security)).class_index;
    // Parameter numbers of 64 or more are dropped before the class lookup.
    if (parameter >= 64) return;
    key.param = ctx.params.slot_by_number(class_index, static_cast<int32_t>(parameter));
    if (key.param < 0) return;
  }
  const int32_t period = key.period;
  const int index = find_entry(feeds.bar_blocks, key);
  // No entry (never asked for, already taken, or cleared when the link was lost): the reply is
  // dropped.
  if (index < 0) return;
  BarBlockEntry& e = feeds.bar_blocks.at(index);
  const int scale = ctx.securities.at(static_cast<std::size_t>(security)).h.scale;
  // Prices arrive as scaled integers in doubles, e.g. scale 2 gives unit 0.01 and 12345 becomes
  // 123.45; volume is not scaled.
  const double unit = 1.0 / std::pow(10.0, scale);
  for (uint32_t i = 0; i < count; ++i) {
    FileBar r;  // on the wire: volume first, then open, high, low, close
    double v[5];
    std::memcpy(v, data.data() + 16 + i * kFileBarSize, sizeof v);
    // Copies the wire's date and time into r.date and r.time together, which needs the two fields
    // adjacent in FileBar; r's price fields are not used.
    std::memcpy(&r.date, data.data() + 16 + i * kFileBarSize + 40, 8);
    const uint64_t time = packed_to_file_time(static_cast<int32_t>(r.date), static_cast<int32_t>(r.time));
    if (time == 0) continue;
    merge_reply_bar(e, period, PriceBar{v[1] * unit, v[2] * unit, v[3] * unit, v[4] * unit, v[0], time, 1, 0, -1});
  }
  // Trimming before saving keeps the file to at most the archive size.
  cut(feeds.data_lines.archive_size, e);
  save(ctx, series_path(ctx, key, series_param_of(ctx, key)), e);
  // The entry counts as complete even when the reply held no usable bar.
  e.word = 1;
  const bool free_after = (ctx.init_flags() & kFreeAfterSaveFlags) != 0;
  refresh_lines_of_security(ctx, feeds, key.security, true);
  // The refresh may have taken the entry: look it up again.
  const int still = find_entry(feeds.bar_blocks, key);
  // The entry stays, with word 1 and no bars, so archive_holds remains true and ask_archive does
  // not load the file again.
  if (free_after && still >= 0) free_bars(feeds.bar_blocks.at(still));
}

KelapiResult clear_data_line_archive(TableContext& ctx, uint32_t class_number, uint32_t security_number, int32_t period,
                                     const char* param_name) {
  ContextLock lock(ctx);
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  const int64_t s = security_of(ctx, class_number, security_number);
  if (s < 0) return KELAPI_E_INVALIDARG;
  SeriesKey key{static_cast<int32_t>(s), kPriceSeries, period};
  const NetParamEx* param = nullptr;
  if (param_name != nullptr) {
    key.param = ctx.params.slot_by_name(std::string_view(param_name, strnlen(param_name, 17)));
    param = key.param < 0 ? nullptr : series_param_of(ctx, key);
    // An unknown name, or one the security's class does not carry, is rejected and no file is
    // touched.
    if (param == nullptr) return KELAPI_E_INVALIDARG;
  }
  delete_file(series_path(ctx, key, param));
  return KELAPI_OK;
}

KelapiResult clear_archive(TableContext& ctx, BarBlockList& blocks) {
  ContextLock lock(ctx);
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  // Errors go to ec, so a missing folder or a failed removal ends quietly and is not reported.
  std::error_code ec;
  // Files only: a folder someone put there is left alone.
  for (const auto& entry : std::filesystem::directory_iterator(os_path(folder(ctx)), ec)) {
    if (entry.is_regular_file(ec)) std::filesystem::remove(entry.path(), ec);
  }
  // All entries go as well, so every series is loaded and requested anew.
  blocks.clear();
  return KELAPI_OK;
}

}  // namespace kelda::kelapi
