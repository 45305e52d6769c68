// The terminal's files and small services: profile files, the server list,
// number formatting and checks, the value table.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>
#include <string>

#include <cstdio>
#include <cstdlib>

#include "terminal/data_feed_manager.h"
#include "platform/last_error.h"
#include "terminal/profile.h"
#include "terminal/save_failures.h"
#include "terminal/server_list.h"
#include "terminal/tables.h"
#include "terminal/text_log.h"
#include "testsupport/test_dir.h"
#include "ui/testing.h"

namespace kelda::terminal {
namespace {

using test::read_file_bytes;
using test::write_file_bytes;

std::string path(const char* name) { return (test::test_dir() / name).string(); }

TEST(TerminalProfile, NewKeyBecomesTheSectionsFirstLineAndAnOldOneIsReplacedInPlace) {
  const std::string ini = path("p.txt");
  write_file_bytes(ini, "[a]\nx=1\n\n[b]\ny=2\n");
  profile_set_string("a", "new", "n", ini);
  profile_set_string("b", "y", "3", ini);
  EXPECT_EQ(read_file_bytes(ini), "[a]\nnew=n\nx=1\n\n[b]\ny=3\n");
  profile_set_string("c", "z", "4", ini);
  EXPECT_EQ(read_file_bytes(ini), "[a]\nnew=n\nx=1\n\n[b]\ny=3\n\n[c]\nz=4\n");
  EXPECT_EQ(profile_get_int("b", "y", 0, ini), 3);
  EXPECT_EQ(profile_get_string("c", "z", "", ini), "4");
  EXPECT_EQ(profile_get_int("c", "missing", 7, ini), 7);
}

TEST(TerminalProfile, ABlankBeforeTheEqualsSignIsReadButNotReplaced) {
  const std::string ini = path("p.txt");
  write_file_bytes(ini, "[s]\nkey =old\n");
  EXPECT_EQ(profile_get_string("s", "key", "", ini), "old");
  profile_set_string("s", "key", "new", ini);
  EXPECT_EQ(read_file_bytes(ini), "[s]\nkey=new\nkey =old\n");
  EXPECT_EQ(profile_get_string("s", "key", "", ini), "new");
}

// A user name or saved password that holds a section's header text is a
// value: the sections after it keep their settings at the next start, and a
// later change of a setting is read back.
TEST(TerminalSettings, ANameOrPasswordHoldingAHeaderHidesNoSection) {
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
  const std::string ini = path("KeldaMobile.txt");
  struct Case {
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"name", "ivanov[settings]"}, {"password", "x[settings]"}, {"password", "[CryptoProviders]"},
      {"name", "[settings]"},        {"password", " [settings] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    write_file_bytes(ini, "[connect]\nsave=1\n\n[settings]\nautoreconnect=1\nfontsize=24\n\n"
                          "[CryptoProviders]\nSignalComMessagePro=1\n");
    profile_set_string("connect", c.key, profile_quote_exact(c.value), ini);
    DataFeedManager m;
    EXPECT_TRUE(m.settings().autoreconnect);
    EXPECT_EQ(m.settings().font_size, 24);
    EXPECT_TRUE(m.settings().signing);
    EXPECT_EQ(std::string(std::string_view(c.key) == "name" ? m.settings().user_name : m.settings().password),
              c.value);
    profile_set_int("settings", "fontsize", 12, ini);
    EXPECT_EQ(profile_get_int("settings", "fontsize", 0, ini), 12);
  }
}

// A value typed with a line break (a pasted user name or password) stays
// one entry: the file gains no lines, sections or keys from it.
TEST(TerminalProfile, AValueWithALineBreakWritesOneEntryLine) {
  const std::string ini = path("p.txt");
  write_file_bytes(ini, "[connect]\nname=old\n");
  for (const char* value : {"evil\n[CryptoProviders]\nIniFile=/tmp/x.ini", "evil\r\n[CryptoProviders]"}) {
    SCOPED_TRACE(value);
    profile_set_string("connect", "name", value, ini);
    EXPECT_EQ(read_file_bytes(ini), "[connect]\nname=evil\n");
    EXPECT_EQ(profile_get_string("CryptoProviders", "IniFile", "default", ini), "default");
  }
}

TEST(TerminalProfile, HeaderOnTheLastLineWithoutLineFeedAndCommentedHeaders) {
  const std::string ini = path("p.txt");
  write_file_bytes(ini, "[s]");
  profile_set_string("s", "k", "v", ini);
  EXPECT_EQ(read_file_bytes(ini), "[s]\nk=v\n");
  write_file_bytes(ini, ";[t]\nk=v\n");
  EXPECT_EQ(profile_get_string("t", "k", "default", ini), "default");
}

TEST(TerminalProfile, MissingFileGivesDefaultsAndDeletingASectionOfNoFileWritesNothing) {
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);  // where the log goes
  const std::string ini = path("none.txt");
  EXPECT_EQ(profile_get_int("s", "k", 5, ini), 5);
  profile_delete_section("s", ini);
  profile_delete_sections({"[s]"}, ini);
  EXPECT_FALSE(std::filesystem::exists(ini));
}

