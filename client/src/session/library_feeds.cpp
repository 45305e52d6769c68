// The feed functions for a caller that holds the library.
#include "bars/archive.h"
#include "session/library.h"
#include "values/values.h"

namespace kelda::kelapi {

void on_history_reply(Library& lib, std::span<const uint8_t> stream) { on_history_reply(lib, lib.feeds, stream); }

void on_archive_reply(Library& lib, std::span<const uint8_t> data) { on_archive_reply(lib, lib.feeds, data); }

void rerequest_entries(Library& lib, int32_t class_index, int32_t from) {
  rerequest_entries(lib, lib.values, class_index, from);
}

}  // namespace kelda::kelapi
