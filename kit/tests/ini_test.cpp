#include "kit/ini.h"

#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>

#include "kit/codepage.h"
#include "testsupport/freed_memory.h"
#include "testsupport/test_dir.h"

namespace {

using kelda::test::read_file_bytes;
using kelda::test::write_file_bytes;

constexpr const char16_t* kPath = u"settings.txt";

std::u16string read_string(const char16_t* section, const char16_t* key, std::size_t capacity = 256,
                           const char16_t* def = u"<default>") {
  std::u16string out(capacity, u'#');
  const int n = kelda::kit::ini_read_string(section, key, def, out.data(), capacity, kPath);
  out.resize(std::u16string(out.c_str()).size());
  EXPECT_EQ(static_cast<std::size_t>(n), out.size());
  return out;
}

TEST(IniRead, FindsValuesTheReadersWay) {
  struct Case { std::string file; const char16_t* section; const char16_t* key; std::u16string value; };
  const Case cases[] = {
      {"[connect]\r\nport = 15100\r\n", u"connect", u"port", u"15100"},
      {"[a]\r\nk=abc   \r\n", u"a", u"k", u"abc   "},       // spaces before the line end stay
      {"[a]\r\nk=  abc   ", u"a", u"k", u"abc"},           // last line without line end
      {"[a]\nk=lone LF\n", u"a", u"k", u"lone LF"},
      {";[connect]\r\nport=1\r\n[connect]\r\nport=2\r\n", u"connect", u"port", u"2"},
      {"x=[connect]\r\nport=1\r\n[connect]\r\nport=2\r\n", u"connect", u"port", u"2"},  // a value, no header
      {"  [connect]  \r\nport=3\r\n", u"connect", u"port", u"3"},  // blanks round a header
      {"[a]\r\nk=1\r\nk=2\r\n[a]\r\nk=3\r\n", u"a", u"k", u"1"},  // first occurrence wins
      {"[a]\r\nno equals\r\n  k  =  v\r\n", u"a", u"k", u"v"},
      {"[a]\r\n;k=c\r\n", u"a", u";k", u"c"},              // comments count inside a section
      {"[a]\r\nk=\r\n", u"a", u"k", u""},
      {"[a]\r\n[b]\r\nk=1\r\n", u"a", u"k", u"<default>"},  // the next header ends the section
      {"[ a ]\r\nk=1\r\n", u"a", u"k", u"<default>"},
      {"[A]\r\nk=1\r\n", u"a", u"k", u"<default>"},
      {"[a]\r\nK=1\r\n", u"a", u"k", u"<default>"},
      {"[a]\r\nk=1\r\n", u"a", u"missing", u"<default>"},
      {"[a]\r\nname=\xD1\xF7\xB8\xF2\r\n", u"a", u"name", u"Счёт"},
      // a file saved with the UTF-8 byte-order mark holds UTF-8 text
      {"\xEF\xBB\xBF[connect]\r\ntrade-server-ip-address=127.0.0.1\r\n", u"connect", u"trade-server-ip-address",
       u"127.0.0.1"},
      {"\xEF\xBB\xBF[a]\nname=\xD0\xA1\xD1\x87\xD1\x91\xD1\x82\n", u"a", u"name", u"Счёт"},
      {"\xEF\xBB[a]\r\nk=1\r\n", u"a", u"k", u"<default>"},  // not the whole mark: no header
  };
  for (const Case& c : cases) {
    write_file_bytes(kPath, c.file);
    EXPECT_EQ(read_string(c.section, c.key), c.value) << c.file;
  }
  std::filesystem::remove(kPath);
  EXPECT_EQ(read_string(u"a", u"k"), u"<default>");
  EXPECT_EQ(kelda::kit::ini_read_int(u"a", u"k", 77, kPath), 77);
}

TEST(IniRead, IntegersUseTheStandardConversion) {
  struct Case { const char* value; int expected; };
  const Case cases[] = {{"15100", 15100}, {"-12abc", -12}, {"+7", 7},  {"abc", 0},
                        {"", 0},          {"\t42", 42},    {"99999999999", INT_MAX},
                        {"-99999999999", INT_MIN}};
  for (const Case& c : cases) {
    write_file_bytes(kPath, std::string("[a]\r\nk=") + c.value + "\r\n");
    EXPECT_EQ(kelda::kit::ini_read_int(u"a", u"k", -1, kPath), c.expected) << c.value;
  }
  EXPECT_EQ(kelda::kit::ini_read_int(u"a", u"other", -1, kPath), -1);
  EXPECT_EQ(kelda::kit::ini_read_int(nullptr, u"k", -1, kPath), -1);
}

TEST(IniRead, StringIsCutToCapacity) {
  write_file_bytes(kPath, "[a]\r\nk=abcdef\r\n");
  EXPECT_EQ(read_string(u"a", u"k", 4), u"abc");
  EXPECT_EQ(read_string(u"a", u"none", 4, u"dflt\n"), u"dfl");
  EXPECT_EQ(read_string(u"a", u"none", 16, u"dflt\n"), u"dflt");  // one trailing LF cut
  EXPECT_EQ(read_string(u"a", u"none", 16, nullptr), u"");
  EXPECT_EQ(kelda::kit::ini_read_string(u"a", u"k", u"", nullptr, 10, kPath), 0);
  char16_t one = u'#';
  EXPECT_EQ(kelda::kit::ini_read_string(u"a", u"k", u"", &one, 1, kPath), 0);
  EXPECT_EQ(one, 0);
}

// A line longer than the readers take is still one line: its first 1999
// characters are read and the rest of it is never taken for a line of its
// own, so text at the end of a long value starts no section and sets no key
// (the reader of the terminal's settings takes such a line the same way).
TEST(IniRead, TheRestOfAnOverlongLineIsNoLineOfItsOwn) {
  for (const std::string tail : {"q=5", "[b]", "[b]\r", " [b] ", ";c", ""}) {
    SCOPED_TRACE(tail);
    const std::string head = "k=" + std::string(1997, 'x');
    const std::string file = "[a]\r\n" + head + tail + "\r\nz=1\r\n[b]\r\nq=real\r\n";
    write_file_bytes(kPath, file);
    EXPECT_EQ(read_string(u"a", u"k", 4096), std::u16string(1997, u'x'));
    EXPECT_EQ(read_string(u"a", u"q"), u"<default>");
    EXPECT_EQ(read_string(u"a", u"z"), u"1");
    EXPECT_EQ(read_string(u"b", u"q"), u"real");
    EXPECT_EQ(read_string(u"b", u"z"), u"<default>");
    char16_t section[4096];
    EXPECT_EQ(kelda::kit::ini_read_section(u"a", section, 4096, kPath), 2004);
    EXPECT_EQ(std::u16string(section), u"k=" + std::u16string(1997, u'x') + u"\nz=1\n");
    // A write lands where the readers look and keeps the long line whole.
    ASSERT_EQ(kelda::kit::ini_write_string(u"b", u"q", u"new", kPath), 1);
    EXPECT_EQ(read_string(u"b", u"q"), u"new");
    EXPECT_EQ(read_file_bytes(kPath), "[a]\r\n" + head + tail + "\r\nz=1\r\n[b]\r\nq=new\r\n");
  }
}

TEST(IniRead, SectionIsConcatenatedAndCut) {
  write_file_bytes(kPath, "[b]\r\nz=0\r\n[a]\r\n;c\r\nk=1\r\n\r\n[c]\r\nq=2\r\n");
  char16_t out[64];
  EXPECT_EQ(kelda::kit::ini_read_section(u"a", out, 64, kPath), 8);
  EXPECT_EQ(std::u16string(out), u";c\nk=1\n\n");
  EXPECT_EQ(kelda::kit::ini_read_section(u"a", out, 6, kPath), 5);
  EXPECT_EQ(std::u16string(out), u";c\nk=");
  EXPECT_EQ(kelda::kit::ini_read_section(u"x", out, 64, kPath), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(kelda::kit::ini_read_section(u"a", out, 64, u"missing.txt"), 0);
}

// A value that holds a section's header text stays a value: the section
// after it keeps its keys for every reader, and later writes land where the
// readers look.
TEST(IniRead, AValueHoldingAHeaderHidesNoSection) {
  for (const char16_t* password : {u"x[proxy]", u"[proxy]", u" [proxy] ", u"[proxy]x", u"[connect]"}) {
    SCOPED_TRACE(std::string(password, password + std::u16string_view(password).size()));
    write_file_bytes(kPath, "[connect]\r\nport=1\r\n\r\n[proxy]\r\nuse-proxy=1\r\nproxy-port=3128\r\n");
    ASSERT_EQ(kelda::kit::ini_write_string(u"connect", u"password", password, kPath), 1);
    EXPECT_EQ(kelda::kit::ini_read_int(u"proxy", u"use-proxy", 0, kPath), 1);
    EXPECT_EQ(kelda::kit::ini_read_int(u"proxy", u"proxy-port", 0, kPath), 3128);
    EXPECT_EQ(kelda::kit::ini_read_int(u"connect", u"port", 0, kPath), 1);
    char16_t out[256];
    kelda::kit::ini_read_section(u"proxy", out, 256, kPath);
    EXPECT_EQ(std::u16string(out), u"use-proxy=1\nproxy-port=3128\n");
    ASSERT_EQ(kelda::kit::ini_write_string(u"proxy", u"proxy-port", u"8080", kPath), 1);
    EXPECT_EQ(kelda::kit::ini_read_int(u"proxy", u"proxy-port", 0, kPath), 8080);
  }
}

struct WriteCase {
  std::string before;  // "-" for no file
  const char16_t* section;
  const char16_t* key;
  const char16_t* value;
  std::string after;
};

TEST(IniWrite, RewritesTheFileByteForByte) {
  const WriteCase cases[] = {
      {"-", u"s", u"k", u"v", "[s]\r\nk=v\r\n"},
      {"[a]\r\nx=1\r\n", u"b", u"k", u"v", "[a]\r\nx=1\r\n\r\n[b]\r\nk=v\r\n"},
      {"[a]\r\nx=1", u"b", u"k", u"v", "[a]\r\nx=1\r\n[b]\r\nk=v\r\n"},
      {"[a]\r\nx=1\r\n\r\n", u"b", u"k", u"v", "[a]\r\nx=1\r\n\r\n[b]\r\nk=v\r\n"},
      // the writer compares the untrimmed key: "x " is not "x"
      {"[a]\r\nx = 1\r\n", u"a", u"x", u"v", "[a]\r\nx=v\r\nx = 1\r\n"},
      {"[a]\r\nm=1\r\nx=1\r\nz=1\r\n", u"a", u"x", u"2", "[a]\r\nm=1\r\nx=2\r\nz=1\r\n"},
      {"[a]\r\nm=1\r\n[b]\r\n", u"a", u"n", u"5", "[a]\r\nn=5\r\nm=1\r\n[b]\r\n"},
      {"[a]", u"a", u"k", u"v", "[a]\r\nk=v\r\n"},
      {"[a]\r\n;x=1\r\n", u"a", u"x", u"2", "[a]\r\nx=2\r\n;x=1\r\n"},
      {"  [a]  \nx=1\n", u"a", u"x", u"2", "  [a]  \r\nx=2\r\n"},
      {"[a]\r\n  x=1  \r\n", u"a", u"x", u"2", "[a]\r\nx=2\r\n"},
      {"[a]\r\nx=1\r\n[a]\r\nx=2\r\n", u"a", u"x", u"3", "[a]\r\nx=3\r\n[a]\r\nx=2\r\n"},
      {"[a]\nx=1", u"a", u"x", nullptr, "[a]\r\nx=1"},  // no value: rewritten unchanged
      {"-", u"s", u"name", u"Счёт", "[s]\r\nname=\xD1\xF7\xB8\xF2\r\n"},
      // a UTF-8 file (with the mark) is written back in UTF-8 with the mark
      {"\xEF\xBB\xBF[a]\r\nx=1\r\n", u"a", u"x", u"Счёт",
       "\xEF\xBB\xBF[a]\r\nx=\xD0\xA1\xD1\x87\xD1\x91\xD1\x82\r\n"},
  };
  for (const WriteCase& c : cases) {
    std::filesystem::remove(kPath);
    if (c.before != "-") write_file_bytes(kPath, c.before);
    EXPECT_EQ(kelda::kit::ini_write_string(c.section, c.key, c.value, kPath), 1) << c.before;
    EXPECT_EQ(read_file_bytes(kPath), c.after) << c.before;
  }
}

TEST(IniWrite, ReadersSeeWhatWasWritten) {
  write_file_bytes(kPath, "[a]\r\nx = 1\r\n");
  ASSERT_EQ(kelda::kit::ini_write_string(u"a", u"x", u"new", kPath), 1);
  EXPECT_EQ(read_string(u"a", u"x"), u"new");  // the inserted line comes first
}

// Values as long as readers take are written whole (the writer used to cut
// lines at 255 characters).
TEST(IniWrite, LongValuesUpToTheReaderLimit) {
  const std::u16string longest(kelda::kit::kIniLineLimit - 3, u'p');  // "k=" + value + LF
  ASSERT_EQ(kelda::kit::ini_write_string(u"paths", u"k", longest.c_str(), kPath), 1);
  EXPECT_EQ(read_string(u"paths", u"k", 4096), longest);

  const std::string before = read_file_bytes(kPath);
  const std::u16string too_long = longest + u"p";
  EXPECT_EQ(kelda::kit::ini_write_string(u"paths", u"k", too_long.c_str(), kPath), 0);
  EXPECT_EQ(read_file_bytes(kPath), before);
}

TEST(IniWrite, OverlongLinesOfTheFileSurviveUnchanged) {
  const std::string comment = ";" + std::string(4500, 'c') + "\r\n";
  const std::string original = "[a]\r\n" + comment + "x=1\r\n";
  write_file_bytes(kPath, original);
  ASSERT_EQ(kelda::kit::ini_write_string(u"b", u"k", u"v", kPath), 1);
  EXPECT_EQ(read_file_bytes(kPath), original + "\r\n[b]\r\nk=v\r\n");
}

TEST(IniWrite, RefusesLineBreaksAndReportsFailures) {
  write_file_bytes(kPath, "[a]\r\nx=1\r\n");
  EXPECT_EQ(kelda::kit::ini_write_string(u"a", u"x", u"1\r\ny=2", kPath), 0);
  EXPECT_EQ(kelda::kit::ini_write_string(u"a\n", u"x", u"1", kPath), 0);
  EXPECT_EQ(kelda::kit::ini_write_string(nullptr, u"x", u"1", kPath), 0);
  EXPECT_EQ(kelda::kit::ini_write_string(u"a", nullptr, u"1", kPath), 0);
  EXPECT_EQ(read_file_bytes(kPath), "[a]\r\nx=1\r\n");
  EXPECT_EQ(kelda::kit::ini_write_string(u"a", u"x", u"1", u"no-such-folder/s.txt"), 0);
  EXPECT_FALSE(std::filesystem::exists("no-such-folder"));
}

// Names the readers would take otherwise are refused, the file untouched;
// the names next to them are written and read back.
TEST(IniWrite, RefusesNamesTheReadersWouldNotGiveBack) {
  struct Case {
    const char16_t* section;
    const char16_t* key;
    bool written;
  };
  const Case cases[] = {
      {u"", u"k", false},        {u"a]", u"k", false},     {u"[a", u"k", false},    {u"x[a]y", u"k", false},
      {u"a", u"k=v", false},     {u"a", u" k", false},     {u"a", u"k ", false},    {u"a", u";k", false},
      {u"a", u"[k", false},      {u"a b", u"k", true},     {u"a", u"k;[x]", true},  {u"a.b-c", u"k k", true},
  };
  const std::string before = "[a]\r\nx=1\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(kelda::kit::utf8_from_utf16(c.section) + "/" + kelda::kit::utf8_from_utf16(c.key));
    write_file_bytes(kPath, before);
    const kelda::kit::IniEntry entry{c.section, c.key, u"v"};
    EXPECT_EQ(kelda::kit::ini_write_strings(std::span(&entry, 1), kPath), c.written ? 1 : 0);
    EXPECT_EQ(kelda::kit::ini_write_string(c.section, c.key, u"v", kPath), c.written ? 1 : 0);
    if (c.written) {
      char16_t value[8] = {};
      EXPECT_EQ(kelda::kit::ini_read_string(c.section, c.key, u"", value, 8, kPath), 1);
      EXPECT_EQ(std::u16string(value), u"v");
      EXPECT_EQ(read_string(u"a", u"x"), u"1");
    } else {
      EXPECT_EQ(read_file_bytes(kPath), before);
    }
  }
}

// An INI file can hold a password (a proxy's, a key carrier's): every
// write leaves it its owner's alone, whatever it allowed before.
TEST(IniWrite, ReplacesTheFileWholeAndLeavesItTheOwnersAlone) {
  ASSERT_EQ(kelda::kit::ini_write_string(u"a", u"x", u"1", kPath), 1);
  EXPECT_EQ(kelda::test::file_mode("settings.txt"), 0600) << "a new file";
  ASSERT_EQ(::chmod("settings.txt", 0644), 0);
  ASSERT_EQ(kelda::kit::ini_write_string(u"a", u"x", u"2", kPath), 1);
  EXPECT_EQ(kelda::test::file_mode("settings.txt"), 0600);
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    (void)entry;
    ++entries;  // no temporary file left behind
  }
  EXPECT_EQ(entries, 1);

