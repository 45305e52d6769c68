// Multi-part server messages and named data blocks as the library receives
// them: the assembled server message goes by its code to the parameter
// history (30), the price-bar archive (31), nowhere (21) or to the caller as KELAPI_EVENT_SERVERMESSAGE; a complete named
// block goes to the caller as KELAPI_EVENT_DATABLOCK. Both events carry 0
// in wparam and their record's address in lparam; the records are valid
// during the call only.
//
// Each function is given the table context (core/table_context.h) and the
// assemblers. Runs under the library lock on the receive thread (the
// request on the worker).
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "core/message_rows.h"
#include "multipart/assembly.h"

namespace kelda::kelapi {

class TableContext;

struct Multipart {
  MessageAssembler messages;
  NamedBlocks blocks;
  // Where the assembled messages of codes 30 and 31 go: set by the session
  // that composes the tables, which owns their consumers. Without one, such
  // a message is dropped.
  std::function<void(std::span<const uint8_t>)> param_history;
  std::function<void(std::span<const uint8_t>)> archive_history;
  // The parts being assembled go; the routes stay. Also when the link
  // breaks: the parts of one link are never joined with the next one's.
  void reset() {
    messages = MessageAssembler{};
    blocks = NamedBlocks{};
  }
};

// The multi-part messages, as rows bound to the assemblers.
TableMessages<Multipart> multipart_messages();

// A part of a server message (0xEE).
void on_server_message_part(TableContext& ctx, Multipart& multipart, uint32_t code, uint16_t flags,
                            std::span<const uint8_t> data);

// Worker command 26: asks the server for named data with the word.
void run_named_data_request(TableContext& ctx, uint32_t word);

}  // namespace kelda::kelapi
