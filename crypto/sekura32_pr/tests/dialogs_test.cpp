// The provider's dialogs driven by scripts: the user dialog of
// initialisation mode 3 and the key-ring configuration written to the
// library's configuration file.
#include <sys/stat.h>

#include <cstdio>

#include "library_config.h"
#include "plugin_fixture.h"
#include "ui/controls.h"
#include "ui/window.h"

namespace kelda::sekura32_pr::testing {
namespace {

namespace fs = std::filesystem;
using Kind = ui::ScriptedServices::Asked::Kind;

// Names of the dialog templates the script waits for.
constexpr char16_t kConnectTemplate[] = u"CONNECT_DIALOG_0X09_0X01";
constexpr char16_t kConfigTemplate[] = u"CONFIG_DIALOG_0X09_0X01";
// Control ids of the user dialog's user, password and target fields, then of the configuration
// dialog's secret ring, public ring and configuration file fields.
constexpr int kUserItem = 10101, kPasswordItem = 10102, kTargetItem = 10104;
constexpr int kSecretItem = 1001, kPublicItem = 1003, kConfigFileItem = 1005;

// Dialog texts are UTF-16, so paths are compared in that form.
std::u16string u(const fs::path& p) { return p.u16string(); }

using UserDialog = PluginTest;

TEST_F(UserDialog, OffersTheKeyBaseUsersChecksTheFieldsAndOpensTheContext) {
  // Answers with OK the single message box the script expects, which the first OK with no password
  // raises.
  script.answer_message_box(ui::id::ok, u"Not defined user password");
  script.on_dialog(kConnectTemplate, [](ui::DialogDriver& d) {
    EXPECT_EQ(ui::get_window_text(d.dialog()), u"User identification");
    const ui::Hwnd list = d.item(kTargetItem);
    // The target list holds two entries, with the first one, demo, selected.
    ASSERT_EQ(ui::send_message(list, ui::cb::get_count), 2);
    EXPECT_EQ(ui::send_message(list, ui::cb::get_cur_sel), 0);
    EXPECT_EQ(d.text(kTargetItem), u"demo");
    d.set_text(kUserItem, u"demo");
    d.click(ui::id::ok);
    // After the password box the dialog must still be open, so the missing field can be filled in.
    EXPECT_TRUE(d.open());
    d.set_text(kPasswordItem, u"demo");
    EXPECT_TRUE(d.choose(kTargetItem, u"KeldaServer"));
    d.click(ui::id::ok);
  });
  std::string error;
  // The second argument selects initialisation mode 3, the mode that shows the user dialog.
  CpapiContext* c = context_in_mode(4, 3, nullptr, nullptr, 0, "", &error);
  ASSERT_NE(c, nullptr) << error;
  free_context(c);
  // Any scripted step that did not go as expected is listed in problems.
  EXPECT_TRUE(script.problems().empty()) << script.problems().front();
  const auto boxes = script.asked(Kind::message_box);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Error");

  // Cancelling the dialog opens no context, and the error returned is the password text.
  script.on_dialog(kConnectTemplate, [](ui::DialogDriver& d) { d.click(ui::id::cancel); });
  EXPECT_EQ(context_in_mode(4, 3, nullptr, nullptr, 0, "", &error), nullptr);
  EXPECT_EQ(error, "Not defined user password");
}

class ConfigDialog : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    config = test::test_dir() / "SEKURA.CFG";
    // Points the library at the configuration file in the test directory, which the dialog then
    // shows and edits.
    set_library_setting(4, config.string());
    rings = test::test_dir() / "rings";
    fs::create_directories(rings);
    // The rings are copied into a directory of their own, so a saved path differs from the one the
    // dialog shows first.
    for (const char* ring : {"secring.txk", "pubring.txk"}) fs::copy_file(test::test_dir() / ring, rings / ring);
  }
  int32_t configure() { return PLUGIN(CPAPI_ConfigCryptoProvider)(0, nullptr); }
  // Shows the library's current rings, saves the ones of `rings`.
  void choose_rings(const fs::path& shown) {
    // The handler checks the paths shown before changing them, then saves with OK.
    script.on_dialog(kConfigTemplate, [this, shown](ui::DialogDriver& d) {
      EXPECT_EQ(d.text(kConfigFileItem), u(config));
      EXPECT_EQ(d.text(kSecretItem), u(shown / "secring.txk"));
      EXPECT_EQ(d.text(kPublicItem), u(shown / "pubring.txk"));
      d.set_text(kSecretItem, u(rings / "secring.txk"));
      d.set_text(kPublicItem, u(rings / "pubring.txk"));
      d.click(ui::id::ok);
    });
  }
  fs::path config, rings;
};

