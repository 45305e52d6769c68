// A connection's layout registry, and whole messages: the id, the body and
// the check word.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "byte_swap.h"
#include "coding.h"
#include "plan.h"

namespace kelda::de {
namespace {

// format must contain exactly one %d, which receives the id.
std::string format_id(const char* format, uint32_t id) {
  char text[128];
  std::snprintf(text, sizeof text, format, static_cast<int>(id));
  return text;
}

// A too_long failure names the work area's size instead of the failure's own value and limit.
CodecError encode_failure(uint32_t id, const detail::Failure& failure) {
  std::string text = format_id("Can't encode network message with id %d: ", id);
  if (failure.status == CodecStatus::too_long) {
    char limit[96];
    std::snprintf(limit, sizeof limit, "the message is longer than %zu bytes", kWorkAreaSize);
    text += limit;
  } else {
    text += detail::failure_text(failure);
  }
  return {failure.status, std::move(text)};
}

CodecError decode_failure(uint32_t id, const detail::Failure& failure) {
  return {failure.status,
          format_id("Can't decode network message with id %d: ", id) + detail::failure_text(failure)};
}

CodecError unknown_for_encoding(uint32_t id) {
  return {CodecStatus::unknown_id, format_id("Can't encode network message with id %d", id)};
}

}  // namespace

// Every entry compiles into one shared PlanSet, so a layout used by several ids is compiled once.
// The table ends at the first entry whose id is 0, and the first bad entry aborts the whole build.
CodecResult<LayoutRegistry> LayoutRegistry::build(const MessageLayoutEntry* table,
                                                  std::string_view connection_name) {
  if (table == nullptr) {
    return CodecError{CodecStatus::bad_layout, "Not set messages table for connection \"" +
                                                   std::string(connection_name) + "\""};
  }
  try {
    LayoutRegistry registry;
    auto set = std::make_shared<detail::PlanSet>();
    for (const MessageLayoutEntry* entry = table; entry->id != 0; ++entry) {
      // Only the low 16 bits of version count, read as signed: 0x8000 becomes -32768 and is
      // refused.
      const int16_t version = static_cast<int16_t>(entry->version & 0xFFFF);
      if (version < 0 || version >= kProtocolVersionCount) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "Protocol version %d of network message with id %d is outside 0..%d",
                      version, static_cast<int>(entry->id), kProtocolVersionCount - 1);
        return CodecError{CodecStatus::bad_layout, text};
      }
      std::string error;
      const detail::Plan* plan = detail::compile_plan(*set, entry->layout, error);
      if (plan == nullptr) {
        return CodecError{CodecStatus::bad_layout,
                          format_id("Wrong layout of network message with id %d: ", entry->id) + error};
      }
      registry.entries_.push_back({entry->id, version, RecordLayoutAccess::make(set, plan)});
      registry.highest_version_ = std::max(registry.highest_version_, version);
    }
    // Sorting by id lets find use a binary search.
    std::sort(registry.entries_.begin(), registry.entries_.end(),
              [](const Entry& a, const Entry& b) { return a.id < b.id; });
    // An entry's check is XORed into its own version and every later version up to the highest.
    // Example: entries at versions 0 and 2 give checks_[0] = c0, checks_[1] = c0 and checks_[2] =
    // c0 ^ c2.
    for (const Entry& entry : registry.entries_) {
      const uint16_t check = detail::layout_check(0, RecordLayoutAccess::plan(entry.layout));
      for (int v = entry.version; v <= registry.highest_version_; ++v) registry.checks_[v] ^= check;
    }
    return registry;
  } catch (const std::bad_alloc&) {
    return CodecError{CodecStatus::out_of_memory,
                      "Memory allocation error for connection message structs table \"" +
                          std::string(connection_name) + "\""};
  }
}

// An out-of-range version gives 0 instead of failing.
uint16_t LayoutRegistry::check_value(int version) const noexcept {
  if (version < 0 || version >= kProtocolVersionCount) return 0;
  return checks_[static_cast<std::size_t>(version)];
}

const RecordLayout* LayoutRegistry::find(uint32_t id) const noexcept {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                             [](const Entry& entry, uint32_t key) { return entry.id < key; });
  if (it == entries_.end() || it->id != id) return nullptr;
  return &it->layout;
}

// On success, hint is set to the entry's index. When the id is not found, hint is left unchanged.
const RecordLayout* LayoutRegistry::find_remembered(uint32_t id, std::size_t& hint) const noexcept {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                             [](const Entry& entry, uint32_t key) { return entry.id < key; });
  if (it == entries_.end() || it->id != id) return nullptr;
  hint = static_cast<std::size_t>(it - entries_.begin());
  return &it->layout;
}

// The 16-bit check value goes in the low half, with a constant bit ORed in above it. An
// out-of-range version therefore yields just that bit.
uint32_t layout_check_word(const LayoutRegistry& registry, int version) {
  return uint32_t{registry.check_value(version)} | 0x20000u;
}

