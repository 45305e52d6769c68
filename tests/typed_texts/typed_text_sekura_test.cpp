// The key library provider's dialogs, given the texts of typed_text_cases.h
// through their own controls: the user dialog (name, password, target
// server) and the key-ring configuration (the secret and public ring files,
// each text the last part of a path to a file that exists). Each text is
// refused at its field with a box naming it, or the user dialog hands over
// what the field held, or the configuration file gives back the path as the
// field held it, its other lines kept (typed_text_sekura_check.h).
#include <gtest/gtest.h>

#include <string>

#include "typed_text_cases.h"
#include "typed_text_sekura_check.h"
#include "ui/scripted_services.h"
#include "ui/testing.h"

namespace kelda::test {
namespace {

class SekuraUserFields : public ::testing::TestWithParam<UserField> {
 protected:
  ui::HeadlessUi session;
};

TEST_P(SekuraUserFields, ATextIsHandedOverAsTheFieldHeldItOrRefusedByName) {
  for (const TypedText& t : typed_texts(kSekuraUserLimit)) check_user_case(session.script(), GetParam(), t);
}

INSTANTIATE_TEST_SUITE_P(KeyLibraryProvider, SekuraUserFields, ::testing::ValuesIn(sekura_user_fields()),
                         [](const ::testing::TestParamInfo<UserField>& info) { return std::string(info.param.name); });

class SekuraRingFields : public ::testing::TestWithParam<RingField> {
 protected:
  ui::HeadlessUi session;
};

TEST_P(SekuraRingFields, ARingPathIsStoredAsTheFieldHeldItOrRefusedByName) {
  for (const TypedText& t : typed_texts(200)) check_ring_case(session.script(), GetParam(), t);
}

INSTANTIATE_TEST_SUITE_P(KeyLibraryProvider, SekuraRingFields, ::testing::ValuesIn(sekura_ring_fields()),
                         [](const ::testing::TestParamInfo<RingField>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelda::test