TEST_F(ConfigDialog, SaveReplacesTheRingLinesAndTheLibraryUsesThemAtOnce) {
  // 8-bit text with a Cyrillic comment (code page 1251) and a line to keep.
  test::write_file_bytes(config, "# \xCA\xEB\xFE\xF7\xE8\r\nSECRING = old.txk  # before\r\nRANDSEED=seed.bin\r\n");
  // The first rings the library shows are the test directory's own.
  choose_rings(test::test_dir());
  ASSERT_EQ(configure(), 1);
  // The existing SECRING line keeps its blanks and comment, with only the path replaced. PUBRING
  // had no line, so it is put in front. Every other line, including the 8-bit comment, stays byte
  // for byte.
  EXPECT_EQ(test::read_file_bytes(config),
            "PUBRING=" + (rings / "pubring.txk").string() + "\r\n# \xCA\xEB\xFE\xF7\xE8\r\nSECRING = " +
                (rings / "secring.txk").string() + "  # before\r\nRANDSEED=seed.bin\r\n");
  // Both paths reach the library's settings at once, without reopening anything.
  EXPECT_EQ(library_setting(SK_SETTING_SECRET_RING), (rings / "secring.txk").string());
  EXPECT_EQ(library_setting(SK_SETTING_PUBLIC_RING), (rings / "pubring.txk").string());

  // A file of sections gets both lines in front of its first section.
  test::write_file_bytes(config, "[keys]\r\nSECRING=kept.txk\r\n");
  // The rings shown now are the ones saved just before.
  choose_rings(rings);
  ASSERT_EQ(configure(), 1);
  // The section ends the scan before its SECRING line, so both keys count as missing. PUBRING ends
  // up ahead of SECRING because the secret ring is written first and each new line goes in front.
  EXPECT_EQ(test::read_file_bytes(config), "PUBRING=" + (rings / "pubring.txk").string() + "\r\nSECRING=" +
                                               (rings / "secring.txk").string() + "\r\n[keys]\r\nSECRING=kept.txk\r\n");
}

