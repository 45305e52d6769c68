/*
 * Joins server data sent in parts into whole messages or blocks. append_part grows a buffer and
 * refuses any part that would take it past kMaxAssembly. Both the single MessageAssembler and each
 * NamedBlocks slot append through it. A completed result is a span into that buffer, and it is
 * freed at the start of the next call: the assembler clears itself through dispatched_, and the
 * blocks through finished_ and release_finished.
 */
#include "multipart/assembly.h"

#include <algorithm>
#include <cstring>

#include "core/diag.h"

namespace kelda::kelapi {

bool append_part(std::vector<uint8_t>& buffer, std::span<const uint8_t> part) {
  // Written as a subtraction so the sum cannot overflow; buffer.size() never exceeds kMaxAssembly,
  // because every append passes through this check.
  if (part.size() > kMaxAssembly - buffer.size()) {
    diag("KeldaApi: an assembled server message would pass %zu bytes; it is dropped\n", kMaxAssembly);
    return false;
  }
  if (buffer.capacity() - buffer.size() < part.size()) {
    // Doubles the capacity, but never below what this part needs and never above the cap. For
    // example, with size 100, capacity 100 and a 30-byte part, it reserves max(130, 200) = 200
    // bytes.
    buffer.reserve(std::min(kMaxAssembly, std::max(buffer.size() + part.size(), buffer.capacity() * 2)));
  }
  buffer.insert(buffer.end(), part.begin(), part.end());
  return true;
}

void MessageAssembler::clear() noexcept {
  code_ = 0;
  buffer_.clear();
  // Gives back the memory of a large assembly, not just its contents.
  buffer_.shrink_to_fit();
  dispatched_ = false;
}

std::optional<MessageAssembler::Complete> MessageAssembler::take(uint32_t code, uint16_t flags,
                                                                 std::span<const uint8_t> data) {
  // The message handed out by the last call was only valid until now, so it is dropped before this
  // part is looked at.
  if (dispatched_) clear();
  if ((flags & kPartFirst) != 0) {
    clear();
    code_ = code;
  }
  // A part is kept only if it carries no abort flag and continues the open code. A part without an
  // opened first part (code_ 0), or one of another code, clears the assembly and is lost.
  if ((flags & kPartAbort) == 0 && code == code_ && code != 0) {
    if (!append_part(buffer_, data)) {
      clear();
      return std::nullopt;
    }
    if ((flags & kPartLast) == 0) return std::nullopt;
    dispatched_ = true;
    return Complete{code_, buffer_};
  }
  clear();
  return std::nullopt;
}

// The slot vector grows to 10 slots, then doubles up to kMaxBlockSlots. The first new slot, index
// n, is returned.
BlockSlot* NamedBlocks::free_slot() {
  for (BlockSlot& s : slots_) {
    if (!s.in_use()) return &s;
  }
  const std::size_t n = slots_.size();
  if (n >= kMaxBlockSlots) {
    diag("KeldaApi: %zu named blocks are open; a new one is dropped\n", n);
    return nullptr;
  }
  // Growing moves the slots: the block handed out last was freed already.
  slots_.resize(n == 0 ? 10 : std::min(n * 2, kMaxBlockSlots));
  return &slots_[n];
}

void NamedBlocks::release_finished() {
  if (finished_ == nullptr) return;
  *finished_ = BlockSlot{};
  finished_ = nullptr;
}

std::optional<NamedBlocks::Complete> NamedBlocks::add(BlockSlot& slot, uint16_t flags, std::span<const uint8_t> data,
                                                      bool keep, uint32_t first_word, uint32_t second_word) {
  // An abort, a refused keep or a part past the cap frees the whole slot, and earlier parts are
  // discarded.
  if (!keep || !append_part(slot.data, data)) {
    slot = BlockSlot{};
    return std::nullopt;
  }
  if ((flags & kPartLast) == 0) return std::nullopt;
  // The slot stays in use, and open() still counts it, until the next call releases it after the
  // caller has read the span.
  finished_ = &slot;
  return Complete{first_word, second_word,
                  std::string_view(reinterpret_cast<const char*>(slot.name), slot.name_length), slot.data};
}

std::optional<NamedBlocks::Complete> NamedBlocks::first(uint32_t block_id, uint32_t request_word, uint16_t flags,
                                                        std::span<const uint8_t> data,
                                                        std::span<const uint8_t> name) {
  release_finished();
  if ((flags & kPartFirst) == 0) return std::nullopt;
  // The block sent again from its start takes the place of its earlier
  // parts: the further parts find the first open slot of the id.
  auto open = std::find_if(slots_.begin(), slots_.end(), [&](const BlockSlot& s) {
    return s.family == BlockFamily::first_parts && s.block_id == block_id;
  });
  BlockSlot* slot = open != slots_.end() ? &*open : free_slot();
  if (slot == nullptr) return std::nullopt;
  *slot = BlockSlot{};
  slot->family = BlockFamily::first_parts;
  slot->request_word = request_word;
  slot->block_id = block_id;
  // Names longer than kMaxBlockName are cut to that length.
  slot->name_length = static_cast<uint32_t>(std::min(name.size(), kMaxBlockName));
  if (slot->name_length != 0) std::memcpy(slot->name, name.data(), slot->name_length);
  // A block with request word 0 is never kept, so its slot is freed at once.
  const bool keep = (flags & kPartAbort) == 0 && request_word != 0;
  return add(*slot, flags, data, keep, request_word, block_id);
}

std::optional<NamedBlocks::Complete> NamedBlocks::further(uint32_t block_id, uint16_t flags,
                                                          std::span<const uint8_t> data) {
  release_finished();
  if ((flags & kPartFirst) != 0) return std::nullopt;
  auto it = std::find_if(slots_.begin(), slots_.end(), [&](const BlockSlot& s) {
    return s.family == BlockFamily::first_parts && s.block_id == block_id;
  });
  if (it == slots_.end()) return std::nullopt;
  // The words handed out come from the slot, as set by the block's first part.
  return add(*it, flags, data, (flags & kPartAbort) == 0, it->request_word, it->block_id);
}

std::optional<NamedBlocks::Complete> NamedBlocks::named(uint32_t block_id, uint16_t flags,
                                                        std::span<const uint8_t> data,
                                                        std::span<const uint8_t> name) {
  release_finished();
  // The name is cut before matching, so an over-long name still finds the block stored under its
  // cut name.
  name = name.first(std::min(name.size(), kMaxBlockName));
  auto open = std::find_if(slots_.begin(), slots_.end(), [&](const BlockSlot& s) {
    return s.family == BlockFamily::named && s.block_id == block_id && s.name_length == name.size() &&
           (name.empty() || std::memcmp(s.name, name.data(), name.size()) == 0);
  });
  BlockSlot* slot = nullptr;
  if ((flags & kPartFirst) != 0) {
    // The block sent again from its start takes the place of its earlier
    // parts; else a slot that nothing uses (an open 0x8090 block keeps its
    // own, whatever its id and name).
    slot = open != slots_.end() ? &*open : free_slot();
    if (slot == nullptr) return std::nullopt;
    *slot = BlockSlot{};
    slot->family = BlockFamily::named;
    slot->block_id = block_id;
    slot->name_length = static_cast<uint32_t>(name.size());
    if (!name.empty()) std::memcpy(slot->name, name.data(), name.size());
  } else {
    if (open == slots_.end()) return std::nullopt;
    slot = &*open;
  }
  // Block id 0 is never kept. The second word of a named block is always 0.
  return add(*slot, flags, data, (flags & kPartAbort) == 0 && block_id != 0, block_id, 0);
}

std::size_t NamedBlocks::open() const noexcept {
  return static_cast<std::size_t>(std::count_if(slots_.begin(), slots_.end(), [](const BlockSlot& s) { return s.in_use(); }));
}

}  // namespace kelda::kelapi
