// The news table, its messages, booking and reads.
#include "news/news.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/diag.h"
#include "core/event_guard.h"
#include "core/numbers.h"
#include "core/text_util.h"
#include "core/message_rows.h"
#include "core/table_context.h"
#include "files/binary_file.h"
#include "news/news_file.h"
#include "news/news_tables.h"
#include "core/send_refusal.h"

namespace kelda::kelapi {
namespace {

// Request ids: the news list from a key, the deletion of one item, and the body of one item.
constexpr uint16_t kMsgNewsRequest = 0x59;
constexpr uint16_t kMsgDeleteRequest = 0x5A;
constexpr uint16_t kMsgBodyRequest = 0x78;
// The news table is kept and read from news.log when either of these permission bits is set.
constexpr uint32_t kKeepNews = 0x4000 | 0x8000;
// When either init flag is set, get_news_body drops the body after handing out its copy.
constexpr uint32_t kInitDropBodyCopy = 0x800 | 0x200;
// The wparam of KELAPI_EVENT_NEWNEWS tells an added or completed item from a deleted one.
constexpr uintptr_t kChangeAdded = 0;
constexpr uintptr_t kChangeDeleted = 1;

Msg0057_NewsItem terminated(const Msg0057_NewsItem& item) {
  Msg0057_NewsItem r = item;
  copy_field(r.code, item.code);
  copy_field(r.source, item.source);
  copy_field(r.headline, item.headline);
  return r;
}

// lparam is the slot index plus one, the number that get_news and the other calls take.
bool announce_news(TableContext& ctx, uintptr_t change, std::size_t slot) {
  return raise_event_kept(ctx, KELAPI_EVENT_NEWNEWS, change, static_cast<uintptr_t>(slot) + 1);
}

void report_save(bool ok) {
  if (!ok) diag("KeldaApi: news.log could not be written; it is written again at the next change\n");
}

// An item is identified by id, code text, time and date together, and the number field is not part
// of the key.
NewsItemKey key_of_item(const Msg0057_NewsItem& item) {
  return NewsItemKey(item.id, field_text(item.code), item.time, item.date);
}

// The table changed: news.log is written at the end of the burst, or
// later when the last write was too recent (news_file.h).
void changed(NewsTables& news) { news.file.changed(news_clock_ms()); }

// Zeroed first so that the unused bytes of code go out as zero in the request.
NewsKey key_of(const Msg0057_NewsItem& item) {
  NewsKey k;
  std::memset(&k, 0, sizeof k);
  k.id = item.id;
  copy_field(k.code, item.code);
  k.time = item.time;
  k.date = item.date;
  return k;
}

}  // namespace

NewsItemKey::NewsItemKey(int32_t id_, std::string_view code_, int32_t time_, int32_t date_)
    : id(id_), time(time_), date(date_) {
  // The code ends at its first NUL and is cut to one less than the array's size. For example,
  // "AB\0CD" is stored as "AB".
  code_ = code_.substr(0, code_.find('\0'));
  std::copy_n(code_.data(), std::min(code_.size(), code.size() - 1), code.data());
}

std::size_t NewsItemKeyHash::operator()(const NewsItemKey& k) const noexcept {
  // The hash of the code is combined with each integer in turn: multiplied by 1000003, then
  // xor-ed.
  std::size_t h = std::hash<std::string_view>()(std::string_view(k.code.data()));
  for (const int32_t w : {k.id, k.time, k.date}) h = h * 1000003u ^ std::hash<int32_t>()(w);
  return h;
}

NewsSlot* NewsTable::live(int64_t number) {
  // Numbers are one-based. Zero, a negative number, a number beyond the table or a deleted slot
  // all give null.
  if (number < 1 || static_cast<uint64_t>(number) > slots_.size()) return nullptr;
  NewsSlot& s = *slots_[static_cast<std::size_t>(number - 1)];
  return s.deleted ? nullptr : &s;
}

int64_t NewsTable::find_key(int32_t id, std::string_view code, int32_t time, int32_t date) const {
  const auto it = by_key_.find(NewsItemKey(id, code, time, date));
  return it == by_key_.end() ? -1 : static_cast<int64_t>(it->second);
}

int64_t NewsTable::find_number(int32_t number) const {
  // A linear scan by the item's number field. Deleted slots are skipped, and the first match wins.
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i]->deleted && slots_[i]->item.number == number) return static_cast<int64_t>(i);
  }
  return -1;
}

