// How the protocol library reacts to the transport's events: the negotiation
// inside event 11, the permissions message, pings, the hand-over of received
// messages to the caller, and the dispatch of stored messages to handlers.
#include <array>
#include <cstring>
#include <optional>
#include <thread>

#include "context.h"

namespace kelda::de {

namespace {

constexpr uint32_t kBlockErrorSize = 1024;

// Negotiation results.
constexpr int kNegotiated = 1024;
constexpr int kFailedTransport = -5;
constexpr int kFailedByCaller = -6;
constexpr int kFailedCrypto = -7;

void put16(uint8_t*& p, uint16_t v) {
  *p++ = static_cast<uint8_t>(v >> 8);
  *p++ = static_cast<uint8_t>(v);
}
void put32(uint8_t*& p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v >> 16));
  put16(p, static_cast<uint16_t>(v));
}

int negotiate(Context& c) {
  zn_tcp_connection* t = c.transport.load();
  char error[kBlockErrorSize] = "";
  const uint8_t timeout[2] = {static_cast<uint8_t>(c.check_timeout >> 8),
                              static_cast<uint8_t>(c.check_timeout)};
  if (!zn_tcp_send(t, timeout, 2, error, sizeof error)) {
    c.fail_link(ZN_ERROR_TRANSPORT, error);
    return kFailedTransport;
  }
  if (!zn_tcp_handshake(t, 0, 0, 0, 0, error, sizeof error)) {
    c.fail_link(ZN_ERROR_CRYPTO, crypto_failure_text(c, error));
    return kFailedCrypto;
  }
  int32_t result = 0;
  if (c.raise(ZN_EVENT_NEGOTIATED, &result, nullptr, 0, nullptr, 0) < 0) {
    c.fail_link(ZN_ERROR_REFUSED_BY_CALLER, "");
    return kFailedByCaller;
  }
  // The cipher's protect flags change right after the layout check has been
  // encrypted, so the switch is armed before the layout check goes out.
  if (!zn_tcp_set_crypto_provider_context_params(t, 0, 0, 0, 0, 0, error, sizeof error)) {
    c.fail_link(ZN_ERROR_CRYPTO, crypto_failure_text(c, error));
    return kFailedCrypto;
  }
  std::array<uint8_t, 18> check{};
  uint8_t* p = check.data();
  const int version = c.registry->highest_version();
  put16(p, ZN_MSG_LAYOUT_CHECK);
  put16(p, 3);
  put16(p, static_cast<uint16_t>(version));
  put32(p, layout_check_word(*c.registry, version));
  put16(p, 0);
  put16(p, 0);
  put32(p, 3);
  if (!zn_tcp_send(t, check.data(), static_cast<uint32_t>(check.size()), error, sizeof error)) {
    c.fail_link(ZN_ERROR_TRANSPORT, error);
    return kFailedTransport;
  }
  return kNegotiated;
}

// The record buffer of this thread, which every decoding of a received
// block on it reuses (the receive thread's first one, the caller's second),
// so that a stream of messages is decoded without an allocation each. A
// decoding nested in a handler of an outer one gets a buffer of its own, so
// the outer record stays as it was.
//
// The variables read for every message are plain values that lie together,
// so that the handler of a block reaches all of them through one address
// (the library is built with descriptor-based TLS where the compiler has
// it: no call that makes each caller keep its arguments in saved
// registers). They are not initial-exec: a library that needs the static
// TLS block fails to load by dlopen into a process that has used it up.
// The buffer itself, which frees its bytes when the thread ends, is reached
// through records_at once it has been used.
thread_local RecordBuffer t_records;
struct ThreadBlock {
  RecordBuffer* records_at = nullptr;
  bool records_leased = false;
  int receive_depth = 0;  // block events under way on this thread (ReceiveDepth)
  Context* held = nullptr;  // t_receiving's context, read for every block
};
thread_local ThreadBlock t_block;

