// Handlers of the multi-part server messages and named data blocks: parts
// are joined (assembly.h), and complete ones go to their consumers: the
// parameter history of the current values, or the caller's events 41 and 44
// (core/message_rows.h for the rules every row follows).
#include "multipart/multipart.h"

#include <algorithm>
#include <cstring>

#include "core/message_rows.h"
#include "core/table_context.h"
#include "messages/records_feeds.h"

namespace kelda::kelapi {
namespace {

// Server message codes that are not raised to the caller: 21 is discarded, and 30 and 31 go to the
// routes held in Multipart. Any other code becomes a KELAPI_EVENT_SERVERMESSAGE event.
constexpr uint32_t kCodeDropped = 21;
constexpr uint32_t kCodeParamHistory = 30;
constexpr uint32_t kCodeArchiveHistory = 31;
// Message id of the named-data request that run_named_data_request sends.
constexpr uint16_t kMsgNamedDataRequest = 0x8085;

// Clamps the count the server gave to the array's length, so a span never reaches past the record.
// For example, a count of 300 on a 256-byte array gives 256 bytes, and a count of 0 gives an empty
// span.
template <std::size_t N>
std::span<const uint8_t> counted(const uint8_t (&bytes)[N], uint16_t count) {
  return std::span(bytes, std::min<std::size_t>(count, N));
}

// Routes one assembled message by its code. When the route for code 30 or 31 is unset, the message
// goes nowhere, just as code 21 does.
void dispatch_message(TableContext& ctx, const Multipart& multipart, const MessageAssembler::Complete& m) {
  switch (m.code) {
    case kCodeDropped:
      return;
    case kCodeParamHistory:
      if (multipart.param_history) multipart.param_history(m.data);
      return;
    case kCodeArchiveHistory:
      if (multipart.archive_history) multipart.archive_history(m.data);
      return;
    default: {
      // The event record lives on this frame and points into m.data, so the caller may use it only
      // during raise_event.
      const KelapiServerMessage event{m.code, static_cast<uint32_t>(m.data.size()), m.data.data()};
      ctx.raise_event(KELAPI_EVENT_SERVERMESSAGE, 0, reinterpret_cast<uintptr_t>(&event));
    }
  }
}

// The assemblers return an empty optional until the last part of a block arrives, and nothing is
// raised until then.
void raise_block(TableContext& ctx, const std::optional<NamedBlocks::Complete>& b) {
  if (!b) return;
  KelapiDataBlock event;
  // Zeroed first so that the bytes of name beyond the copied length are zero.
  std::memset(&event, 0, sizeof event);
  event.first_word = b->first_word;
  event.second_word = b->second_word;
  event.name_length = static_cast<uint32_t>(b->name.size());
  // The copy stops at the size of the name array, while name_length keeps the size of the
  // assembled name.
  std::memcpy(event.name, b->name.data(), std::min(b->name.size(), sizeof event.name));
  event.data_length = static_cast<uint32_t>(b->data.size());
  // The data pointer refers to the assembler's storage in b and is valid only for the duration of
  // the call.
  event.data = b->data.data();
  ctx.raise_event(KELAPI_EVENT_DATABLOCK, 0, reinterpret_cast<uintptr_t>(&event));
}

}  // namespace

// When there is no link, the request is dropped without a message being sent. The record is
// zeroed, and only first_word is set.
void run_named_data_request(TableContext& ctx, uint32_t word) {
  if (!ctx.connected()) return;
  Msg8085_NamedDataRequest m;
  std::memset(&m, 0, sizeof m);
  m.first_word = static_cast<int32_t>(word);
  ctx.send_message(kMsgNamedDataRequest, &m);
}

void on_server_message_part(TableContext& ctx, Multipart& multipart, uint32_t code, uint16_t flags,
                            std::span<const uint8_t> data) {
  // take holds each part and yields the complete message only with the part that finishes it.
  // Earlier parts produce nothing here.
  if (auto complete = multipart.messages.take(code, flags, data)) dispatch_message(ctx, multipart, *complete);
}

}  // namespace kelda::kelapi

namespace kelda::kelapi {

namespace {

using MultipartRows = RowsOf<Multipart>;

// Each adapter turns a wire record into the assembler's call: it narrows the integer fields and
// clamps every counted array through counted.
constexpr auto take_server_message_part = [](TableContext& ctx, Multipart& multipart,
                                             const Msg00EE_ServerMessagePart& r) {
  on_server_message_part(ctx, multipart, static_cast<uint32_t>(r.code), static_cast<uint16_t>(r.flags),
                         counted(r.data, r.data_count));
};
// The first part of a multi-part block carries the block id, the request word, the flags, the
// first data and the name.
constexpr auto take_named_block_first = [](TableContext& ctx, Multipart& multipart, const Msg8090_NamedBlockFirst& r) {
  raise_block(ctx, multipart.blocks.first(static_cast<uint32_t>(r.block_id), static_cast<uint32_t>(r.request_word),
                                          static_cast<uint16_t>(r.flags), counted(r.data, r.data_count),
                                          counted(r.name, r.name_count)));
};
// Later parts carry only the block id, the flags and data. They are joined to the block that a
// first part opened under the same id.
constexpr auto take_named_block_part = [](TableContext& ctx, Multipart& multipart, const Msg8091_NamedBlockPart& r) {
  raise_block(ctx, multipart.blocks.further(static_cast<uint32_t>(r.block_id), static_cast<uint16_t>(r.flags),
                                            counted(r.data, r.data_count)));
};
// A named block given whole in one message, with its name.
constexpr auto take_named_block = [](TableContext& ctx, Multipart& multipart, const Msg8084_NamedBlock& r) {
  raise_block(ctx, multipart.blocks.named(static_cast<uint32_t>(r.block_id), static_cast<uint16_t>(r.flags),
                                          counted(r.data, r.data_count), counted(r.name, r.name_count)));
};

// Each row pairs a message id with its record type and handler, and with the record end that
// KELAPI_RECORD_END gives for the named field.
constexpr MessageRow kMultipartMessages[] = {
    MultipartRows::received<Msg00EE_ServerMessagePart, take_server_message_part,
                            KELAPI_RECORD_END(Msg00EE_ServerMessagePart, data)>(0x00EE),
    MultipartRows::received<Msg8090_NamedBlockFirst, take_named_block_first,
                            KELAPI_RECORD_END(Msg8090_NamedBlockFirst, name)>(0x8090),
    MultipartRows::received<Msg8091_NamedBlockPart, take_named_block_part,
                            KELAPI_RECORD_END(Msg8091_NamedBlockPart, data)>(0x8091),
    MultipartRows::received<Msg8084_NamedBlock, take_named_block, KELAPI_RECORD_END(Msg8084_NamedBlock, name)>(0x8084),
};

}  // namespace

// The rows are bound to the Multipart that the caller supplies.
TableMessages<Multipart> multipart_messages() { return {kMultipartMessages}; }

}  // namespace kelda::kelapi