const Msg0057_NewsItem* NewsTable::newest() const {
  const Msg0057_NewsItem* best = nullptr;
  for (const auto& s : slots_) {
    if (s->deleted) continue;
    const Msg0057_NewsItem& i = s->item;
    // Newest by date, then by time within a date. On a tie, the earlier slot is kept.
    if (best == nullptr || i.date > best->date || (i.date == best->date && i.time > best->time)) best = &i;
  }
  return best;
}

NewsSlot& NewsTable::append(const Msg0057_NewsItem& item) {
  auto slot = std::make_unique<NewsSlot>();
  slot->item = item;
  // Room is reserved at 100 slots, then doubled, before the index entry is added, so the push_back
  // never needs to grow.
  if (slots_.size() == slots_.capacity()) slots_.reserve(slots_.size() < 100 ? 100 : slots_.size() * 2);
  // If the key is already indexed, the index keeps pointing at the older slot.
  by_key_.try_emplace(key_of_item(item), slots_.size());
  slots_.push_back(std::move(slot));  // within the capacity: cannot fail
  return *slots_.back();
}

// The slot stays in place so that later numbers do not shift. Only its index entry goes, and only
// if that entry points at this slot; its body is freed.
void NewsTable::remove(std::size_t i) {
  NewsSlot& slot = *slots_.at(i);
  if (slot.deleted) return;
  const auto it = by_key_.find(key_of_item(slot.item));
  if (it != by_key_.end() && it->second == i) by_key_.erase(it);
  slot.deleted = true;
  slot.body.clear();
  slot.body.shrink_to_fit();
  slot.body_complete = false;
}

void on_news_item(TableContext& ctx, NewsTables& news, const Msg0057_NewsItem& received) {
  const Msg0057_NewsItem item = terminated(received);
  // An item already held under the same key is ignored, and so is any item once the table is full.
  if (news.items.find_key(item.id, field_text(item.code), item.time, item.date) >= 0) return;
  if (news.items.size() >= kMaxNewsItems) return;
  news.items.append(item);
  changed(news);
  // The new slot is the last one, so the number announced is the table's size.
  announce_news(ctx, kChangeAdded, news.items.size() - 1);
}

void on_news_body_part(TableContext& ctx, NewsTables& news, const Msg0058_NewsBodyPart& part) {
  // Parts are matched by the item's number field, and a part for an unknown or deleted number is
  // dropped.
  const int64_t at = news.items.find_number(part.number);
  if (at < 0) return;
  NewsSlot& slot = news.items.at_mut(static_cast<std::size_t>(at));
  if (slot.body_complete) return;
  const std::size_t count = std::min<std::size_t>(part.text_count, sizeof part.text);
  // The limit is the item's body_size, with negative values counted as 0, capped by kMaxNewsBody.
  // A part that would pass it is dropped whole; for example, with 90 of 100 held, a 20-byte part
  // is dropped.
  const std::size_t limit = std::min<std::size_t>(static_cast<std::size_t>(std::max(slot.item.body_size, 0)),
                                                  kMaxNewsBody);
  if (slot.body.size() + count > limit) return;
  slot.body.append(reinterpret_cast<const char*>(part.text), count);
  // Bit 1 of the flags marks the last part. Only then is the body complete, saved and announced.
  if ((part.flags & 1) == 0) return;
  slot.body_complete = true;
  changed(news);
  announce_news(ctx, kChangeAdded, static_cast<std::size_t>(at));
}

