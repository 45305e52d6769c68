// The frame of the library: initialise and uninitialise, the state tests of
// the exports, error texts, the version stamp and freeing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "library_fixture.h"
#include "testsupport/test_dir.h"

namespace kelda::kelapi::test {
namespace {

// The fixture adds nothing of its own; every test uses LibraryTest's init, connect, open_session,
// lib and net.
class LifecycleTest : public LibraryTest {};

// The exports are called before any initialise, so each one must answer not-initialised, including
// uninitialise itself.
TEST_F(LifecycleTest, ExportsRefuseAnUninitialisedLibrary) {
  char error[256];
  KelapiClassRecord c{};
  KelapiSecurityRecord s{};
  KelapiClassParamRecord p{};
  const uint32_t mode = 1;
  const KelapiResult results[] = {
      KelapiUninitialize(),
      KelapiSetLanguage(7, 2),
      KelapiSetApplicationMode(&mode),
      KelapiSetTransSignMode(1, "x"),
      KelapiConnect("u", "p", error),
      KelapiDisconnect(),
      KelapiBookClasses(),
      KelapiGetClassEx3(1, &c, sizeof c),
      KelapiGetClassSecuritiesEx3(1, &s, sizeof s),
      KelapiGetClassParamsEx(1, &p),
      KelapiSetClassFilterEx(1, 0, nullptr, 0, nullptr),
  };
  // The streamed index names the entry of results that failed, in the order the calls are listed.
  for (std::size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], KELAPI_E_NOT_INITIALIZED) << i;
}

TEST_F(LifecycleTest, InitialiseOnceWithItsPathsAndFlags) {
  // The flag set 0x11 is refused as not supported, while 0x10 in the initialise below is accepted.
  EXPECT_EQ(KelapiInitializeEx3(0, "nowhere", "x.ini", 0x11), KELAPI_E_NOT_SUPPORTED);
  EXPECT_EQ(KelapiUninitialize(), KELAPI_E_NOT_INITIALIZED) << "a refused initialise leaves nothing behind";
  ASSERT_EQ(KelapiInitializeEx3(1, ".", "first.ini", 0x10), KELAPI_OK);
  // A second initialise is refused and must not overwrite the folder, settings path or flags of
  // the first, which the locked block below reads back.
  EXPECT_EQ(KelapiInitializeEx2(1, "/elsewhere", "second.ini"), KELAPI_E_ALREADY_INITIALIZED);
  {
    // The stored values are read under the library's lock.
    LibraryLock lock(*lib);
    EXPECT_EQ(lib->work_dir(), ".");
    EXPECT_EQ(lib->settings_path(), "first.ini");
    EXPECT_EQ(lib->init_flags(), 0x10u);
  }
  EXPECT_EQ(KelapiUninitialize(), KELAPI_OK);
  // The plain initialise takes no folder and no flags, so an empty folder and zero flags show that
  // nothing of the earlier initialise survived uninitialise.
  ASSERT_EQ(KelapiInitialize(1), KELAPI_OK);
  LibraryLock lock(*lib);
  EXPECT_EQ(lib->work_dir(), "");
  EXPECT_EQ(lib->init_flags(), 0u);
}

// A work folder the library cannot write into is accepted, and the library
// says so (it writes no log of its own): nothing of the session is kept.
TEST_F(LifecycleTest, AWorkFolderThatCannotBeWrittenIsAcceptedAndSaid) {
  // The folder does not exist; it is tried with fresh set to both 0 and 1, and each time the
  // warning goes to stderr.
  const std::string missing = (kelda::test::test_dir() / "no" / "such" / "folder").string();
  const std::string writable = kelda::test::test_dir().string();
  for (const int fresh : {0, 1}) {
    SCOPED_TRACE(fresh);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(KelapiInitializeEx(fresh, missing.c_str()), KELAPI_OK);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::HasSubstr("KeldaApi: the work folder \"" + missing + "\" cannot be written"));
    ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  }
  ::testing::internal::CaptureStderr();
  // An existing, writable folder must raise no such warning.
  ASSERT_EQ(KelapiInitializeEx(1, writable.c_str()), KELAPI_OK);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::Not(::testing::HasSubstr("cannot be written")));
  ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
}

// A folder or settings path the library would have to cut names another
// file: it is refused, and one of the longest length is taken whole.
TEST_F(LifecycleTest, PathsLongerThanTheLibraryKeepsAreRefusedNotCut) {
  // 259 characters are taken whole; appending "/tables" gives 266, which must be refused rather
  // than cut.
  const std::string longest(259, 'd');
  const std::string longer = longest + "/tables";
  const struct {
    const char* what;
    std::string work_dir;
    std::string settings;
    KelapiResult result;
  } cases[] = {
      {"work folder too long", longer, "x.ini", KELAPI_E_INVALIDARG},
      {"settings path too long", ".", longer, KELAPI_E_INVALIDARG},
      {"both at the limit", longest, longest, KELAPI_OK},
  };
  // A refused path must leave the library uninitialised; an accepted one must be stored exactly as
  // given.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(KelapiInitializeEx3(0, c.work_dir.c_str(), c.settings.c_str(), 0), c.result);
    if (c.result != KELAPI_OK) {
      EXPECT_EQ(KelapiUninitialize(), KELAPI_E_NOT_INITIALIZED) << "nothing was initialised";
      continue;
    }
    {
      LibraryLock lock(*lib);
      EXPECT_EQ(lib->work_dir(), c.work_dir);
      EXPECT_EQ(lib->settings_path(), c.settings);
    }
    EXPECT_EQ(KelapiUninitialize(), KELAPI_OK);
  }
}