  // Through a symbolic link the target is rewritten and the link stays.
  std::filesystem::create_symlink("settings.txt", "link.txt");
  ASSERT_EQ(kelda::kit::ini_write_string(u"a", u"x", u"3", u"link.txt"), 1);
  EXPECT_TRUE(std::filesystem::is_symlink("link.txt"));
  EXPECT_EQ(read_file_bytes("settings.txt"), "[a]\r\nx=3\r\n");
}

// File checks as a user without rights to a file (root reads everything, so
// it gives up its file rights for the scope).
class AsOtherUser {
 public:
  AsOtherUser() {
    if (::geteuid() != 0) return;
    std::filesystem::permissions(".", std::filesystem::perms::all);
    ::setfsuid(65534);
  }
  ~AsOtherUser() {
    if (::geteuid() == 0) ::setfsuid(0);
  }
};

TEST(IniWrite, AFileThatCannotBeReadIsNeitherReplacedNorReportedClean) {
  const std::string original = "[a]\r\nx=1\r\n";
  write_file_bytes(kPath, original);
  ASSERT_EQ(::chmod("settings.txt", 0200), 0);  // it exists, but cannot be read
  {
    AsOtherUser user;
    EXPECT_EQ(kelda::kit::ini_write_string(u"a", u"y", u"2", kPath), 0) << "the other settings would be lost";
    EXPECT_EQ(kelda::kit::ini_delete_key(u"a", u"x", kPath), 0) << "the key may still be there";
    EXPECT_EQ(kelda::kit::ini_delete_section(u"a", kPath), 0);
  }
  ASSERT_EQ(::chmod("settings.txt", 0600), 0);
  EXPECT_EQ(read_file_bytes(kPath), original);
}