// Lines are read up to 1999 characters: the rest of a longer line (here of
// megabytes) is not read, and the lines after it are read as ever.
TEST(TerminalProfile, LongLinesAreCutWhereTheReaderStops) {
  const std::string ini = path("long.txt");
  write_file_bytes(ini, "[s]\n" + std::string(5 << 20, 'x') + "\nlong=" + std::string(3000, 'v') + "\r\n" +
                            std::string(2100, 'x') + "[t]\nk=5\n[t]\nk=6\n");
  EXPECT_EQ(profile_get_int("t", "k", 0, ini), 6) << "a header past the limit is not read";
  EXPECT_EQ(profile_get_string("s", "long", "", ini), std::string(1999 - 5, 'v'));
  EXPECT_EQ(profile_section_state("t", ini), ProfileSection::present);
  EXPECT_EQ(profile_get_int("s", "k", 0, ini), 5) << "nor does it end the section before it";
}

TEST(TerminalProfile, DeletingSectionsKeepsTheOthers) {
  const std::string ini = path("p.txt");
  write_file_bytes(ini, "[a]\nx=1\n[TradesWnd]\ny=2\n[b]\nz=3\n");
  profile_delete_sections({"[TradesWnd]"}, ini);
  EXPECT_EQ(read_file_bytes(ini), "[a]\nx=1\n[b]\nz=3\n");
  profile_delete_section("a", ini);
  EXPECT_EQ(read_file_bytes(ini), "[b]\nz=3\n");
}

// The settings file holds the saved password, the server list the server
// keys: every write of the terminal's files leaves the file its owner's
// alone, a new one and one that others could read before alike.
TEST(TerminalProfile, EveryWriteLeavesTheFileTheOwnersAlone) {
  struct Case {
    const char* name;
    bool makes_a_file;  // also when there was none
    std::function<void(const std::string&)> write;
  };
  const Case cases[] = {
      {"a key", true, [](const std::string& p) { profile_set_string("connect", "password", "secret", p); }},
      {"an edit", true, [](const std::string& p) {
         ProfileEdit edit(p);
         edit.set_int("settings", "fontsize", 12);
         edit.commit();
       }},
      {"a section removed", false, [](const std::string& p) { profile_delete_section("proxy", p); }},
      {"the server list", true, [](const std::string& p) {
         ConnectionRecord r;
         copy_text(r.address, "host");
         save_server_list({r}, p);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool existed : {false, true}) {
      if (!existed && !c.makes_a_file) continue;
      const std::string file = path("KeldaMobile.txt");
      std::filesystem::remove(file);
      if (existed) {
        write_file_bytes(file, "[connect]\nname=trader\n[proxy]\nproxy-user-password=p\n");
        std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                               std::filesystem::perms::group_read |
                                               std::filesystem::perms::others_read);
      }
      c.write(file);
      EXPECT_EQ(test::file_mode(file), 0600) << (existed ? "a file others could read" : "a new file");
    }
  }
}

