// Which rows of a table the caller has been given on the current
// connection: a row goes out once on each connection, whether it comes
// live, the table's booking or its class's announcement gives it first.
//
// Runs under the library lock; never throws but std::bad_alloc. The
// generation is the library's session generation: a new connection (or
// trading session) starts with nothing given.
#pragma once

#include <cstdint>
#include <unordered_set>

namespace kelda::kelapi {

class AnnouncedRows {
 public:
  // Whether the row is new to the caller in this generation; marks it given.
  bool first(uint32_t generation, int32_t key) {
    if (generation != generation_) {
      given_.clear();
      generation_ = generation;
    }
    return given_.insert(key).second;
  }
  void clear() { given_.clear(); }

 private:
  std::unordered_set<int32_t> given_;
  uint32_t generation_ = 0;
};

}  // namespace kelda::kelapi