// Writes the body alone, with no id and no check word, and returns its length in bytes.
CodecResult<std::size_t> encode_message(const LayoutRegistry& registry, uint32_t id,
                                        const void* record, std::span<uint8_t> wire) {
  const RecordLayout* layout = registry.find(id);
  if (layout == nullptr) return unknown_for_encoding(id);
  detail::Failure failure{};
  std::size_t written = 0;
  if (!detail::encode_plan(RecordLayoutAccess::plan(*layout), static_cast<const uint8_t*>(record),
                           wire, written, failure)) {
    return encode_failure(id, failure);
  }
  return written;
}

CodecResult<std::size_t> decode_message_body(const LayoutRegistry& registry, uint32_t id,
                                             std::span<const uint8_t> wire,
                                             std::span<uint8_t> native) {
  const RecordLayout* layout = registry.find(id);
  if (layout == nullptr) {
    return CodecError{CodecStatus::unknown_id, format_id("Can't decode network message with id %d", id)};
  }
  const detail::Plan& plan = RecordLayoutAccess::plan(*layout);
  // A native buffer smaller than the record is reported with the too_long status. decode_plan
  // writes every native byte, so the buffer needs no zeroing first.
  if (native.size() < plan.native_size) {
    return decode_failure(id, {CodecStatus::too_long, 0, 0});
  }
  detail::Failure failure{};
  if (!detail::decode_plan(plan, wire, native.data(), failure)) return decode_failure(id, failure);
  return std::size_t{plan.native_size};
}

CodecResult<std::size_t> pack_message(const LayoutRegistry& registry, uint32_t id,
                                      const void* record, bool with_check_word,
                                      std::span<uint8_t> out) {
  // Only 16-bit ids travel: a larger one would go out as another message.
  const RecordLayout* layout = id <= 0xFFFF ? registry.find(id) : nullptr;
  if (layout == nullptr) return unknown_for_encoding(id);
  // The message is capped at the work area's size even when out is larger.
  const std::size_t limit = std::min(out.size(), kWorkAreaSize);
  const std::size_t trailer = with_check_word ? 2 : 0;
  // Layout of the message: a 2-byte id, high byte first, then the body, then the two check-word
  // bytes when asked. Example: with a 100-byte limit and a check word, the body gets at most 96
  // bytes.
  if (limit < 2 + trailer) return encode_failure(id, {CodecStatus::too_long, 0, 0});
  out[0] = static_cast<uint8_t>(id >> 8);
  out[1] = static_cast<uint8_t>(id);
  detail::Failure failure{};
  std::size_t body = 0;
  if (!detail::encode_plan(RecordLayoutAccess::plan(*layout), static_cast<const uint8_t*>(record),
                           out.subspan(2, limit - 2 - trailer), body, failure)) {
    return encode_failure(id, failure);
  }
  // body holds the count that encode_plan wrote, so the check word goes right after the last body
  // byte.
  std::size_t length = 2 + body;
  if (with_check_word) {
    out[length++] = ZN_CHECK_WORD_BYTE0;
    out[length++] = ZN_CHECK_WORD_BYTE1;
  }
  return length;
}

namespace {

// Where the decoding of a received block stopped.
enum class BlockStop : uint8_t {
  decoded,         // a record, or nothing for an empty block
  short_block,     // no room for an id and the check word
  bad_check_word,  // the block does not end in the check word
  unknown_id,      // no layout for the id (or the server's refusal)
  too_long,        // the record is longer than the work area
  out_of_memory,   // no buffer for the record
  body,            // the body does not fit its layout (failure)
};

// Zeroes the bytes of a record's block (a multiple of 16): a record of a few
// fields with a few stores, a longer one with memset.
// A record's block is rounded up to the widest alignment (Plan::message_block):
// the stores below write 16 bytes at a time and would overrun a block of 8.
static_assert(alignof(std::max_align_t) % 16 == 0,
              "zero_block writes records' blocks in steps of 16 bytes");
// n must be a nonzero multiple of 16, because every path up to 64 writes 16 bytes at a time.
// Example: n = 48 stores bytes 0 to 47, then returns at the third test.
inline void zero_block(uint8_t* p, std::size_t n) {
  if (n > 64) {
    std::memset(p, 0, n);
    return;
  }
  detail::store<uint64_t>(p, 0);
  detail::store<uint64_t>(p + 8, 0);
  if (n <= 16) return;
  detail::store<uint64_t>(p + 16, 0);
  detail::store<uint64_t>(p + 24, 0);
  if (n <= 32) return;
  detail::store<uint64_t>(p + 32, 0);
  detail::store<uint64_t>(p + 40, 0);
  if (n <= 48) return;
  detail::store<uint64_t>(p + 48, 0);
  detail::store<uint64_t>(p + 56, 0);
}

// The work of decode_message_into, without the texts of its failures.
inline BlockStop decode_block(const LayoutRegistry& registry, std::span<const uint8_t> block,
                              RecordBuffer& buffer, DecodedRecord& decoded, uint16_t& id,
                              detail::Failure& failure) noexcept {
  // The output is reset first, so any early return leaves a record pointer of null.
  decoded = DecodedRecord{};
  // An empty block is a success with no record. decode_message_into turns it into an empty
  // optional.
  if (block.empty()) return BlockStop::decoded;
  if (block.size() < 4) return BlockStop::short_block;
  if (block[block.size() - 2] != ZN_CHECK_WORD_BYTE0 || block[block.size() - 1] != ZN_CHECK_WORD_BYTE1) {
    return BlockStop::bad_check_word;
  }
  // The id is read high byte first, and the body is what lies between it and the 2-byte check
  // word.
  id = static_cast<uint16_t>((block[0] << 8) | block[1]);
  const RecordLayout* layout = registry.find(id, buffer.layout_hint);
  if (layout == nullptr) return BlockStop::unknown_id;
  const detail::Plan& plan = RecordLayoutAccess::plan(*layout);
  if (plan.native_size > kWorkAreaSize) return BlockStop::too_long;
  // The record is padded to the widest alignment a C++ record can have,
  // tail zeroed, so a handler may copy the whole C++ record (sizeof)
  // without reading past it. The layout's own alignment is not enough: a
  // counted array's 16-bit count aligns the C++ record but not the layout.
  const std::size_t block_size = plan.message_block;
  // The buffer only grows. When it is replaced, its old bytes are freed. When it is reused, they
  // are overwritten. Either way, a record returned by an earlier call no longer holds its content.
  if (buffer.capacity < block_size) {
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[block_size]);
    if (!bytes) return BlockStop::out_of_memory;
    buffer.bytes = std::move(bytes);
    buffer.capacity = block_size;
  }
  uint8_t* record = buffer.bytes.get();
  // decode_into_zeroed relies on the whole block being zero, including the tail past native_size.
  zero_block(record, block_size);
  if (!detail::decode_into_zeroed(plan, block.subspan(2, block.size() - 4), record, failure)) {
    return BlockStop::body;
  }
  decoded = DecodedRecord{id, plan.native_size, record};
  return BlockStop::decoded;
}

}  // namespace