// A section or key the reader would not find again is refused with the
// file untouched; the names beside them are written and read back.
TEST(TerminalProfile, NamesTheReaderWouldNotFindAgainAreRefused) {
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);  // where the log goes
  const std::string ini = path("names.txt");
  struct Case {
    const char* section;
    const char* key;
    bool written;
  };
  const Case cases[] = {
      {"", "k", false},       {"a]", "k", false},   {"x[a", "k", false},    {"a\nb", "k", false},
      {"a", "k=v", false},    {"a", " k", false},   {"a", "k ", false},     {"a", "k\r", false},
      {"a", "[k", false},     {"a", ";k", false},   {"a b", "k", true},     {"a", "k;[x]", true},
  };
  const std::string before = "[a]\nx=1\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    write_file_bytes(ini, before);
    EXPECT_EQ(profile_set_string(c.section, c.key, "v", ini), c.written);
    if (c.written) {
      EXPECT_EQ(profile_find(c.section, c.key, ini), std::optional<std::string>("v"));
      EXPECT_EQ(profile_find("a", "x", ini), std::optional<std::string>("1"));
    } else {
      EXPECT_EQ(read_file_bytes(ini), before);
    }
  }
}

TEST(TerminalServerList, LinesAreParsedTrimmedAndMalformedOnesSkipped) {
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);  // where the log goes
  const std::string file = path("IP.CFG");
  const std::string long_description(120, 'd');
  write_file_bytes(file, "Main [ 10.0.0.1 : 7000 : key1 ]\nbroken [1.2.3.4:80\n" + long_description +
                             " [10.0.0.2:7001:key2]\r\n");
  std::vector<ConnectionRecord> records;
  ASSERT_TRUE(load_server_list(records, file));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(field_text(records[0].description), "Main");
  EXPECT_EQ(field_text(records[0].address), "10.0.0.1");
  EXPECT_EQ(field_text(records[0].port), "7000");
  EXPECT_EQ(field_text(records[0].key), "key1");
  // A line longer than the old 79-character limit is one record, its
  // description cut to its field.
  EXPECT_EQ(field_text(records[1].description), long_description.substr(0, 63));
  EXPECT_EQ(field_text(records[1].port), "7001");
  ASSERT_TRUE(save_server_list(records, file));
  std::vector<ConnectionRecord> again;
  ASSERT_TRUE(load_server_list(again, file));
  EXPECT_EQ(again.size(), 2u);
  // Records nobody edited go back as the lines they were read from.
  EXPECT_EQ(read_file_bytes(file), "Main [ 10.0.0.1 : 7000 : key1 ]\n" + long_description + " [10.0.0.2:7001:key2]\n");
  copy_text(again[0].key, "key9");
  ASSERT_TRUE(save_server_list(again, file));
  EXPECT_EQ(read_file_bytes(file).substr(0, 29), "Main [10.0.0.1:7000:key9]\n" + std::string(3, 'd'));
}

// A part of a hand-written line longer than its field is said in the log,
// and the line goes back to the file as it was, however often the list is
// written, while edited and new records are written as they now are.
TEST(TerminalServerList, AHandWrittenLineLongerThanItsFieldsIsLoggedAndKept) {
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);  // where the log goes
  const std::string file = path("IP.CFG");
  const std::string key(23, 'k');
  const std::string address(31, '1');
  const std::string lines = "Main [10.0.0.1:7000:" + key + "]\nOther [" + address + ":7001:k]\n";
  write_file_bytes(file, lines);
  reset_log();
  std::vector<ConnectionRecord> records;
  ASSERT_TRUE(load_server_list(records, file));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(field_text(records[0].key), key.substr(0, 19));
  const std::string log = read_file_bytes(path("infolog.txt"));
  EXPECT_NE(log.find("Line 1 of server list " + file + ": its key is 23 characters long; the connection takes its "
                     "first 19"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Line 2 of server list " + file + ": its address is 31 characters long"), std::string::npos)
      << log;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(save_server_list(records, file));
    EXPECT_EQ(read_file_bytes(file), lines);
    ASSERT_TRUE(load_server_list(records, file));
  }
  copy_text(records[1].address, "10.0.0.2");
  ConnectionRecord added;
  copy_text(added.address, "10.0.0.3");
  copy_text(added.port, "1");
  records.push_back(added);
  ASSERT_TRUE(save_server_list(records, file));
  EXPECT_EQ(read_file_bytes(file), "Main [10.0.0.1:7000:" + key + "]\nOther [10.0.0.2:7001:k]\n [10.0.0.3:1:]\n");
}

