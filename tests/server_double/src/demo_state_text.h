// The words of the demo server's state file: a text as one word ("=" and
// the text, its spaces, line ends and per cents escaped as %XX) and back.
// Private to the double's sources. Pure functions; any thread.
#pragma once

#include <string>

namespace kelda::server_double {

std::string state_word(const std::string& text);
// false when `word` is no such word.
bool state_text(const std::string& word, std::string& out);

}  // namespace kelda::server_double