class RecordLease {
 public:
  RecordLease() : leased_(!t_block.records_leased) {
    if (leased_) t_block.records_leased = true;
  }
  ~RecordLease() {
    if (leased_) t_block.records_leased = false;
  }
  RecordLease(const RecordLease&) = delete;
  RecordLease& operator=(const RecordLease&) = delete;
  RecordBuffer& buffer() {
    if (leased_) {
      if (t_block.records_at == nullptr) t_block.records_at = &t_records;
      return *t_block.records_at;
    }
    if (!own_) own_.emplace();  // made only when nested, not for every block
    return *own_;
  }

 private:
  bool leased_;
  std::optional<RecordBuffer> own_;
};

// The text of a failed decoding: the block decoded again for it. Out of
// line: the decoding of every message inlines the rest.
[[gnu::noinline]] std::string failure_text(const Context& c, const void* block, uint32_t size) {
  RecordBuffer buffer;
  CodecResult<std::optional<DecodedRecord>> r =
      decode_message_into(*c.registry, {static_cast<const uint8_t*>(block), size}, buffer);
  if (r) return "coding failed";  // not reached: a decoding fails every time it runs
  return r.error().status == CodecStatus::access_refused ? access_refused_text(c) : r.error().text;
}

// Decodes a received block into `buffer`: true with the record in
// `decoded` (record null for an empty block), false when it fails
// (failure_text tells why).
[[gnu::always_inline]] inline bool decode(Context& c, const void* block, uint32_t size,
                                          RecordBuffer& buffer, DecodedRecord& decoded) {
  return try_decode_message_into(*c.registry, {static_cast<const uint8_t*>(block), size}, buffer,
                                 decoded);
}

// A block that could not be decoded ends the link.
[[gnu::noinline]] int32_t fail_decoding(Context& c, const void* block, uint32_t size) {
  return c.fail_link(ZN_ERROR_APPLICATION, failure_text(c, block, size));
}

// The server's ping, answered and not kept. Out of line with its kilobyte
// of error text: a block that is no ping pays no frame for it.
[[gnu::noinline]] int32_t answer_ping(Context& c) {
  // The answer has an empty body: its id and the check word.
  const uint8_t pong[4] = {ZN_MSG_PONG >> 8, ZN_MSG_PONG & 0xFF, ZN_CHECK_WORD_BYTE0,
                           ZN_CHECK_WORD_BYTE1};
  char error[kBlockErrorSize] = "";
  if (!zn_tcp_send(c.transport.load(), pong, sizeof pong, error, sizeof error)) {
    // An answer the transport cannot take now is dropped: it is a
    // keep-alive, and the link's own time-outs decide its fate.
    if (refused_by_closing_link(error) || std::strcmp(error, ZN_TCP_TEXT_SEND_QUEUE_FULL) == 0) {
      return 0;
    }
    return c.fail_link(ZN_ERROR_APPLICATION, error);
  }
  if (c.ping_pause.count() > 0) std::this_thread::sleep_for(c.ping_pause);
  return 0;
}