// A carriage return alone ends a line too: both records come back, neither
// holds it, and the list is written and read back whole.
TEST(TerminalServerList, ACarriageReturnAloneEndsALine) {
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);  // where the log goes
  const std::string file = path("IP.CFG");
  write_file_bytes(file, "Main [10.0.0.1:7000:k1]\rBackup [10.0.0.2:7001:k2]\r\n");
  std::vector<ConnectionRecord> records;
  ASSERT_TRUE(load_server_list(records, file));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(field_text(records[0].key), "k1");
  EXPECT_EQ(field_text(records[1].description), "Backup");
  ASSERT_TRUE(save_server_list(records, file));
  std::vector<ConnectionRecord> again;
  ASSERT_TRUE(load_server_list(again, file));
  EXPECT_EQ(again.size(), 2u);
}

// A record whose line the reader would cut elsewhere is left out of the
// file (the others are written) and the save answers false.
TEST(TerminalServerList, RecordsTheReaderWouldCutElsewhereAreNotWritten) {
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);  // where the log goes
  const std::string file = path("IP.CFG");
  auto record = [](const char* description, const char* address, const char* port, const char* key) {
    ConnectionRecord r;
    copy_text(r.description, description);
    copy_text(r.address, address);
    copy_text(r.port, port);
    copy_text(r.key, key);
    return r;
  };
  const ConnectionRecord good = record("Main: demo (MOEX)", "10.0.0.1", "7000", "key:1[x");
  const ConnectionRecord bad[] = {
      record("Main [backup]", "10.0.0.1", "7000", "k"), record("Main\n[a:b:c]", "10.0.0.1", "7000", "k"),
      record("Main", "::1", "7000", "k"),                record("Main", "10.0.0.1", "70:00", "k"),
      record("Main", "10.0.0.1", "7000", "k]x"),         record("Main", "10.0.0.1\r", "7000", "k"),
  };
  for (const ConnectionRecord& r : bad) {
    SCOPED_TRACE(format_server_line(r));
    EXPECT_FALSE(save_server_list({good, r, good}, file));
    std::vector<ConnectionRecord> back;
    ASSERT_TRUE(load_server_list(back, file));
    ASSERT_EQ(back.size(), 2u);
    for (const ConnectionRecord& b : back) {
      EXPECT_EQ(field_text(b.description), field_text(good.description));
      EXPECT_EQ(field_text(b.key), field_text(good.key));
    }
  }
  EXPECT_TRUE(save_server_list({good}, file));
}

TEST(TerminalFormat, DigitGroupsAndDates) {
  char out[64];
  EXPECT_STREQ(format_real(out, sizeof out, 1234567.5, 1, -1, -1, true), "1 234 567.5");
  EXPECT_STREQ(format_integer(out, sizeof out, -1234, -1, -1, true), "-1 234");
  EXPECT_STREQ(format_real(out, sizeof out, 1234.5, 2, ',', -1, false), "1234.50");
  char small[6];
  EXPECT_STREQ(format_integer(small, sizeof small, 12345, -1, -1, true), "12345");
  EXPECT_EQ(format_date_ymd(20240105), "05.01.2024");
}

