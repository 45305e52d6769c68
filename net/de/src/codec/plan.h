// Compiled layouts: each layout word list turned into steps with precomputed
// native offsets, shared by every id and every enclosing layout that uses it.
// Built once, read-only afterwards.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "zn_de/codec.h"

namespace kelda::de::detail {

enum class Kind : uint8_t { byte, character, int16, int32, int64, nested };

// One element: a plain value or a nested record.
struct Element {
  Kind kind = Kind::byte;
  MessageLayout code = 0;        // the field code (plain kinds)
  const Plan* nested = nullptr;  // the nested layout (Kind::nested)
  uint32_t size = 0;             // native size (padded for nested records)
  uint32_t align = 1;            // native alignment, at least 1
};

enum class StepKind : uint8_t { single, fixed_array, char_array, counted_array };

struct Step {
  StepKind kind = StepKind::single;
  MessageLayout array_code = 0;  // the array code for arrays
  Element element;
  uint32_t offset = 0;        // native offset of the member (of the count, counted)
  uint32_t items_offset = 0;  // counted arrays: native offset of element 0
  uint32_t count = 0;         // fixed arrays: N; counted arrays: the capacity
};

// The decoder's program: the steps flattened into one list of operations
// with absolute native offsets (single nested records and short fixed arrays
// of them written out in place), values told apart by one code, and the
// wire length of each run of fixed-length operations checked once at its
// start. The native record is zeroed before the operations run, so none of
// them fills gaps.
enum class OpKind : uint8_t {
  int16,    // one value
  int32,
  int64,
  bytes,    // count bytes as they are
  chars,    // one character through the code-page table
  swap16,   // count values
  swap32,
  swap64,
  text,     // up to and including the first NUL, at most count characters
  counted,  // a 16-bit count, then up to count elements
  records,  // count nested records, each of its own plan
};

struct Op {
  OpKind kind = OpKind::bytes;
  uint32_t offset = 0;  // native offset (of the count for counted arrays)
  uint32_t count = 0;
  // Wire bytes checked before this operation: the whole run of fixed-length
  // operations it begins; 0 when an earlier check covered it or it checks
  // for itself (text, counted, records).
  uint32_t check = 0;
  uint32_t items_offset = 0;  // counted arrays: native offset of element 0
  Element element;            // counted arrays and records: their element
};

struct Plan {
  const MessageLayout* layout = nullptr;
  std::vector<Step> steps;
  std::vector<Op> ops;  // the decoder's program
  // Every operation of the program has a fixed wire length (no text, no
  // counted array, no loop over records): the body is checked once for
  // fixed_wire bytes and the operations then run without a check each.
  bool fixed = false;
  uint32_t fixed_wire = 0;
  uint32_t alignment = 0;  // largest member alignment, 0 when empty
  uint32_t native_size = 0;
  uint32_t padded_size = 0;  // native size rounded up to the alignment
  // The bytes a decoded message's record takes: at least one, rounded up to
  // the widest alignment a C++ record can have.
  uint32_t message_block = 0;
};

// Owns the plans of one compilation (a record or a whole registry).
struct PlanSet {
  std::deque<Plan> plans;
  std::unordered_map<const MessageLayout*, const Plan*> by_layout;
};

// Compiles a layout and every layout nested in it into set (plans already
// there are reused). Returns null and a text when the layout cannot be used.
const Plan* compile_plan(PlanSet& set, MessageLayout* layout, std::string& error);

uint16_t layout_check(uint16_t running, const Plan& plan);

// Sets the decoder's program of a plan whose steps and sizes are set (and
// whose nested plans are complete): ops, fixed, fixed_wire, message_block.
void set_decoder(Plan& plan);

}  // namespace kelda::de::detail

namespace kelda::de {

struct RecordLayoutAccess {
  static const detail::Plan& plan(const RecordLayout& layout) { return *layout.plan_; }
  static RecordLayout make(std::shared_ptr<const detail::PlanSet> set, const detail::Plan* plan) {
    return RecordLayout(std::move(set), plan);
  }
};

}  // namespace kelda::de
