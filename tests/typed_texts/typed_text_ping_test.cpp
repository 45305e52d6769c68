// The ping utility's host field, given the texts of typed_text_cases.h
// through the dialog's own combo box and the Enter key: the look-up is asked
// for the text the field held, and the recent-hosts profile gives it back
// first at the next start, the older host after it and the profile's other
// sections unchanged (typed_text_ping_check.h).
#include <gtest/gtest.h>

#include "platform/user_profile.h"
#include "typed_text_cases.h"
#include "typed_text_ping_check.h"
#include "ui/testing.h"

namespace kelda::test {
namespace {

class PingHostField : public ::testing::Test {
 protected:
  PingHostField() { ping::register_ping_resources(); }
  const std::filesystem::path config_ = ping_config_folder();
  ui::HeadlessUi ui_;
  platform::UserProfile profile_{u"Vestrel", u"Pulsor"};
};

TEST_F(PingHostField, AHostIsLookedUpAndRememberedAsTheFieldHeldIt) {
  ASSERT_EQ(profile_.file(), config_ / "Vestrel" / "Pulsor.ini");
  for (const TypedText& t : typed_texts(kLongestHost)) check_ping_host(profile_, t, ping_paste_entry());
}

}  // namespace
}  // namespace kelda::test