void on_news_deleted(TableContext& ctx, NewsTables& news, const NewsKey& key) {
  char code[13];
  copy_field(code, key.code);
  const int64_t at = news.items.find_key(key.id, field_text(code), key.time, key.date);
  if (at < 0) return;
  // The deleted slot keeps its number and is announced with kChangeDeleted.
  news.items.remove(static_cast<std::size_t>(at));
  changed(news);
  announce_news(ctx, kChangeDeleted, static_cast<std::size_t>(at));
}

void drop_news(NewsTables& news) {
  news.items.clear();
  // news.log is written again only once load_news has set its path.
  if (!news.file.path().empty()) report_save(news.file.rewrite(news.items, news_clock_ms()));
}

void drop_news_unless_kept(const TableContext& ctx, NewsTables& news) {
  if ((ctx.permissions() & kKeepNews) == 0) drop_news(news);
}

void load_news(const TableContext& ctx, NewsTables& news) {
  // The table is emptied before the path is set. Without the keep permission, it stays empty and
  // the file is not read.
  news.items.release();
  news.file.set_path(work_file(ctx.work_dir(), "news.log"));
  if ((ctx.permissions() & kKeepNews) == 0) return;
  std::string reason;
  const auto load = NewsFile::read(news.file.path(), local_date_packed(), news.items, reason);
  // A damaged file leaves an empty table. Any other result keeps what read placed in the table.
  if (load == NewsFile::Load::damaged) {
    diag("KeldaApi: news.log is damaged (%s); the news start empty\n", reason.c_str());
    news.items.clear();
  }
  // The file is written back at once, in either case.
  report_save(news.file.rewrite(news.items, news_clock_ms()));
}

void save_news(NewsTables& news, bool now) {
  if (news.file.path().empty()) return;
  const int64_t t = news_clock_ms();
  // With now set, the write is immediate. Otherwise it happens only when news_file judges it due.
  report_save(now ? news.file.save_now(news.items, t) : news.file.save_if_due(news.items, t));
}

int64_t news_clock_ms() {
  // A steady clock, so wall-clock changes do not disturb the save timing.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void run_book_news(TableContext& ctx, const NewsTables& news) {
  for (std::size_t i = 0; i < news.items.size(); ++i) {
    // Announces the live items and stops at the first event the caller refuses.
    if (!news.items.at(i).deleted && !announce_news(ctx, kChangeAdded, i)) return;
  }
  if (!ctx.connected() || (ctx.permissions() & kKeepNews) == 0) return;
  NewsKey from;
  std::memset(&from, 0, sizeof from);
  // The request starts from the key of the newest live item, or from an all-zero key when there is
  // none.
  if (const Msg0057_NewsItem* newest = news.items.newest()) from = key_of(*newest);
  ctx.send_kept(kMsgNewsRequest, from);
}

// ---- exports ----

KelapiResult book_news(TableContext& ctx) { return book_table(ctx, Booked::news, kCommandBookNews); }

namespace {

// Reads are allowed without a link. Only a connected link that has not yet fired its start event
// blocks them.
KelapiResult check_state(const TableContext& ctx) {
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  if (ctx.connected() && !ctx.start_fired()) return KELAPI_E_START_EVENT_NOT_FIRED;
  return KELAPI_OK;
}

// Booking a body and deleting an item both send to the server, so they need a connected link whose
// start event has fired.
KelapiResult check_news_link(const TableContext& ctx) {
  if (!ctx.initialised()) return KELAPI_E_NOT_INITIALIZED;
  if (!ctx.connected()) return KELAPI_E_NOT_CONNECTED;
  if (!ctx.start_fired()) return KELAPI_E_START_EVENT_NOT_FIRED;
  return KELAPI_OK;
}

}  // namespace

