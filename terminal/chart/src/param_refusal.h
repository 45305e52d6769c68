// Private: what to tell the user when the chart library refuses a parameter
// block typed into an extra-parameter form. The library answers only yes or
// no; the field and the values it takes are found by asking it again with
// one field changed at a time, so the terminal keeps no copy of its limits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "indicator_forms.h"
#include "terminal_chart/indicator_dialogs.h"

namespace kelda::terminal {

struct ParamRefusal {
  int field = -1;       // index of the refused field in the form; -1: none found
  std::u16string title;  // the field's caption, the message's title
  std::u16string text;   // the values the field takes
};

// A field's value as a whole number: the word itself, or hundredths of a
// real (rounded); and the other way.
int64_t field_units(const std::vector<uint8_t>& block, const ParamField& f);
void set_field_units(std::vector<uint8_t>& block, const ParamField& f, int64_t units);

// `shown`: the block the form opened with; `typed`: the block read from its
// fields, which `takes` refused. The first field (in form order) whose typed
// value turns the answer to a refusal, with the fields before it as typed and
// those after it as shown, and the range (or the list entries) it takes there.
ParamRefusal find_param_refusal(int32_t kind, const ParamForm& form, const std::vector<uint8_t>& shown,
                                const std::vector<uint8_t>& typed, const ParamsCheck& takes);

}  // namespace kelda::terminal
