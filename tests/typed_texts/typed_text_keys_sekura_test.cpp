// The key library provider's dialogs typed through a keyboard: the user
// dialog's name, password and target server, and the key-ring files (a
// folder's path pasted, the table's text typed after it), each text of the
// table that a keyboard can type given as key presses (typed_text_keys.h),
// OK pressed with the Return key. The field then holds what a paste puts
// there, and what the dialog takes is handed over or stored as the field
// held it (typed_text_sekura_check.h).
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "typed_text_cases.h"
#include "typed_text_keys.h"
#include "typed_text_sekura_check.h"

namespace kelda::test {
namespace {

// Every field, each in a session of its own.
std::vector<keys::KeysCase> sekura_key_cases() {
  std::vector<keys::KeysCase> cases =
      keys::field_cases("key_library_", sekura_user_fields(), typed_texts(kSekuraUserLimit), check_user_case);
  for (keys::KeysCase& c : keys::field_cases("key_library_", sekura_ring_fields(), typed_texts(200), check_ring_case))
    cases.push_back(std::move(c));
  return cases;
}

}  // namespace

namespace keys {
INSTANTIATE_TEST_SUITE_P(KeyLibrary, TypedTextKeys, ::testing::ValuesIn(sekura_key_cases()), keys_case_name);
}  // namespace keys

}  // namespace kelda::test
