// The signing provider's configuration dialog: every path field (the key
// carrier, CA and CRL folders, the certificate and key files) is given the
// texts of typed_text_cases.h as the last part of a path to a folder or file
// that exists, pasted into the dialog's own controls. Each is refused at its
// field with a message naming it, or the provider's reader and the kit's
// reader give back the path as the field held it, and no other key of the
// file changes (typed_text_provider_check.h).
#include <gtest/gtest.h>

#include <string>

#include "typed_text_cases.h"
#include "typed_text_provider_check.h"
#include "ui/testing.h"

namespace kelda::test {
namespace {

class ProviderPathFields : public ::testing::TestWithParam<PathField> {
 protected:
  ui::HeadlessUi session;
};

TEST_P(ProviderPathFields, APathComesBackAsTheFieldHeldItOrIsRefusedByName) {
  for (const TypedText& t : typed_texts(200)) check_path_case(session.script(), GetParam(), t);
}

INSTANTIATE_TEST_SUITE_P(SigningProvider, ProviderPathFields, ::testing::ValuesIn(provider_path_fields()),
                         [](const ::testing::TestParamInfo<PathField>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelda::test