KelapiResult get_news(TableContext& ctx, NewsTables& news, int number, KelapiNewsRecord* record) {
  ContextLock lock(ctx);
  if (const KelapiResult r = check_state(ctx); r != KELAPI_OK) return r;
  const NewsSlot* slot = news.items.live(number);
  if (record == nullptr || slot == nullptr) return KELAPI_E_INVALIDARG;
  const Msg0057_NewsItem& i = slot->item;
  std::memset(record, 0, sizeof *record);
  record->body_received = slot->body_complete ? 1 : 0;
  record->id = i.id;
  record->date = i.date;
  // has_body is bit 0 of the item's flags.
  record->has_body = i.flags & 1;
  record->number = number;
  record->time = i.time;
  copy_field(record->source, i.source);
  copy_field(record->code, i.code);
  copy_field(record->headline, i.headline);
  return KELAPI_OK;
}

KelapiResult book_news_body(TableContext& ctx, NewsTables& news, int number) {
  ContextLock lock(ctx);
  if (const KelapiResult r = check_news_link(ctx); r != KELAPI_OK) return r;
  NewsSlot* slot = news.items.live(number);
  if (slot == nullptr) return KELAPI_E_INVALIDARG;
  // A complete body cannot be booked again.
  if (slot->body_complete) return KELAPI_E_ALREADY_BOOKED;
  // Only the request goes again: the parts held stay, as the rest of the
  // sending under way may still come and complete them.
  Msg0078_NewsBodyRequest m;
  std::memset(&m, 0, sizeof m);
  m.number = slot->item.number;
  m.id = slot->item.id;
  copy_field(m.code, slot->item.code);
  m.time = slot->item.time;
  m.date = slot->item.date;
  // The result of the send is returned to the caller.
  return send_for_call(ctx, kMsgBodyRequest, &m);
}

KelapiResult get_news_body(TableContext& ctx, NewsTables& news, int number, char** text) {
  ContextLock lock(ctx);
  if (const KelapiResult r = check_state(ctx); r != KELAPI_OK) return r;
  NewsSlot* slot = news.items.live(number);
  if (text == nullptr || slot == nullptr || !slot->body_complete) return KELAPI_E_INVALIDARG;
  // The copy comes from the context's hand_out and is terminated with a NUL after the body's
  // bytes.
  auto* copy = static_cast<char*>(ctx.hand_out(slot->body.size() + 1));
  std::memcpy(copy, slot->body.data(), slot->body.size());
  copy[slot->body.size()] = '\0';
  *text = copy;
  // Once the body is dropped, a later get_news_body returns KELAPI_E_INVALIDARG until the body is
  // booked and received again.
  if ((ctx.init_flags() & kInitDropBodyCopy) != 0) {
    slot->body.clear();
    slot->body.shrink_to_fit();
    slot->body_complete = false;
  }
  return KELAPI_OK;
}

KelapiResult kill_news(TableContext& ctx, NewsTables& news, int number) {
  ContextLock lock(ctx);
  if (const KelapiResult r = check_news_link(ctx); r != KELAPI_OK) return r;
  const NewsSlot* slot = news.items.live(number);
  if (slot == nullptr) return KELAPI_E_INVALIDARG;
  const NewsKey key = key_of(slot->item);
  // Only the request is sent here. The item leaves the table when the server's 0x005A message
  // reaches on_news_deleted.
  return send_for_call(ctx, kMsgDeleteRequest, &key);
}

// ---- received messages ----

namespace {

using NewsRows = RowsOf<NewsTables>;

// 0x005A is both the deletion request sent and the deletion notice received, and its record is a
// NewsKey.
constexpr MessageRow kNewsMessages[] = {
    NewsRows::received<Msg0057_NewsItem, on_news_item, KELAPI_RECORD_END(Msg0057_NewsItem, headline)>(0x0057),
    NewsRows::received<Msg0058_NewsBodyPart, on_news_body_part, KELAPI_RECORD_END(Msg0058_NewsBodyPart, text)>(0x0058),
    NewsRows::received<NewsKey, on_news_deleted, KELAPI_RECORD_END(NewsKey, date)>(0x005A),
};

}  // namespace

// The rows are bound to the NewsTables the caller supplies.
TableMessages<NewsTables> news_messages() { return {kNewsMessages}; }

}  // namespace kelda::kelapi