TEST(IniWrite, AFileThatCannotBeWrittenStaysAsItWas) {
  const std::string original = "[a]\r\nx=1\r\n";
  write_file_bytes(kPath, original);
  ASSERT_EQ(::chmod("settings.txt", 0444), 0);  // readable, not writable
  {
    AsOtherUser user;
    EXPECT_EQ(kelda::kit::ini_write_string(u"a", u"x", u"2", kPath), 0);
    EXPECT_EQ(kelda::kit::ini_delete_key(u"a", u"x", kPath), 0);
    EXPECT_EQ(kelda::kit::ini_delete_section(u"a", kPath), 0);
  }
  EXPECT_EQ(read_file_bytes(kPath), original);
  struct stat st{};
  ASSERT_EQ(::stat("settings.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST(IniDelete, KeyLeavesEveryMatchingSection) {
  write_file_bytes(kPath, "[a]\r\nx=1\r\n x = 2\r\n;x=c\r\ny=3\r\n[b]\r\nx=4\r\n[a]\r\nx=5\r\n");
  ASSERT_EQ(kelda::kit::ini_delete_key(u"a", u"x", kPath), 1);
  EXPECT_EQ(read_file_bytes(kPath), "[a]\r\n;x=c\r\ny=3\r\n[b]\r\nx=4\r\n[a]\r\n");
  EXPECT_EQ(read_string(u"a", u"x"), u"<default>");
  EXPECT_EQ(read_string(u"b", u"x"), u"4");
}

TEST(IniDelete, SectionGoesWithItsSeparatingLine) {
  write_file_bytes(kPath, "[a]\r\nx=1\r\n");
  ASSERT_EQ(kelda::kit::ini_write_string(u"b", u"k", u"v", kPath), 1);
  ASSERT_EQ(kelda::kit::ini_write_string(u"c", u"z", u"1", kPath), 1);
  ASSERT_EQ(kelda::kit::ini_delete_section(u"b", kPath), 1);
  EXPECT_EQ(read_file_bytes(kPath), "[a]\r\nx=1\r\n\r\n[c]\r\nz=1\r\n");
  ASSERT_EQ(kelda::kit::ini_delete_section(u"c", kPath), 1);
  EXPECT_EQ(read_file_bytes(kPath), "[a]\r\nx=1\r\n");
}

TEST(IniDelete, NothingToRemoveIsNoFailure) {
  EXPECT_EQ(kelda::kit::ini_delete_key(u"a", u"x", kPath), 1);
  EXPECT_EQ(kelda::kit::ini_delete_section(u"a", kPath), 1);
  EXPECT_FALSE(std::filesystem::exists(kPath));  // no file is created
  write_file_bytes(kPath, "[a]\nx=1\n");
  EXPECT_EQ(kelda::kit::ini_delete_key(u"b", u"x", kPath), 1);
  EXPECT_EQ(read_file_bytes(kPath), "[a]\nx=1\n");  // not rewritten
  EXPECT_EQ(kelda::kit::ini_delete_key(u"a", nullptr, kPath), 0);
}

}  // namespace

namespace {

// A batch is written once and leaves the bytes the single calls leave one
// after another; a value the file cannot hold stops the whole batch.
TEST(IniWriteStrings, OneRewriteLeavesTheBytesOfTheSingleCalls) {
  const std::string start = "; top\r\n[proxy]\r\nold=1\r\nuser=a\r\n\r\n[other]\r\nx=1";
  const kelda::kit::IniEntry entries[] = {{u"proxy", u"user", u"trader"},
                                          {u"proxy", u"port", u"3128"},
                                          {u"new", u"k", u"v"},
                                          {u"proxy", u"old", nullptr},
                                          {u"other", u"x", u"2"}};
  write_file_bytes("single.ini", start);
  for (const auto& e : entries) {
    if (e.value == nullptr) {
      ASSERT_EQ(kelda::kit::ini_delete_key(e.section, e.key, u"single.ini"), 1);
    } else {
      ASSERT_EQ(kelda::kit::ini_write_string(e.section, e.key, e.value, u"single.ini"), 1);
    }
  }
  write_file_bytes("batch.ini", start);
  ASSERT_EQ(kelda::kit::ini_write_strings(entries, u"batch.ini"), 1);
  EXPECT_EQ(read_file_bytes("batch.ini"), read_file_bytes("single.ini"));
  EXPECT_EQ(kelda::kit::ini_write_strings(entries, u"none/batch.ini"), 0) << "no folder";

  const kelda::kit::IniEntry refused[] = {{u"proxy", u"user", u"b"}, {u"proxy", u"password", u"two\nlines"}};
  EXPECT_EQ(kelda::kit::ini_write_strings(refused, u"batch.ini"), 0);
  EXPECT_EQ(read_file_bytes("batch.ini"), read_file_bytes("single.ini")) << "nothing of a refused batch is written";
  const kelda::kit::IniEntry nameless[] = {{u"proxy", nullptr, u"b"}};
  EXPECT_EQ(kelda::kit::ini_write_strings(nameless, u"batch.ini"), 0);
  EXPECT_EQ(kelda::kit::ini_write_strings({}, u"empty.ini"), 1);
  EXPECT_FALSE(std::filesystem::exists("empty.ini")) << "nothing to change, nothing written";
}

// Settings files hold saved passwords: reading one, rewriting it, or writing
// a new password into it leaves no copy of a password in released memory
// (the caller's own buffers aside).
TEST(IniSecrets, ReadingAndRewritingLeaveNoPasswordInReleasedMemory) {
  if (!kelda::test::FreedMemoryWatch::available()) GTEST_SKIP() << "needs the sanitizer allocator's free hook";
  constexpr char kSaved[] = "saved-proxy-password-7319";
  constexpr char kShort[] = "pin-5508";  // a line short enough to stay inside its text object
  constexpr char16_t kNew[] = u"new-proxy-password-4821";
  std::string file = "[Proxy]\r\nHost=proxy.example\r\nPassword=" + std::string(kSaved) + "\r\nPin=" + kShort + "\r\n";
  for (int k = 0; k < 200; ++k) file += "[Other" + std::to_string(k) + "]\r\nKey=" + std::to_string(k) + "\r\n";
  write_file_bytes(kPath, file);
  char16_t out[64];
  std::u16string section(4096, u'\0');
  kelda::test::FreedMemoryWatch watch({kSaved, kShort, "new-proxy-password-4821"});
  EXPECT_EQ(kelda::kit::ini_read_string(u"Proxy", u"Password", u"", out, 64, kPath), 25);
  EXPECT_EQ(kelda::kit::ini_read_string(u"Proxy", u"Pin", u"", out, 64, kPath), 8);
  EXPECT_EQ(kelda::kit::ini_read_int(u"Proxy", u"Port", 8080, kPath), 8080);
  EXPECT_GT(kelda::kit::ini_read_section(u"Proxy", section.data(), section.size(), kPath), 0);
  EXPECT_EQ(kelda::kit::ini_write_string(u"Proxy", u"Port", u"3128", kPath), 1);
  EXPECT_EQ(kelda::kit::ini_write_string(u"Proxy", u"Password", kNew, kPath), 1);
  const kelda::kit::IniEntry batch[] = {{u"Proxy", u"Host", nullptr}, {u"Proxy", u"Password", kNew}};
  EXPECT_EQ(kelda::kit::ini_write_strings(batch, kPath), 1);
  EXPECT_EQ(kelda::kit::ini_delete_key(u"Proxy", u"Port", kPath), 1);
  EXPECT_EQ(kelda::kit::ini_delete_section(u"Other7", kPath), 1);
  EXPECT_EQ(watch.hits(), 0) << "freed blocks that held a password";
  EXPECT_EQ(read_string(u"Proxy", u"Password"), kNew);
}

}  // namespace