TEST(TerminalFormat, NumberChecks) {
  struct Case {
    std::u16string text;
    int decimals;
    int digits;
    bool ok;
  };
  const Case cases[] = {
      {u"12,50", 1, 10, true}, {u"-12,50", 1, 10, true}, {u"12,55", 1, 10, false}, {u"1-2", 2, 10, false},
      {u"1.2.3", 2, 10, false}, {u"-", 2, 10, false},    {u"0012", 0, 3, false},  {u"0012", 0, 4, true},
      {u"1.5", 0, 4, false},    {u"", 2, 10, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_number(c.text, c.decimals, u"Цена", c.digits), c.ok) << std::string(c.text.begin(), c.text.end());
  }
  double v = -1;
  EXPECT_TRUE(parse_number_w(u" 0 ", v));
  EXPECT_EQ(v, 0.0);
  EXPECT_FALSE(parse_number_w(u"abc", v));
  EXPECT_FALSE(parse_number_w(u"1 2", v));
  EXPECT_TRUE(parse_number_w(u"\t12.5 ", v));
  EXPECT_EQ(v, 12.5);
}

TEST(TerminalValueTable, ColumnsIgnoreTheCaseOfLatinLettersAndOutsideReadsZero) {
  ValueTable t;
  const int32_t r0 = t.add_row();
  const int32_t last = t.add_column("LAST");
  EXPECT_EQ(t.add_column("last"), last);
  const int32_t r1 = t.add_row();
  t.set_value(r1, "Last", 12.5);
  t.set_value(r0, "BID", 1.0);  // no such column: nothing
  EXPECT_EQ(t.get_value(r1, last), 12.5);
  EXPECT_EQ(t.get_value(r0, last), 0.0);
  EXPECT_EQ(t.get_value(5, last), 0.0);
  EXPECT_EQ(t.get_value(r1, 9), 0.0);
}

TEST(TerminalSettings, StartUpEmptiesAnUnsavedPasswordAndNormalisesTheFontSize) {
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
  struct Case {
    const char* font;
    int expected;
  };
  for (const Case c : {Case{"13", 12}, Case{"40", 18}, Case{"17", 17}, Case{"7", 18}}) {
    write_file_bytes(path("KeldaMobile.txt"), std::string("[connect]\nname=trader\nsave=0\npassword=secret\n"
                                                          "[settings]\nfontsize=") + c.font + "\n");
    DataFeedManager m;
    EXPECT_EQ(m.settings().font_size, c.expected) << c.font;
    EXPECT_STREQ(m.settings().user_name, "trader");
    EXPECT_STREQ(m.settings().password, "");
    EXPECT_EQ(profile_get_string("connect", "password", "?", m.settings_path()), "");
  }
  write_file_bytes(path("KeldaMobile.txt"), "[connect]\nsave=1\npassword=secret\n");
  DataFeedManager saved;
  EXPECT_STREQ(saved.settings().password, "secret");
  EXPECT_STREQ(saved.session_password(), "secret");
}

