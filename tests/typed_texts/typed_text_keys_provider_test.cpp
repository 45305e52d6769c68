// The signing provider's path fields typed through a keyboard: the dialog
// shown on a real X server under Qt's X platform, a folder's path pasted
// and the table's text typed after it as key presses (typed_text_keys.h),
// OK pressed with the Return key. The field then holds what a paste of the
// whole path puts there, and the path is stored as the field held it or
// refused by the field's name, the file as it was
// (typed_text_provider_check.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "typed_text_cases.h"
#include "typed_text_keys.h"
#include "typed_text_provider_check.h"

namespace kelda::test {
namespace {

// Every path field, each in a session of its own.
std::vector<keys::KeysCase> provider_key_cases() {
  return keys::field_cases("provider_", provider_path_fields(), typed_texts(200), check_path_case);
}

}  // namespace

namespace keys {
INSTANTIATE_TEST_SUITE_P(SigningProvider, TypedTextKeys, ::testing::ValuesIn(provider_key_cases()), keys_case_name);
}  // namespace keys

}  // namespace kelda::test