TEST_F(ConfigDialog, SaveRefusesMissingRingsAndUnreadableConfigurations) {
  const fs::path missing = rings / "none.txk";
  // Ring files whose names the configuration file could not give back.
  const fs::path commented = rings / "sec#ret.txk", bracketed = rings / "pub[1].txk", spaced = rings / "pub.txk ";
  for (const fs::path& p : {commented, bracketed, spaced}) fs::copy_file(rings / "pubring.txk", p);
  // Builds the refusal text from the path as the dialog shows it and from the configured file.
  const auto cannot_write = [&](const fs::path& p) { return u"Can't write \"" + u(p) + u"\" into file \"" + u(config) + u"\""; };
  struct Case {
    fs::path secret, pub;
    std::string file;
    std::u16string text;
  };
  // Every case must leave the file byte for byte as it was. This covers missing selections, ring
  // files that do not exist, the two format errors on reading, and values the file could not give
  // back.
  const Case cases[] = {
      {rings / "secring.txk", "", "", u"File with public keys not selected"},
      {rings / "secring.txk", missing, "", u"Selected file with public keys not exist"},
      {"", rings / "pubring.txk", "", u"File with secret keys not selected"},
      {missing, rings / "pubring.txk", "", u"Selected file with secret keys not exist"},
      {rings / "secring.txk", rings / "pubring.txk", "]\r\n", u"Wrong format of file \"" + u(config) + u"\""},
      {rings / "secring.txk", rings / "pubring.txk", " = x\r\n", u"Wrong format of file \"" + u(config) + u"\""},
      // Refused before either line is written, whichever ring it is.
      {commented, rings / "pubring.txk", "RANDSEED=seed.bin\r\n", cannot_write(commented)},
      {rings / "secring.txk", bracketed, "", cannot_write(bracketed)},
      {rings / "secring.txk", spaced, "", cannot_write(spaced)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.text.begin(), k.text.end()));
    test::write_file_bytes(config, k.file);
    // The box must show exactly the case's text. The dialog then stays open and is cancelled.
    script.answer_message_box(ui::id::ok, k.text);
    script.on_dialog(kConfigTemplate, [&](ui::DialogDriver& d) {
      d.set_text(kSecretItem, u(k.secret));
      d.set_text(kPublicItem, u(k.pub));
      d.click(ui::id::ok);
      EXPECT_TRUE(d.open());
      d.click(ui::id::cancel);
    });
    // A dialog closed with cancel reports 0.
    EXPECT_EQ(configure(), 0);
    EXPECT_TRUE(script.problems().empty()) << script.problems().front();
    EXPECT_EQ(test::read_file_bytes(config), k.file);
  }
}