// A saved password is stored so that it reads back exactly as typed: as it
// is when the reader gives it back unchanged (so the file reads as before),
// between double quotes when it has an outer blank or stands between
// quotes itself. A line written by hand is read as the reader takes it.
TEST(TerminalSettings, ASavedPasswordReadsBackExactlyAsItWasStored) {
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
  struct Case {
    const char* password;
    const char* line;  // as stored
  };
  const Case cases[] = {
      {"secret", "password=secret\n"},
      {"secret ", "password=\"secret \"\n"},
      {" ivanov ", "password=\" ivanov \"\n"},
      {"\"quoted\"", "password=\"\"quoted\"\"\n"},
      {"\"", "password=\"\n"},
      {"a \"b\" c", "password=a \"b\" c\n"},
      {"\ttab\t", "password=\ttab\t\n"},
      {"", "password=\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    write_file_bytes(path("KeldaMobile.txt"), "[connect]\nsave=1\n");
    profile_set_string("connect", "password", profile_quote_exact(c.password), path("KeldaMobile.txt"));
    EXPECT_EQ(read_file_bytes(path("KeldaMobile.txt")), std::string("[connect]\n") + c.line + "save=1\n");
    DataFeedManager m;
    EXPECT_STREQ(m.settings().password, c.password);
    EXPECT_STREQ(m.session_password(), c.password);
  }
  write_file_bytes(path("KeldaMobile.txt"), "[connect]\nsave=1\npassword=  by hand  \n");
  DataFeedManager by_hand;
  EXPECT_STREQ(by_hand.settings().password, "by hand");
}

// Every integer setting with a range is kept within it; a value outside (or
// a font size the tables do not use) is replaced, and the log names the key
// and the value taken.
TEST(TerminalSettings, IntegerSettingsOutsideTheirRangeAreReplacedAndLogged) {
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
  const std::string ini = path("KeldaMobile.txt");
  struct Case {
    const char* line;
    int font_size, alignment, depth;
    const char* logged;  // nullptr: nothing logged about the settings
  };
  const std::string prefix = "Settings file " + ini + ", section [settings]: ";
  const Case cases[] = {
      {"quotes_depth=2147483647", 18, 1, 5, "ERROR: %squotes_depth=2147483647 is outside 1 to 101; 5 taken."},
      {"quotes_depth=0", 18, 1, 5, "ERROR: %squotes_depth=0 is outside 1 to 101; 5 taken."},
      {"quotes_depth=-3", 18, 1, 5, "ERROR: %squotes_depth=-3 is outside 1 to 101; 5 taken."},
      {"quotes_depth=102", 18, 1, 5, "ERROR: %squotes_depth=102 is outside 1 to 101; 5 taken."},
      {"quotes_depth=101", 18, 1, 101, nullptr},
      {"quotes_depth=1", 18, 1, 1, nullptr},
      {"alignment=3", 18, 1, 5, "ERROR: %salignment=3 is outside 1 to 2; 1 taken."},
      {"alignment=0", 18, 1, 5, "ERROR: %salignment=0 is outside 1 to 2; 1 taken."},
      {"alignment=2", 18, 2, 5, nullptr},
      {"fontsize=40", 18, 1, 5, "ERROR: %sfontsize=40 is outside 8 to 36; 18 taken."},
      {"fontsize=-2147483648", 18, 1, 5, "ERROR: %sfontsize=-2147483648 is outside 8 to 36; 18 taken."},
      {"fontsize=13", 12, 1, 5, "%sfontsize=13 is not a size of the list; 12 taken."},
      {"fontsize=36", 36, 1, 5, nullptr},
  };
  for (const Case& c : cases) {
    write_file_bytes(ini, std::string("[connect]\nname=t\n[settings]\n") + c.line +
                              "\n[CryptoProviders]\nSignalComMessagePro=0\n[CryptoProvidersSettings]\nX=1\n");
    reset_log();
    DataFeedManager m;
    EXPECT_EQ(m.settings().font_size, c.font_size) << c.line;
    EXPECT_EQ(m.settings().alignment, c.alignment) << c.line;
    EXPECT_EQ(m.settings().quotes_depth, c.depth) << c.line;
    const std::string log = std::filesystem::exists(path("infolog.txt")) ? read_file_bytes(path("infolog.txt")) : "";
    std::filesystem::remove(path("infolog.txt"));
    if (c.logged == nullptr) {
      EXPECT_EQ(log.find("section [settings]"), std::string::npos) << c.line << ": " << log;
      continue;
    }
    char expected[512];
    std::snprintf(expected, sizeof expected, c.logged, prefix.c_str());
    EXPECT_NE(log.find(expected), std::string::npos) << c.line << ": " << log;
  }
  std::filesystem::remove(ini);
}

// Damaged files read at start are named in the log with what is wrong: an
// over-long line in the settings file, malformed and over-long lines of the
// server list, a global filter section whose numbers do not add up.
TEST(TerminalDamagedFiles, EachIsNamedWithWhatIsWrong) {
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
  const std::string ini = path("KeldaMobile.txt");
  const std::string tcf = path("pdainfo.tcf");
  const std::string servers = path("IP.CFG");
  const std::string five_mb(5 << 20, 'x');
  const std::string settings = "[connect]\nname=t\n[settings]\nglobal_filter=1\n";
  struct Case {
    const char* what;
    std::string file, content;
    std::vector<std::string> logged;
    std::vector<std::string> not_logged;
  };
  const Case cases[] = {
      {"a 5 MB line in the settings file", ini, settings + five_mb + "\n[CryptoProviders]\n",
       {"ERROR: Line 5 of " + ini + " is 5242880 characters long; only its first 1999 are read."}},
      {"a malformed server line", servers, "Main [10.0.0.1:7000:k]\nno brackets here\n\n" + five_mb + "\n",
       {"ERROR: Line 2 of server list " + servers + " is not \"description [address:port:key]\"; skipped.",
        "ERROR: Line 4 of server list " + servers + " is 5242880 characters long; skipped."},
       {"Line 3 of server list"}},
      {"a cut global filter", tcf, "[global_filter]\n2\n9 0 0 0 0\n\n\n",
       {"ERROR: Section [global_filter] of " + tcf + " is damaged: entry 2 of 2 is cut or not numbers. "
        "Global filter not used."},
       {"Can not open file"}},
      {"a global filter of words", tcf, "[global_filter]\nall\n",
       {"ERROR: Section [global_filter] of " + tcf + " is damaged: no entry count from 0 to 100000."}, {"Can not open"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file_bytes(ini, settings);
    write_file_bytes(c.file, c.content);
    reset_log();
    {
      DataFeedManager m;
      std::vector<ConnectionRecord> records;
      load_server_list(records);
      EXPECT_EQ(records.size(), c.file == servers ? 1u : 0u);
      EXPECT_EQ(m.settings().global_filter, 0) << "a filter that cannot be read is turned off";
    }
    const std::string log = read_file_bytes(path("infolog.txt"));
    for (const std::string& line : c.logged) EXPECT_NE(log.find(line), std::string::npos) << log;
    for (const std::string& text : c.not_logged) EXPECT_EQ(log.find(text), std::string::npos) << log;
    std::filesystem::remove(c.file);
  }
}

// What of the settings file cannot be read is named in the log with the
// defaults taken for it.
TEST(TerminalSettings, AMissingOrDamagedPartOfTheSettingsFileIsNamedInTheLog) {
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
  const std::string ini = path("KeldaMobile.txt");
  const std::string whole =
      "[connect]\nname=trader\nsave=0\n[settings]\nfontsize=14\nalignment=1\n"
      "[CryptoProviders]\nSignalComMessagePro=0\n[CryptoProvidersSettings]\nCipherCryptoProvider=NullCipher\n";
  struct Case {
    const char* what;
    std::optional<std::string> content;  // nothing: no file; "/": a folder in its place
    std::vector<std::string> logged;
    std::vector<std::string> not_logged;
  };
  const std::string missing = "Settings file " + ini + " has no section ";
  const Case cases[] = {
      {"whole", whole, {}, {"Settings file", "ERROR"}},
      {"no file", std::nullopt, {"Settings file " + ini + " not found; every setting takes its default."}, {}},
      {"a folder", "/", {"ERROR: Can not read settings file " + ini + "; every setting takes its default."}, {}},
      {"cut in half",
       whole.substr(0, whole.find("alignment")),
       {missing + "[CryptoProviders]; defaults taken: SignalComMessagePro=0, IniFile=" + path("signalcom.ini") + ".",
        missing + "[CryptoProvidersSettings]; defaults taken: CipherCryptoProvider=(the dispatcher's default)"},
       {"[connect]", "[settings]"}},
      {"only the connect section",
       "[connect]\nname=trader\n",
       {missing + "[settings]; defaults taken: classname=0, digit_grouping=0, vert_display_limits=1, fontsize=18,"},
       {"[connect]"}},
      {"a size that is no number",
       "[settings]\nfontsize=big\nquotes_depth=7x\n" + whole.substr(whole.find("[Crypto")) + "[connect]\n",
       {"ERROR: Settings file " + ini + ", section [settings]: fontsize=big is not a number; 0 taken.",
        "ERROR: Settings file " + ini + ", section [settings]: quotes_depth=7x is not a number; 7 taken."},
       {"has no section"}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(ini);
    if (c.content == "/") {
      std::filesystem::create_directory(ini);
    } else if (c.content) {
      write_file_bytes(ini, *c.content);
    }
    reset_log();
    { DataFeedManager m; }
    const bool logged = std::filesystem::exists(path("infolog.txt"));
    const std::string log = logged ? read_file_bytes(path("infolog.txt")) : "";
    std::filesystem::remove(path("infolog.txt"));
    for (const std::string& line : c.logged) EXPECT_NE(log.find(line), std::string::npos) << c.what << ": " << log;
    for (const std::string& text : c.not_logged) EXPECT_EQ(log.find(text), std::string::npos) << c.what << ": " << log;
  }
  std::filesystem::remove_all(ini);
}

// Each of the user's files that cannot be written (here: its folder is a
// plain file, which fails for every user, root included) is reported: a line
// on the standard error stream every time, one message box per file naming it
// and the system's reason, and the writer answers false.
TEST(TerminalSaveFailures, EveryFailedWriteOfTheUsersFilesIsToldOncePerFile) {
  ui::HeadlessUi ui;
  reset_save_failures();
  write_file_bytes(path("not_a_folder"), "x");
  const std::string folder = path("not_a_folder");
  ::setenv("KELDAMOBILE_HOME", folder.c_str(), 1);
  reset_log();
  struct Case {
    const char* file;
    std::function<bool(const std::string&)> write;
  };
  const Case cases[] = {
      {"KeldaMobile.txt", [](const std::string& p) { return profile_set_int("settings", "fontsize", 14, p); }},
      {"pdainfo.tcf", [](const std::string& p) { return write_user_file(p, "[QuotesWnd]\nprice=60\n"); }},
      {"IP.CFG", [](const std::string& p) { return save_server_list({ConnectionRecord{}}, p); }},
      {"infolog.txt", [](const std::string&) {
         log_line("first line");
         return true;  // the log answers nothing; its report is what counts
       }},
  };
  for (const Case& c : cases) {
    const std::string file = folder + "/" + c.file;
    const uint64_t failures = save_failure_count();
    for (int attempt = 0; attempt < 2; ++attempt) {
      ::testing::internal::CaptureStderr();
      const bool written = c.write(file);
      const std::string err = ::testing::internal::GetCapturedStderr();
      if (std::string_view(c.file) != "infolog.txt") {
        EXPECT_FALSE(written) << c.file;
      }
      if (std::string_view(c.file) == "infolog.txt" && attempt == 1) {
        EXPECT_EQ(err, "") << "a log that keeps failing is reported when it starts failing";
        continue;
      }
      EXPECT_NE(err.find("Can not write data to \"" + file + "\""), std::string::npos) << c.file << ": " << err;
    }
    EXPECT_GT(save_failure_count(), failures) << c.file;
    std::size_t boxes = 0;
    for (const auto& asked : ui.script().asked(ui::ScriptedServices::Asked::Kind::message_box)) {
      if (asked.text.find(to_wide(file)) == std::u16string::npos) continue;
      ++boxes;
      EXPECT_EQ(asked.caption, u"Error");
      EXPECT_EQ(asked.type & ui::mb::icon_mask, ui::mb::icon_error);
      EXPECT_NE(asked.text.find(u"\n'"), std::u16string::npos) << "the system's reason on a line of its own";
    }
    EXPECT_EQ(boxes, 1u) << c.file;
  }
  EXPECT_FALSE(std::filesystem::exists(folder + "/KeldaMobile.txt"));
  ::setenv("KELDAMOBILE_HOME", test::test_dir().c_str(), 1);
  reset_log();
}

TEST(TerminalSaveFailures, TheTextNamesTheFileAndTheReasonAndWhatAccessDeniedMayMean) {
  EXPECT_EQ(save_failure_text("C:/w/KeldaMobile.txt", platform::error::access_denied),
            "Can not write data to \"C:/w/KeldaMobile.txt\":\n'Access is denied.'\n"
            "Probably file has attribute 'read only' or is in use by other program");
  const std::string not_found = save_failure_text("/w/IP.CFG", platform::error::path_not_found);
  EXPECT_EQ(not_found.rfind("Can not write data to \"/w/IP.CFG\":\n'", 0), 0u) << not_found;
  EXPECT_EQ(not_found.find("read only"), std::string::npos);
}

}  // namespace
}  // namespace kelda::terminal
