// The numbers of a table's rows that the server has sent on the current
// link. A table the server sends whole at each booking (limits) keeps its
// rows across a lost link, and the server's deletions reach only a link
// that is up: at the next link's booking, the rows the server has not sent
// on that link are the ones it may have deleted meanwhile.
//
// A link is named by the library's session generation (a new link or a new
// trading session has a new one). Plain data; used under the library lock;
// allocation failure throws std::bad_alloc.
#pragma once

#include <cstdint>
#include <unordered_set>

namespace kelda::kelapi {

class SentOnLink {
 public:
  // The server sent the row with this number on the link of `generation`.
  void sent(uint32_t generation, int64_t number) {
    if (generation != generation_) {
      numbers_.clear();
      generation_ = generation;
    }
    numbers_.insert(number);
  }
  bool holds(uint32_t generation, int64_t number) const {
    return generation == generation_ && numbers_.contains(number);
  }
  void clear() { numbers_.clear(); }

 private:
  uint32_t generation_ = 0;
  std::unordered_set<int64_t> numbers_;
};

}  // namespace kelda::kelapi
