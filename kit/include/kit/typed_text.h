// Whether a text a person typed into a field can be kept as typed in a
// settings file of code page 1251 text lines (and sent as such on the wire),
// and the message that refuses it at its field.
//
// Threading: pure functions, any thread. Nothing throws but std::bad_alloc
// from the message.
#pragma once

#include <string>
#include <string_view>

namespace kelda::kit {

// False for a character code page 1251 lacks (it would be stored as "?"),
// a line break or a NUL (a settings line cannot hold it).
bool storable_line(std::u16string_view text) noexcept;

// The message of a field whose text storable_line refuses, naming the field
// by its label (a trailing colon dropped).
std::u16string refused_field_message(std::u16string_view label);

}  // namespace kelda::kit
