// Marshalling of the client library's events to the user-interface thread,
// and their dispatch there.
#include <cstring>
#include <memory>
#include <utility>

#include "terminal/data_feed_manager.h"
#include "terminal/text_log.h"
#include "ui/services.h"
#include "ui/window.h"

namespace kelda::terminal {
namespace {

char* copy_text_block(uintptr_t lparam) {
  const char* text = reinterpret_cast<const char*>(lparam);
  const std::size_t n = text == nullptr ? 0 : std::strlen(text);
  auto copy = std::make_unique<char[]>(n + 1);
  if (n != 0) std::memcpy(copy.get(), text, n);
  copy[n] = '\0';
  return copy.release();
}

// `wparam` stamped or not: only its low half is read.
bool carries_text(uint32_t code, uintptr_t wparam) {
  const uintptr_t word = wparam & kEventWordMask;
  return (code == KELAPI_EVENT_NEWSTATUS && word == 1) || code == KELAPI_EVENT_TRANSREPLY ||
         (code == KELAPI_EVENT_DLIFILE && (word >> 16) == 1);
}

// Which word of a posted event carries the link it was raised for.
enum class StampIn { none, wparam, lparam };
StampIn stamp_in(uint32_t code) {
  switch (code) {
    case KELAPI_EVENT_TRANSREPLY: return StampIn::none;  // the server's answer is shown in any case
    case KELAPI_EVENT_KILLMONEYLIMIT:
    case KELAPI_EVENT_KILLDEPOLIMIT:
    case KELAPI_EVENT_NEWDATAEX: return StampIn::lparam;  // wParam points at the copy
    default: return StampIn::wparam;
  }
}

// Events whose handlers may open boxes and dialogs by design (a failed
// booking, a broken link's login and connect, a transaction's reply) and
// hold nothing of the tables across them: events keep flowing meanwhile.
// Every other handler works on rows of the tables and holds them.
bool opens_dialogs(uint32_t code) {
  return code == KELAPI_EVENT_START || code == KELAPI_EVENT_NEWSTATUS || code == KELAPI_EVENT_TRANSREPLY;
}

bool carries_record(uint32_t code, uintptr_t wparam) {
  return (code == KELAPI_EVENT_KILLMONEYLIMIT || code == KELAPI_EVENT_KILLDEPOLIMIT) && wparam != 0;
}

// Deleted limits come as their 88-byte (money) and 112-byte (securities) forms.
std::size_t deleted_record_size(uint32_t code) { return code == KELAPI_EVENT_KILLMONEYLIMIT ? 88 : 112; }

void release_copy(uint32_t code, WPARAM wparam, LPARAM lparam) {
  if (carries_text(code, wparam)) {
    std::unique_ptr<char[]>(reinterpret_cast<char*>(lparam));
  } else if (carries_record(code, wparam)) {
    std::unique_ptr<unsigned char[]>(reinterpret_cast<unsigned char*>(wparam));
  } else if (code == KELAPI_EVENT_NEWDATAEX) {
    std::unique_ptr<ValueEventCopy>(reinterpret_cast<ValueEventCopy*>(wparam));
  }
}

template <uint32_t Code>
void release_posted(WPARAM wparam, LPARAM lparam) {
  if (DataFeedManager* m = manager()) m->forget_waiting(Code, wparam, lparam);
  release_copy(Code, wparam, lparam);
}

using Release = void (*)(WPARAM, LPARAM);
Release release_for(uint32_t code) {
  switch (code) {
    case KELAPI_EVENT_NEWSTATUS: return &release_posted<KELAPI_EVENT_NEWSTATUS>;
    case KELAPI_EVENT_TRANSREPLY: return &release_posted<KELAPI_EVENT_TRANSREPLY>;
    case KELAPI_EVENT_DLIFILE: return &release_posted<KELAPI_EVENT_DLIFILE>;
    case KELAPI_EVENT_KILLMONEYLIMIT: return &release_posted<KELAPI_EVENT_KILLMONEYLIMIT>;
    case KELAPI_EVENT_KILLDEPOLIMIT: return &release_posted<KELAPI_EVENT_KILLDEPOLIMIT>;
    case KELAPI_EVENT_NEWDATAEX: return &release_posted<KELAPI_EVENT_NEWDATAEX>;
    case KELAPI_EVENT_NEWPRICE: return &release_posted<KELAPI_EVENT_NEWPRICE>;
    default: return nullptr;
  }
}

}  // namespace

int DataFeedManager::on_client_event(uint32_t code, uintptr_t wparam, uintptr_t lparam) {
  if (code == KELAPI_EVENT_NEWMINUTES || code == 0 || code > kClientEventLast) return 0;
  DataFeedManager* m = manager();
  if (m == nullptr) return 0;
  WPARAM w = wparam;
  LPARAM l = static_cast<LPARAM>(lparam);
  if (code == KELAPI_EVENT_START) {
    // The handler reads the trade date; the record itself stays behind.
    const auto* info = reinterpret_cast<const KelapiStartInfo*>(wparam);
    w = info != nullptr ? info->trade_date : 0;
  } else if (carries_text(code, wparam)) {
    l = reinterpret_cast<LPARAM>(copy_text_block(lparam));
  } else if (carries_record(code, wparam)) {
    const std::size_t size = deleted_record_size(code);
    auto copy = std::make_unique<unsigned char[]>(size);
    std::memcpy(copy.get(), reinterpret_cast<const void*>(wparam), size);
    w = reinterpret_cast<WPARAM>(copy.release());
  } else if (code == KELAPI_EVENT_NEWDATAEX) {
    const auto* header = reinterpret_cast<const KelapiDataEvent*>(wparam);
    auto copy = std::make_unique<ValueEventCopy>();
    if (header != nullptr) {
      copy->header = *header;
      const uint32_t count = header->values != nullptr ? header->count : 0;
      copy->values = std::make_unique<KelapiValueRecord[]>(count);
      if (count != 0) std::memcpy(copy->values.get(), header->values, count * sizeof(KelapiValueRecord));
      copy->header.count = count;
    }
    copy->header.values = copy->values.get();
    w = reinterpret_cast<WPARAM>(copy.release());
  } else if (code == KELAPI_EVENT_TRANSREPLYEX || code == KELAPI_EVENT_NEWTRADER ||
             code == KELAPI_EVENT_NEWTRADERMSG || code == KELAPI_EVENT_SERVERMESSAGE ||
             code == KELAPI_EVENT_DATABLOCK || code == KELAPI_EVENT_NEWTRADERMSGEX) {
    return 0;  // events with library pointers that the terminal does not handle
  }
  // A new trading session ends what the earlier one raised (its start
  // above all, whose bookings the library refuses now): it counts as a new
  // link, and the status event telling of it is the first of that link.
  if (code == KELAPI_EVENT_NEWSTATUS && (wparam & kEventWordMask) == 2) ++m->link_count_;
  // Stamped with the link it belongs to: the dispatcher drops it when that
  // link is already over.
  const uintptr_t link = m->link_count_.load() & kEventWordMask;
  switch (stamp_in(code)) {
    case StampIn::wparam: w = (w & kEventWordMask) | (link << kEventLinkShift); break;
    case StampIn::lparam:
      l = static_cast<LPARAM>((static_cast<uintptr_t>(l) & kEventWordMask) | (link << kEventLinkShift));
      break;
    case StampIn::none: break;
  }
  if (m->merge_with_waiting(code, w, l)) {
    release_copy(code, w, l);  // its values went to the one that waits
    return 0;
  }
  m->post_client_event(code, w, l, release_for(code));
  return 0;
}

void DataFeedManager::release_event(uint32_t code, WPARAM wparam, LPARAM lparam) {
  if (DataFeedManager* m = manager()) m->forget_waiting(code, wparam, lparam);
  release_copy(code, wparam, lparam);
}

LRESULT DataFeedManager::dispatch_client_event(uint32_t code, WPARAM wparam, LPARAM lparam) {
  count_handled_event();
  if (backlog_turn_missing_.load()) {
    platform::Lock lock(backlog_mutex_);
    backlog_turn_missing_.store(false);
    if (!backlog_.empty()) ask_for_backlog_turn();
  }
  // Behind the events still held back: a connect under way, a table
  // handler whose box runs the loop, or a handler of a held-back event
  // whose message box or dialog runs the loop.
  if (holding_events() || !deferred_.empty()) {
    deferred_.emplace_back(Deferred::Words{code, wparam, lparam});
    run_deferred();
    return 0;
  }
  handle_now(code, wparam, lparam);
  // Those that came while it ran.
  run_deferred();
  return 0;
}

void DataFeedManager::run_deferred() {
  while (!holding_events() && !deferred_.empty()) {
    Deferred event = std::move(deferred_.front());
    deferred_.pop_front();
    const Deferred::Words words = event.hand_over();
    handle_now(words.code, words.wparam, words.lparam);
  }
}

void DataFeedManager::handle_now(uint32_t code, WPARAM wparam, LPARAM lparam) {
  // Handled or dropped now: what comes later is posted anew.
  forget_waiting(code, wparam, lparam);
  uintptr_t link = 0;
  switch (stamp_in(code)) {
    case StampIn::wparam:
      link = wparam >> kEventLinkShift;
      wparam &= kEventWordMask;
      break;
    case StampIn::lparam:
      link = static_cast<uintptr_t>(lparam) >> kEventLinkShift;
      lparam = static_cast<LPARAM>(static_cast<uintptr_t>(lparam) & kEventWordMask);
      break;
    case StampIn::none: break;
  }
  // The status event tells an ended link apart itself (and logs each).
  const uintptr_t current = link_count_.load() & kEventWordMask;
  if (code != KELAPI_EVENT_NEWSTATUS && link != 0 && link != current) {
    if (stale_link_logged_ != link) {
      stale_link_logged_ = link;
      log_line("Client events of a connection that is already over ignored (the first: event %u).", code);
    }
    release_copy(code, wparam, lparam);
    return;
  }
  if (!batch && windows_ != nullptr) {
    windows_->light_lamp();
    ui::set_timer(windows_->timer_window(), kActivityTimer, 250);
    batch = true;
  }
  if (opens_dialogs(code)) {
    handle_event(code, wparam, lparam, link);
    return;
  }
  const bool outer = std::exchange(in_table_handler_, true);
  handle_event(code, wparam, lparam, link);
  in_table_handler_ = outer;
}

LRESULT DataFeedManager::handle_event(uint32_t code, WPARAM wparam, LPARAM lparam, uintptr_t link) {
  const auto number = static_cast<uint32_t>(lparam);
  switch (code) {
    case KELAPI_EVENT_START: on_start_event(static_cast<uint32_t>(wparam)); break;
    case KELAPI_EVENT_NEWSTATUS: {
      const uintptr_t kind = wparam;
      on_status_event(kind, kind == 1 ? reinterpret_cast<char*>(lparam) : nullptr, link);
      break;
    }
    case KELAPI_EVENT_NEWTRADE: on_trade(number); break;
    case KELAPI_EVENT_NEWORDER: on_order(number); break;
    case KELAPI_EVENT_NEWTRDACCOUNT: on_account(number); break;
    case KELAPI_EVENT_NEWTRANSACTION:
      if (menu_ != nullptr) menu_->follow_new_order_rule();
      break;
    case KELAPI_EVENT_TRANSREPLY: show_transaction_reply(reinterpret_cast<char*>(lparam)); break;
    case KELAPI_EVENT_NEWCLASS: on_new_class(number); break;
    case KELAPI_EVENT_NEWPRICE: on_price(static_cast<uint32_t>(wparam), number); break;
    case KELAPI_EVENT_NEWSTOPORDER: on_stop_order(number); break;
    case KELAPI_EVENT_DLIFILE: {
      const bool failed = (wparam >> 16) == 1;
      margin_.on_rule_file(failed, static_cast<uint16_t>(wparam & 0xFFFF),
                           failed ? reinterpret_cast<char*>(lparam) : nullptr);
      break;
    }
    case KELAPI_EVENT_NEWDATAEX: {
      std::unique_ptr<ValueEventCopy> copy(reinterpret_cast<ValueEventCopy*>(wparam));
      if (copy) on_values(copy->header);
      break;
    }
    case KELAPI_EVENT_NEWMONEYLIMIT: on_money_limit(number); break;
    case KELAPI_EVENT_NEWDEPOLIMIT: on_depo_limit(number); break;
    case KELAPI_EVENT_KILLMONEYLIMIT: on_money_limit_deleted(reinterpret_cast<unsigned char*>(wparam)); break;
    case KELAPI_EVENT_KILLDEPOLIMIT: on_depo_limit_deleted(reinterpret_cast<unsigned char*>(wparam)); break;
    case KELAPI_EVENT_NEWFUTURESLIMIT: on_futures_limit(number); break;
    case KELAPI_EVENT_KILLFUTURESLIMIT: on_futures_limit_removed(static_cast<int32_t>(lparam)); break;
    case KELAPI_EVENT_NEWFUTURESHOLDING: on_futures_holding(number); break;
    case KELAPI_EVENT_NEWNEWS: on_news(static_cast<uint32_t>(wparam), number); break;
    default:
      release_copy(code, wparam, lparam);
      break;
  }
  return 0;
}

void DataFeedManager::show_transaction_reply(char* text) {
  std::unique_ptr<char[]> owned(text);
  const std::string reply = owned ? std::string(owned.get()) : std::string();
  ui::message_box(frame(), to_wide(reply), u"Результат транзакции", ui::mb::ok | ui::mb::icon_information);
}

void DataFeedManager::update_menu() {
  if (menu_ != nullptr) menu_->follow_connection();
}

bool DataFeedManager::new_order_available() {
  if (!connected_) return false;
  for (const auto& [code, cls] : tables_.classes) {
    if (client_.is_transaction_available(code.c_str(), 4) == KELAPI_OK) return true;
  }
  return false;
}

}  // namespace kelda::terminal
