// The ping utility's host field typed through a keyboard: the dialog shown
// on a real X server under Qt's X platform, each text of the table that a
// keyboard can type given to the host field as key presses
// (typed_text_keys.h) and sent with the Return key. The field then holds
// what a paste of the text puts there, the look-up is asked for it and the
// recent-hosts profile keeps it (typed_text_ping_check.h).
#include <gtest/gtest.h>

#include <vector>

#include "platform/user_profile.h"
#include "typed_text_cases.h"
#include "typed_text_keys.h"
#include "typed_text_ping_check.h"

namespace kelda::test {
namespace {

std::vector<keys::KeysCase> ping_key_cases() {
  return {keys::typing_case("host", "ping_host", typed_texts(kLongestHost),
                            [](ui::ScriptedServices&, const TypedText& t, const FieldEntry& entry) {
                              ping::register_ping_resources();
                              ping_config_folder();
                              platform::UserProfile profile{u"Vestrel", u"Pulsor"};
                              check_ping_host(profile, t, entry);
                            })};
}

}  // namespace

namespace keys {
INSTANTIATE_TEST_SUITE_P(Ping, TypedTextKeys, ::testing::ValuesIn(ping_key_cases()), keys_case_name);
}  // namespace keys

}  // namespace kelda::test