// Returns an empty optional for an empty block, and a record that lives in buffer otherwise.
CodecResult<std::optional<DecodedRecord>> decode_message_into(const LayoutRegistry& registry,
                                                              std::span<const uint8_t> block,
                                                              RecordBuffer& buffer) {
  DecodedRecord decoded;
  uint16_t id = 0;
  detail::Failure failure{};
  switch (decode_block(registry, block, buffer, decoded, id, failure)) {
    case BlockStop::decoded:
      if (decoded.record == nullptr) return std::optional<DecodedRecord>{};
      return std::optional<DecodedRecord>(decoded);
    case BlockStop::short_block: {
      char text[96];
      std::snprintf(text, sizeof text,
                    "Can't decode network message: a block of %zu bytes has no room for an id "
                    "and the check word",
                    block.size());
      return CodecError{CodecStatus::short_block, text};
    }
    case BlockStop::bad_check_word:
      return CodecError{CodecStatus::bad_check_word, "Security check asserted"};
    case BlockStop::unknown_id:
      // The refusal id is recognized only when the registry has no layout for it.
      if (id == kAccessRefusedId) {
        return CodecError{CodecStatus::access_refused,
                          "Connection not established because the user description at server "
                          "contain option <Access server>."};
      }
      return CodecError{CodecStatus::unknown_id, format_id("Can't decode network message with id %d", id)};
    case BlockStop::too_long: {
      char text[128];
      std::snprintf(text, sizeof text,
                    "Can't decode network message with id %d: the record is longer than %zu bytes",
                    static_cast<int>(id), kWorkAreaSize);
      return CodecError{CodecStatus::too_long, text};
    }
    case BlockStop::out_of_memory:
      return CodecError{CodecStatus::out_of_memory,
                        format_id("Can't decode network message with id %d: out of memory", id)};
    case BlockStop::body:
      break;
  }
  return decode_failure(id, failure);
}

// Returns false on every failure, without building a text. It returns true for an empty block as
// well, with decoded.record set to null.
bool try_decode_message_into(const LayoutRegistry& registry, std::span<const uint8_t> block,
                             RecordBuffer& buffer, DecodedRecord& decoded) noexcept {
  uint16_t id = 0;
  detail::Failure failure{};
  return decode_block(registry, block, buffer, decoded, id, failure) == BlockStop::decoded;
}

// The fresh buffer starts empty, so it is allocated at exactly plan.message_block bytes.
CodecResult<std::optional<ReceivedMessage>> decode_message(const LayoutRegistry& registry,
                                                           std::span<const uint8_t> block) {
  // A buffer of its own, which the message then keeps: exactly the record's
  // padded size.
  RecordBuffer buffer;
  CodecResult<std::optional<DecodedRecord>> r = decode_message_into(registry, block, buffer);
  if (!r) return r.error();
  if (!r.value()) return std::optional<ReceivedMessage>{};
  ReceivedMessage message;
  message.id = r.value()->id;
  message.size = r.value()->size;
  // The record's bytes move into the message, which owns them from then on.
  message.record = std::move(buffer.bytes);
  return std::optional<ReceivedMessage>(std::move(message));
}

}  // namespace kelda::de
