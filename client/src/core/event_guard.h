// The rule for work that raises an event to the caller and then goes on.
//
// The caller's event callback runs with the library lock held and may call
// back into the library: read rows, book or unbook a table, disconnect, or
// uninitialise, which empties every table (and an initialise in the same
// callback fills them anew). Work that raises an event and then goes on with
// the table it raised it from therefore holds numbers and codes across the
// event, never references, positions or iterators into a table; after the
// callback it asks the watch below whether the tables are still the ones it
// began with, stops when they are not, and otherwise looks up again by number
// or code what its next step needs, stopping when that row has gone.
//
// Threading: used under the library lock, on the thread that raises the
// event. Never throws.
#pragma once

#include <cstdint>

#include "core/table_context.h"

namespace kelda::kelapi {

class TablesWatch {
 public:
  explicit TablesWatch(const TableContext& ctx) : ctx_(ctx), generation_(ctx.tables_generation()) {}
  // The library is initialised and its tables were not emptied since the
  // watch began.
  bool kept() const { return ctx_.initialised() && ctx_.tables_generation() == generation_; }

 private:
  const TableContext& ctx_;
  uint64_t generation_;
};

// Raises the event; false when the caller's callback emptied the tables (it
// uninitialised the library), so that the work that raised it stops there.
[[nodiscard]] inline bool raise_event_kept(TableContext& ctx, uint32_t event, uintptr_t wparam, uintptr_t lparam) {
  const TablesWatch watch(ctx);
  ctx.raise_event(event, wparam, lparam);
  return watch.kept();
}

}  // namespace kelda::kelapi