// Each step of reading the configuration file for update fails with its own
// text, and the file is left as it was.
TEST(LibraryConfigWrite, EachFailedStepHasItsOwnText) {
  const fs::path dir = test::test_dir() / "config";
  fs::create_directories(dir / "folder");
  const std::string fifo = (dir / "pipe.cfg").string();
  // A directory cannot be opened for update, and a FIFO is not a regular file, so it has no size
  // to take.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string plain = (dir / "plain.cfg").string();
  test::write_file_bytes(plain, "RANDSEED=seed.bin\r\n");
  // This allocator always returns a null buffer, as if memory had run out.
  const ConfigBufferAllocator no_memory = [](std::size_t) { return std::unique_ptr<char[]>(); };
  struct Case {
    std::string file;
    ConfigBufferAllocator allocate;
    const char* text;  // with %s for the file name; null: written
  };
  const Case cases[] = {
      {(dir / "folder").string(), nullptr, "Can't open file \"%s\" for edit"},
      {fifo, nullptr, "Can't get information about size for file \"%s\""},
      {plain, no_memory, "Memory allocation error occur when edit file \"%s\""},
      {plain, nullptr, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    char error[512] = "";
    // EXTRA is not a ring key, so only the round-trip check applies and no library setting
    // changes.
    const int32_t result = write_library_config(k.file, "EXTRA", "keys.txk", error, sizeof error, k.allocate);
    if (k.text == nullptr) {
      EXPECT_EQ(result, 1) << error;
      EXPECT_EQ(test::read_file_bytes(k.file), "EXTRA=keys.txk\r\nRANDSEED=seed.bin\r\n");
      continue;
    }
    EXPECT_EQ(result, 0);
    char expected[512];
    std::snprintf(expected, sizeof expected, k.text, k.file.c_str());
    EXPECT_STREQ(error, expected);
    // Only the memory failure reaches this on the plain file, and it must leave the content
    // unchanged.
    if (k.file == plain) {
      EXPECT_EQ(test::read_file_bytes(k.file), "RANDSEED=seed.bin\r\n");
    }
  }
}

// A value is written only when the file gives it back as written; a refused
// one leaves the file as it was (a missing file is not made).
TEST(LibraryConfigWrite, RefusesValuesTheFileCannotGiveBack) {
  const fs::path dir = test::test_dir() / "values";
  fs::create_directories(dir);
  // Each value is tried against an existing file and against a missing one.
  const std::string kept = (dir / "kept.cfg").string(), missing = (dir / "missing.cfg").string();
  constexpr char kKept[] = "# keys\r\nRANDSEED=seed.bin\r\n";
  struct Case {
    const char* key;
    std::string value;
    bool written;
  };
  // The values cover a comment mark, blanks at either end, a line break, brackets, the ring list
  // separator, a NUL, an empty path and both sides of the path limit. A "/" plus SK_MAX_PATH - 2
  // characters is SK_MAX_PATH - 1 bytes, which leaves room for the NUL; one character more is
  // refused.
  const Case cases[] = {
      {"SECRING", "/keys/\xEA\xEB\xFE\xF7\xE8 x/sec.txk", true},  // code page 1251, an inner blank
      {"SECRING", "/keys/sec.txk#1", false},
      {"SECRING", " /keys/sec.txk", false},
      {"SECRING", "/keys/sec.txk\t", false},
      {"SECRING", "/keys/a\r\nPUBRING=/b.txk", false},
      {"SECRING", "/keys/[a].txk", false},
      {"SECRING", "/keys/a[.txk", false},
      {"SECRING", "/keys/a].txk", false},
      {"SECRING", "/keys/a.txk|/keys/b.txk", false},
      {"PUBRING", std::string("/keys/a\0b.txk", 13), false},
      {"PUBRING", "", false},
      {"PUBRING", "/" + std::string(SK_MAX_PATH - 2, 'k'), true},
      {"PUBRING", "/" + std::string(SK_MAX_PATH - 1, 'k'), false},
      {"RANDSEED", "", true},  // only a ring path must name a file
      {"RANDSEED", "a|b", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.key + ("=" + k.value));
    for (const std::string& file : {kept, missing}) {
      // Both files are reset before every try, so each attempt starts from the same state.
      test::write_file_bytes(kept, kKept);
      fs::remove(missing);
      char error[1024] = "";
      EXPECT_EQ(write_library_config(file, k.key, k.value, error, sizeof error), k.written ? 1 : 0);
      if (!k.written) {
        // The message prints the value only up to a NUL, which is why c_str is used here.
        EXPECT_EQ(std::string(error), "Can't write \"" + std::string(k.value.c_str()) + "\" into file \"" + file + "\"");
        EXPECT_EQ(test::read_file_bytes(kept), kKept);
        EXPECT_FALSE(fs::exists(missing));
        continue;
      }
      const std::string text = test::read_file_bytes(file);
      // A written value must come back unchanged through the same scanner.
      const ConfigScan scan = scan_library_config(text, k.key);
      ASSERT_TRUE(scan.found && !scan.wrong_format);
      EXPECT_EQ(text.substr(scan.value_begin, scan.value_end - scan.value_begin), k.value);
    }
  }
}

TEST(LibraryConfigScan, FindsTheKeyOutsideCommentsAndSections) {
  struct Case {
    const char* text;
    bool wrong, found;
    const char* value;
  };
  // In order: blanks at the ends trimmed and inner ones kept; a commented line and a different
  // key; a comment hiding the first match and a key in other case; a section ending the scan; a
  // "]" without "["; an empty key; a key one byte longer and so not the same.
  const Case cases[] = {
      {"secring = a b \r\n", false, true, "a b"},
      {"#SECRING=x\nPUBRING=y\n", false, false, ""},
      {"X=1 # SECRING=2\r\nSecRing=3", false, true, "3"},
      {"[s]\nSECRING=x\n", false, false, ""},
      {"SECRING=x]\n", true, false, ""},
      {"=x\n", true, false, ""},
      {"SECRING\xFF=x\n", false, false, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    const std::string_view text(k.text);
    const ConfigScan scan = scan_library_config(text, "SECRING");
    EXPECT_EQ(scan.wrong_format, k.wrong);
    EXPECT_EQ(scan.found, k.found);
    if (scan.found) {
      EXPECT_EQ(text.substr(scan.value_begin, scan.value_end - scan.value_begin), k.value);
    }
  }
}

}  // namespace
}  // namespace kelda::sekura32_pr::testing
