#include <gtest/gtest.h>

#include <cerrno>
#include <netdb.h>

#include "platform/error_text.h"
#include "platform/last_error.h"

using namespace kelda::platform;

TEST(ErrorText, KnownCodesHaveTextsUnknownOnesNone) {
  for (uint32_t code : {error::file_not_found, error::invalid_parameter, socket_error::connection_refused,
                        socket_error::host_not_found, socket_error::timed_out}) {
    auto text = system_error_text(code);
    ASSERT_TRUE(text.has_value()) << code;
    EXPECT_FALSE(text->empty());
    EXPECT_NE(text->back(), '\n');
  }
  EXPECT_FALSE(system_error_text(0xDEAD).has_value());
}

TEST(ErrorText, ErrnoMapsToTheSystemNumbering) {
  EXPECT_EQ(error_from_errno(ENOENT), error::file_not_found);
  EXPECT_EQ(error_from_errno(EACCES), error::access_denied);
  EXPECT_EQ(socket_error_from_errno(ECONNREFUSED), 10061u);
  EXPECT_EQ(socket_error_from_errno(ECONNRESET), 10054u);
  EXPECT_EQ(socket_error_from_gai(EAI_NONAME), 11001u);
}

// The errors a user meets when a file cannot be written each come with a text
// that says what is wrong in the user's terms (a full disk is not "cannot
// write to the specified device", a folder in the way not "incorrect
// function"); the codes that callers compare keep their numbers.
TEST(ErrorText, FileErrorsSayWhatIsWrong) {
  const struct {
    int errno_value;
    uint32_t code;
    const char* says;
  } cases[] = {
      {ENOSPC, 112, "disk is full"},
      {EDQUOT, error::not_enough_quota, "quota is used up"},
      {EACCES, error::access_denied, "Access is denied"},
      {EPERM, error::access_denied, "Access is denied"},
      {EROFS, 19, "read-only"},
      {EISDIR, 336, "folder, where a file was expected"},
      {ENOENT, error::file_not_found, "cannot find the file"},
      {ENOTDIR, error::path_not_found, "cannot find the path"},
      {ENOTEMPTY, 145, "not empty"},
      {EBUSY, 32, "used by another process"},
      {ETXTBSY, 32, "used by another process"},
      {EFBIG, 223, "larger than the disk allows"},
      {ELOOP, 1921, "symbolic links"},
      {EXDEV, 17, "different disk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.errno_value);
    EXPECT_EQ(error_from_errno(c.errno_value), c.code);
    const auto text = system_error_text(c.code);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find(c.says), std::string::npos) << *text;
  }
}