int32_t on_block(Context& c, int32_t* result, const void* block, uint32_t size) {
  RecordLease records;
  DecodedRecord decoded;
  if (!c.permitted.load()) {
    // Every block before the permissions is consumed as the permissions.
    *result = ZN_DROP_BLOCK;
    if (!decode(c, block, size, records.buffer(), decoded)) return fail_decoding(c, block, size);
    const DecodedRecord* m = decoded.record != nullptr ? &decoded : nullptr;
    const uint32_t id = m ? m->id : 0;
    if (id != SN_PERMS) {
      return c.fail_link(ZN_ERROR_APPLICATION,
                         format("Wait for SN_PERMS message, but receive network message with id %d",
                                static_cast<int>(id)));
    }
    uint32_t permissions = 0;
    std::memcpy(&permissions, m->record, std::min<uint32_t>(m->size, 4));
    c.permissions.store(permissions);
    int32_t event_result = 0;
    if (c.raise(ZN_EVENT_PERMISSIONS, &event_result, &permissions, 0, nullptr, 0) == -1) {
      return c.fail_link(ZN_ERROR_REFUSED_BY_CALLER, "");
    }
    c.permitted.store(1);
    return 0;
  }
  if (!decode(c, block, size, records.buffer(), decoded)) return fail_decoding(c, block, size);
  if (decoded.record == nullptr) return 0;  // an empty block carries no message
  const DecodedRecord* m = &decoded;
  if (m->id == ZN_MSG_PING) {
    *result = ZN_DROP_BLOCK;
    return answer_ping(c);
  }
  *result = ZN_KEEP_BLOCK;
  if (c.raise(ZN_EVENT_MESSAGE, result, nullptr, m->id, m->record, m->size) == -1) {
    return c.fail_link(ZN_ERROR_REFUSED_BY_CALLER, "");
  }
  return 0;
}

}  // namespace

namespace {

// Events 5 and 6 come from the transport's receive thread once per block.
// Looking the context up each time would make that thread and the caller's
// zn_recvmsg meet on the library mutex and the context's reference count for
// every message, so the receive thread holds the context it found last and
// uses it while the library has not let it go and its transport is there.
// The hold ends with the thread, which ends before its connection's freeing
// event unless that event is raised on the thread itself; a nested event
// never drops the hold, so the outer one keeps its context.
thread_local std::shared_ptr<Context> t_receiving;  // its context: t_block.held

struct ReceiveDepth {
  ReceiveDepth() { ++t_block.receive_depth; }
  ~ReceiveDepth() { --t_block.receive_depth; }
  ReceiveDepth(const ReceiveDepth&) = delete;
  ReceiveDepth& operator=(const ReceiveDepth&) = delete;
};

}  // namespace

namespace {

int32_t handle_transport_event(Context& c, int32_t event, int32_t* result, void* event_data,
                               const void* block, uint32_t size);

}  // namespace

namespace {

// Every event but the two of a block this thread holds the context of: the
// context is looked up (waiting for a set-up still in progress). Out of line,
// so that the two events of every block pay no frame for its text and hold.
[[gnu::noinline]] int32_t looked_up_event(const void* handle, int32_t event, int32_t* result,
                                          void* event_data, const void* block, uint32_t size) {
  std::string ignored;
  std::shared_ptr<Context> held = find_context(handle, ignored);
  const bool per_block = event == ZN_TCP_EVENT_DATA || event == ZN_TCP_EVENT_STORED;
  if (per_block && t_block.receive_depth == 0) {
    t_receiving = held;
    t_block.held = held.get();
  }
  if (!held) return -1;
  ReceiveDepth depth;
  return handle_transport_event(*held, event, result, event_data, block, size);
}

// The two events of a block for the context this thread holds: handled on
// it while the library has not let it go and its transport is there.
[[gnu::noinline]] int32_t held_event(Context& c, int32_t event, int32_t* result, void* event_data,
                                     const void* block, uint32_t size) {
  if (c.released.load() || c.transport.load() == nullptr) {
    return looked_up_event(&c, event, result, event_data, block, size);
  }
  ReceiveDepth depth;
  int32_t local = ZN_KEEP_BLOCK;
  if (result == nullptr) result = &local;
  if (event == ZN_TCP_EVENT_DATA) return on_block(c, result, block, size);
  return c.raise(ZN_EVENT_STORED, result, nullptr, 0, nullptr, 0);
}

// For the length of one message's event on the held path: the event counts
// as a receive (a nested event keeps the hold) and the thread's record
// buffer is leased to it.
struct HeldBlockScope {
  explicit HeldBlockScope(ThreadBlock& t) : t_(t) {
    ++t_.receive_depth;
    t_.records_leased = true;
  }
  ~HeldBlockScope() {
    t_.records_leased = false;
    --t_.receive_depth;
  }
  HeldBlockScope(const HeldBlockScope&) = delete;
  HeldBlockScope& operator=(const HeldBlockScope&) = delete;

