// The key library provider's dialogs and the check of one text put into
// one of their fields: the user dialog (name, password, target server) and
// the key-ring configuration (the secret and public ring files, each text
// the last part of a path to a file that exists). The text is refused at
// its field with a box naming it (a refused ring leaves the configuration
// file as it was), or the user dialog hands over what the field held (and
// the 8-bit text the provider gives the library for it is that text), or
// the configuration file gives back the path as the field held it, its
// other lines kept. Shared by the tests that paste the texts and the one
// that types them through a keyboard.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

// Beside the signing provider's own "dialogs.h": named by its place.
#include "../../crypto/sekura32_pr/src/dialogs.h"
#include "../../crypto/sekura32_pr/src/library_config.h"
#include "kit/codepage.h"
#include "kit/paths.h"
#include "testsupport/test_dir.h"
#include "typed_text_cases.h"
#include "typed_text_entry.h"
#include "ui/scripted_services.h"
#include "ui/testing.h"

namespace kelda::test {

struct UserField {
  const char* name;
  int id;
  const char16_t* label;
};

inline void PrintTo(const UserField& field, std::ostream* out) { *out << field.name; }

inline std::vector<UserField> sekura_user_fields() {
  return {UserField{"name", 10101, u"Enter name"}, UserField{"password", 10102, u"Enter password"},
          UserField{"target", 10104, u"Target server name"}};
}

// What the provider asks the user dialog for.
inline constexpr std::size_t kSekuraUserLimit = 511;

// Runs the user dialog once with `t` in field `f`, the others "demo".
inline void check_user_case(ui::ScriptedServices& script, const UserField& f, const TypedText& t,
                            const FieldEntry& entry = {}) {
  using Kind = ui::ScriptedServices::Asked::Kind;
  constexpr std::size_t kLimit = kSekuraUserLimit;
  SCOPED_TRACE(std::string(t.what) + ": " + shown(t.text));
  const std::size_t boxes = script.asked(Kind::message_box).size();
  std::u16string held;
  bool refused = false;
  script.on_dialog(u"CONNECT_DIALOG_0X09_0X01", [&](ui::DialogDriver& d) {
    for (const int id : {10101, 10102, 10104}) paste_text(d.item(id), u"demo");
    entry.put(d, f.id, u"", t.text);
    held = d.text(f.id);
    EXPECT_LE(held.size(), kLimit) << "the field holds more than is taken";
    entry.press(d, ui::id::ok);
    if (!d.open()) return;
    refused = true;
    d.click(ui::id::cancel);
  });
  std::u16string user, password, target;
  const int32_t chosen = sekura32_pr::choose_user_dialog(0, user, password, target, kLimit);
  if (refused) {
    EXPECT_EQ(chosen, 0);
    const auto asked = script.asked(Kind::message_box);
    ASSERT_GT(asked.size(), boxes) << "the dialog stayed open without a word";
    if (held.empty()) return;  // "Not defined ..." names what is missing
    EXPECT_NE(asked.back().text.find(u"\"" + std::u16string(f.label) + u"\""), std::u16string::npos)
        << "refused without naming the field: " << shown(asked.back().text);
    return;
  }
  ASSERT_EQ(chosen, 1);
  const std::u16string& back = f.id == 10101 ? user : f.id == 10102 ? password : target;
  EXPECT_EQ(shown(back), shown(held)) << "the dialog handed over another text";
  // The provider gives the library the 8-bit text of what was handed over.
  EXPECT_EQ(shown(kit::decode(kit::CodePage::cp1251, kit::encode(kit::CodePage::cp1251, back))), shown(held))
      << "the library is given another text";
}

struct RingField {
  const char* name;
  int id;
  const char* key;
  const char16_t* label;
  const char16_t* ring;  // as the ring's own messages name it
};

inline void PrintTo(const RingField& field, std::ostream* out) { *out << field.name; }

inline std::vector<RingField> sekura_ring_fields() {
  return {RingField{"secret", 1001, "SECRING", u"Secret keys file", u"secret keys"},
          RingField{"public", 1003, "PUBRING", u"Public keys file", u"public keys"}};
}

// Runs the configuration dialog once with a path ending in `t` in field
// `f`, the other ring an existing file.
inline void check_ring_case(ui::ScriptedServices& script, const RingField& f, const TypedText& t,
                            const FieldEntry& entry = {}) {
  namespace fs = std::filesystem;
  using Kind = ui::ScriptedServices::Asked::Kind;
  const fs::path folder = test_dir() / "rings";
  fs::create_directories(folder);
  write_file_bytes(folder / "other.txk", "x");
  const std::u16string other = (folder / "other.txk").u16string();
  const fs::path config = test_dir() / "SEKURA.CFG";
  const std::u16string typed = folder.u16string() + u"/" + t.text;
  SCOPED_TRACE(std::string(t.what) + ": " + shown(typed));
  try {
    write_file_bytes(fs::path(typed), "x");
  } catch (const std::exception&) {  // a name no file may have
  }
  write_file_bytes(config, "# kept\r\nRANDSEED=seed.bin\r\n");
  const std::string before = read_file_bytes(config);
  const std::size_t boxes = script.asked(Kind::message_box).size();
  std::u16string held;
  bool refused = false;
  script.on_dialog(u"CONFIG_DIALOG_0X09_0X01", [&](ui::DialogDriver& d) {
    paste_text(d.item(1001), other);
    paste_text(d.item(1003), other);
    entry.put(d, f.id, folder.u16string() + u"/", t.text);
    held = d.text(f.id);
    entry.press(d, ui::id::ok);
    if (!d.open()) return;
    refused = true;
    d.click(ui::id::cancel);
  });
  const int32_t saved = sekura32_pr::run_config_dialog(0);
  if (refused) {
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(read_file_bytes(config), before) << "a refusal changed the file";
    const auto asked = script.asked(Kind::message_box);
    ASSERT_GT(asked.size(), boxes) << "the dialog stayed open without a word";
    const std::u16string& box = asked.back().text;
    // Named by its label, by the ring (a path that is not there: the
    // field took only a line's first part, a name the file system refuses),
    // or by the whole path quoted.
    const bool named = box.find(u"\"" + std::u16string(f.label) + u"\"") != std::u16string::npos ||
                       box.find(f.ring) != std::u16string::npos ||
                       box.find(u"\"" + held + u"\"") != std::u16string::npos;
    EXPECT_TRUE(named) << "refused without naming the field: " << shown(box);
    return;
  }
  ASSERT_EQ(saved, 1) << "the dialog closed, but the rings were not stored";
  const std::string text = read_file_bytes(config);
  const sekura32_pr::ConfigScan scan = sekura32_pr::scan_library_config(text, f.key);
  ASSERT_TRUE(scan.found && !scan.wrong_format) << text;
  const std::string value = text.substr(scan.value_begin, scan.value_end - scan.value_begin);
  // Paths are stored as the file system's bytes (UTF-8).
  EXPECT_EQ(shown(kit::wide_path(value)), shown(held)) << "the file gives back another path";
  EXPECT_NE(text.find("# kept\r\nRANDSEED=seed.bin\r\n"), std::string::npos) << text;
}

}  // namespace kelda::test