TEST_F(LifecycleTest, NullArgumentsAreRefused) {
  ASSERT_EQ(init(), KELAPI_OK);
  char error[256];
  EXPECT_EQ(KelapiSetApplicationMode(nullptr), KELAPI_E_POINTER);
  EXPECT_EQ(KelapiConnect("u", "p", nullptr), KELAPI_E_POINTER);
  EXPECT_EQ(KelapiConnect(nullptr, "p", error), KELAPI_E_POINTER);
  EXPECT_EQ(KelapiConnect("u", nullptr, error), KELAPI_E_POINTER);
  EXPECT_EQ(KelapiGetErrorDesc(nullptr, 0), KELAPI_E_POINTER);
  EXPECT_EQ(KelapiGetVersion(nullptr), KELAPI_E_POINTER);
  // Freeing null is not an error.
  EXPECT_EQ(KelapiFree(nullptr), KELAPI_OK);
  int not_ours = 0;
  EXPECT_EQ(KelapiFree(&not_ours), KELAPI_OK) << "a block the library did not hand out is left alone";
}

// The signing context opens with the caller's parameter text, cut to 259
// characters, or with the settings path when the caller gives none; the mode
// is a setting of the session, refused while connected.
TEST_F(LifecycleTest, TheSigningContextTakesTheCallersTextOrTheSettingsPath) {
  ASSERT_EQ(init(), KELAPI_OK);
  const std::string longer(300, 's');
  const struct {
    const char* text;
    std::string opened_with;
  } cases[] = {
      {nullptr, "settings.ini"},
      {"sign.ini", "sign.ini"},
      {longer.c_str(), std::string(259, 's')},
  };
  // Each case sets signing on with a text, connects, and reads from the fake network the parameter
  // the context was opened with. Changing the mode while connected is refused, so the case
  // disconnects before the next one sets it again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opened_with.size());
    ASSERT_EQ(KelapiSetTransSignMode(1, c.text), KELAPI_OK);
    ASSERT_EQ(connect(), KELAPI_OK);
    EXPECT_EQ(net->last_sign_parameter(), c.opened_with);
    EXPECT_EQ(KelapiSetTransSignMode(0, nullptr), KELAPI_E_ALREADY_CONNECTED);
    ASSERT_EQ(KelapiDisconnect(), KELAPI_OK);
  }
  // Counts the init_sign_context calls the fake network has recorded so far.
  const auto opened = [&] {
    const auto calls = net->calls();
    return std::count(calls.begin(), calls.end(), "init_sign_context");
  };
  const auto before = opened();
  // With signing off, connecting must not add a context opening, even though a text is given.
  ASSERT_EQ(KelapiSetTransSignMode(0, "sign.ini"), KELAPI_OK);
  ASSERT_EQ(connect(), KELAPI_OK);
  EXPECT_EQ(opened(), before) << "signing off opens no context";
}

TEST_F(LifecycleTest, TextsVersionAndAllocations) {
  char text[64];
  ASSERT_EQ(KelapiGetErrorDesc(text, KELAPI_E_ALREADY_BOOKED), KELAPI_OK);
  EXPECT_STREQ(text, "Already booked.");
  // One past the overflow code has no text of its own, so the generic form with the code in signed
  // decimal is returned.
  ASSERT_EQ(KelapiGetErrorDesc(text, KELAPI_E_OVERFLOW + 1), KELAPI_OK);
  EXPECT_STREQ(text, "Error with code -2147220484.");
  ASSERT_EQ(KelapiGetVersion(text), KELAPI_OK);
  // The stamp must match a capitalised three-letter month, a day padded with a space, a four-digit
  // year and a time of two-digit fields.
  EXPECT_THAT(text, ::testing::MatchesRegex("[A-Z][a-z][a-z] [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}"));

  // The allocation count before initialise is the baseline. Two securities must add at least two
  // SecurityRecord sizes, and after uninitialise the count must be back at the baseline exactly.
  const std::size_t before = KelapiGetAllocMemSize();
  ASSERT_EQ(init(), KELAPI_OK);
  ASSERT_EQ(connect(), KELAPI_OK);
  open_session();
  describe_market(5, "CLS", {"AAA", "BBB"}, {"last"});
  EXPECT_GE(KelapiGetAllocMemSize(), before + 2 * sizeof(SecurityRecord));
  ASSERT_EQ(KelapiUninitialize(), KELAPI_OK);
  EXPECT_EQ(KelapiGetAllocMemSize(), before) << "the tables are freed";
}

}  // namespace
}  // namespace kelda::kelapi::test
