// Texts of the client library's result codes.
//
// Any thread. The one state is the text of the last refused initialise
// (KELAPI_E_INIT_ENVIRONMENT: the work folder in use), kept under a lock of
// its own, never the library's. Only result_text allocates (and may throw
// std::bad_alloc); the others never throw.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "keldaapi/keldaapi.h"

namespace kelda::kelapi {

// The text of a result code: "Ok.", the library's own text for its codes,
// else "Error with code %d." with the code as a signed decimal.
std::string result_text(KelapiResult code);
// The same text written into `buffer` of `size` bytes (cut to fit, always
// terminated when size > 0), without allocating: for the C boundary.
void write_result_text(KelapiResult code, char* buffer, std::size_t size) noexcept;
// The text KELAPI_E_INIT_ENVIRONMENT reads as while it is set (the reason
// the last initialise was refused); clear: the code's own text again. A text
// longer than the caller's buffer keeps its head up to a colon and blank
// and the end of the rest (a folder's own name), joined by "...".
void set_init_refusal(std::string_view text);
void clear_init_refusal() noexcept;

}  // namespace kelda::kelapi