 private:
  ThreadBlock& t_;
};

// Event 5 of nearly every block: the context held and live, its
// permissions in, the thread's record buffer made and free. on_block's work
// in one frame, without its lease and permissions branches; anything else
// goes the general way (held_event).
[[gnu::noinline]] int32_t held_block(Context& c, int32_t* result, const void* block,
                                     uint32_t size) {
  ThreadBlock& t = t_block;
  RecordBuffer* records = t.records_at;
  if (records == nullptr || t.records_leased || result == nullptr || c.released.load() ||
      c.transport.load() == nullptr || !c.permitted.load()) {
    return held_event(c, ZN_TCP_EVENT_DATA, result, nullptr, block, size);
  }
  HeldBlockScope scope(t);
  DecodedRecord decoded;
  if (!decode(c, block, size, *records, decoded)) return fail_decoding(c, block, size);
  if (decoded.record == nullptr) return 0;  // an empty block carries no message
  if (decoded.id == ZN_MSG_PING) {
    *result = ZN_DROP_BLOCK;
    return answer_ping(c);
  }
  *result = ZN_KEEP_BLOCK;
  if (c.callback == nullptr) return 0;
  if (c.callback(c.user_data, ZN_EVENT_MESSAGE, result, nullptr, decoded.id, decoded.record,
                 decoded.size) == -1) {
    return c.fail_link(ZN_ERROR_REFUSED_BY_CALLER, "");
  }
  return 0;
}

// Event 6 of a block on the context held and live: the client's event 6,
// with no look-up and no result of its own to make.
[[gnu::noinline]] int32_t held_stored(Context& c, int32_t* result, uint32_t size) {
  if (result == nullptr || c.released.load() || c.transport.load() == nullptr) {
    return held_event(c, ZN_TCP_EVENT_STORED, result, nullptr, nullptr, size);
  }
  if (c.callback == nullptr) return 0;
  ReceiveDepth depth;
  return c.callback(c.user_data, ZN_EVENT_STORED, result, nullptr, 0, nullptr, 0);
}

}  // namespace

int32_t transport_event_handler(uintptr_t user_data, int32_t event, int32_t* result,
                                void* event_data, const void* block, uint32_t size) {
  const void* handle = reinterpret_cast<const void*>(user_data);
  if (event == ZN_TCP_EVENT_DATA || event == ZN_TCP_EVENT_STORED) {
    // The context this thread holds: no look-up, no reference count and no
    // text to make for the two events of every block. Both calls below end
    // this function, so that it keeps no frame of its own.
    Context* held = t_block.held;
    if (held == handle) {
      if (event == ZN_TCP_EVENT_DATA) return held_block(*held, result, block, size);
      return held_stored(*held, result, size);
    }
  }
  return looked_up_event(handle, event, result, event_data, block, size);
}

namespace {

int32_t handle_transport_event(Context& c, int32_t event, int32_t* result, void* event_data,
                               const void* block, uint32_t size) {
  int32_t local = ZN_KEEP_BLOCK;
  if (result == nullptr) result = &local;
  switch (event) {
    case ZN_TCP_EVENT_CONNECTED:
      c.up.store(1);
      c.connecting.store(0);
      return 0;
    case ZN_TCP_EVENT_NEGOTIATE:
      return negotiate(c) == kNegotiated ? 0 : -1;
    case ZN_TCP_EVENT_DATA:
      return on_block(c, result, block, size);
    case ZN_TCP_EVENT_STORED:
      return c.raise(ZN_EVENT_STORED, result, nullptr, 0, nullptr, 0);
    case ZN_TCP_EVENT_SERVER_ERROR:
    case ZN_TCP_EVENT_SERVER_INFO:
      return c.raise(event, result, event_data, 0, block, size);
    case ZN_TCP_EVENT_CLOSED: {
      c.link_closed();
      int32_t answer = c.raise(ZN_EVENT_CLOSED, result, nullptr, 0, nullptr, 0);
      c.up.store(0);
      c.connecting.store(0);
      return answer;
    }
    case ZN_TCP_EVENT_FREEING: {
      if (c.up.load() || c.connecting.load()) {
        c.link_closed();
        c.raise(ZN_EVENT_CLOSED, result, nullptr, 0, nullptr, 0);
      }
      c.raise(ZN_EVENT_FREEING, result, nullptr, 0, nullptr, 0);
      c.up.store(0);
      c.connecting.store(0);
      c.transport.store(nullptr);
      unlink_context(&c);
      return -1;
    }
    case 7:
      return 0;
    default:
      return c.fail_link(ZN_ERROR_APPLICATION,
                         format("Unknown TCP callback event occur: %ld", static_cast<long>(event)));
  }
}

}  // namespace

int send_message(Context& c, uint32_t id, const void* record, std::string& error) {
  // Only a message without fields may come without its record.
  const RecordLayout* layout = c.registry->find(id);
  if (record == nullptr && layout != nullptr && layout->native_size() > 0) {
    error = "Wrong input params was set.";
    c.set_error(ZN_ERROR_APPLICATION, error);
    return 0;
  }
  std::array<uint8_t, kWorkAreaSize> work;
  CodecResult<std::size_t> packed = pack_message(*c.registry, id, record, true, work);
  if (!packed) {
    error = packed.error().text;
    c.set_error(ZN_ERROR_APPLICATION, error);
    return 0;
  }
  char text[kBlockErrorSize] = "";
  const uint32_t length = static_cast<uint32_t>(packed.value());
  if (!zn_tcp_send(c.transport.load(), work.data(), length, text, sizeof text)) {
    // Every refusal of the transport is a failure, with or without a text;
    // one that only says the link is closing is not the link's error.
    error = text[0] ? text : "Connection not established";
    if (!refused_by_closing_link(text)) c.set_error(ZN_ERROR_APPLICATION, error);
    return 0;
  }
  if (id != ZN_MSG_PONG && id != ZN_MSG_LAYOUT_CHECK) {
    c.count(c.stats.messages_sent, 1);
    c.count(c.stats.message_bytes_sent, length);
  }
  return 1;
}

int receive_message(Context& c, std::string& error) {
  void* block = nullptr;
  uint32_t size = 0;
  // zn_tcp_recv writes the text on a failure; clearing the first byte is
  // enough, which spares a kilobyte of zeroes per message.
  char text[kBlockErrorSize];
  text[0] = '\0';
  if (!zn_tcp_recv(c.transport.load(), &block, &size, text, sizeof text)) {
    if (text[0] == '\0') return 1;
    error = text;
    if (!refused_by_closing_link(text)) c.set_error(ZN_ERROR_APPLICATION, error);
    return 0;
  }
  if (block == nullptr) return 1;
  c.count_received(size >= 2 ? size - 2 : 0);
  RecordLease records;
  DecodedRecord decoded;
  if (!decode(c, block, size, records.buffer(), decoded)) {
    const std::string failure = failure_text(c, block, size);
    zn_tcp_free_mem(block);
    c.set_error(ZN_ERROR_APPLICATION, failure);
    error = ("Application error: " + failure).substr(0, kMaxErrorText);
    return 0;
  }
  zn_tcp_free_mem(block);
  if (decoded.record == nullptr) return 1;
  const DecodedRecord* m = &decoded;
  const MessageHandlerEntry* entry = c.find_handler(m->id);
  if (entry == nullptr || entry->handler == nullptr) {
    error = format("Unknown message %ld. May be program version expired. Contact technical "
                   "support.",
                   static_cast<long>(m->id));
    c.set_error(ZN_ERROR_APPLICATION, error);
    return 0;
  }
  entry->handler(m->id, m->record);
  return 1;
}

}  // namespace kelda::de
