// The signing provider's configuration dialog and the check of one path
// typed into one of its path fields (the key carrier, CA and CRL folders,
// the certificate and key files): the text of the table is the last part
// of a path to a folder or file that exists (the dialog checks that it
// does). The path is refused at its field with a message naming it, or the
// provider's reader and the kit's reader give back the path as the field
// held it, and no other key of the file changes. Shared by the tests that
// paste the texts and the one that types them through a keyboard.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "dialogs.h"
#include "kit/codepage.h"
#include "kit/ini.h"
#include "kit/paths.h"
#include "provider.h"
#include "testsupport/test_dir.h"
#include "typed_text_cases.h"
#include "typed_text_entry.h"
#include "ui/controls.h"
#include "ui/loop.h"
#include "ui/scripted_services.h"
#include "ui/testing.h"
#include "ui/window.h"

namespace kelda::test {

struct PathField {
  const char* name;
  int id;
  const char16_t* label;
  const char* section;
  const char* key;
  bool advanced;  // in the advanced dialog
  bool file;      // a file, not a folder
};

inline void PrintTo(const PathField& field, std::ostream* out) { *out << field.name; }

namespace provider_id {
inline constexpr int root = 1001, cas = 1003, crls = 1005, cert = 1007, key = 1009, advanced = 1017;
}

inline std::vector<PathField> provider_path_fields() {
  namespace id = provider_id;
  return {PathField{"root", id::root, u"Root key carrier directory", sigprov::kSignSection, "pse_path", false, false},
          PathField{"cas", id::cas, u"CA certificates directory", sigprov::kCommonSection, "CAs_path", false, false},
          PathField{"cert", id::cert, u"Digital sign key certificate file", sigprov::kSignSection,
                    "sign_cert_file_name", false, true},
          PathField{"crls", id::crls, u"CRL files directory", sigprov::kCommonSection, "CRLs_path", true, false},
          PathField{"key", id::key, u"Digital sign private key file", sigprov::kSignSection, "sign_key_file_name", true,
                    true}};
}

// Runs the dialog once with `t` in field `f`, the other paths valid.
inline void check_path_case(ui::ScriptedServices& script, const PathField& f, const TypedText& t,
                            const FieldEntry& entry = {}) {
  namespace fs = std::filesystem;
  namespace id = provider_id;
  using Kind = ui::ScriptedServices::Asked::Kind;
  const fs::path base = test_dir() / "paths";
  const std::string ini = (test_dir() / "sigprov.ini").string();
  std::error_code ec;
  // The other paths lie outside the root, so that they do not follow it.
  fs::create_directories(test_dir() / "cas", ec);
  fs::create_directories(base, ec);
  write_file_bytes(test_dir() / "cert.pem", "x");
  const std::u16string root = base.u16string(), cas = (test_dir() / "cas").u16string(),
                       cert = (test_dir() / "cert.pem").u16string();
  const std::u16string typed = root + u"/" + t.text;
  SCOPED_TRACE(std::string(t.what) + ": " + shown(typed));
  if (f.file) {
    try {
      write_file_bytes(fs::path(typed), "x");
    } catch (const std::exception&) {  // a name no file may have
    }
  } else {
    fs::create_directories(fs::path(typed), ec);
  }
  write_file_bytes(ini,
                   "[signal_com_message_pro_sign_settings]\npse_path=/before\nsign_cert_file_name=/before.pem\n"
                   "sign_key_file_name=\nother=kept\n\n[signal_com_message_pro_common_settings]\n"
                   "CAs_path=/before\nCRLs_path=\n\n[after]\nkey=kept\n");
  const std::string before = read_file_bytes(ini);
  const std::size_t boxes = script.asked(Kind::message_box).size();
  std::u16string held;
  bool refused = false;
  const auto fill_and_press = [&](const ui::DialogDriver& d) {
    entry.put(d, f.id, root + u"/", t.text);
    held = d.text(f.id);
    entry.press(d, ui::id::ok);
    if (!d.open()) return;
    refused = true;
    d.click(ui::id::cancel);
  };
  script.on_dialog(u"CONFIG_SETTINGS_DIALOG_0X09_0X01", [&](ui::DialogDriver& d) {
    paste_text(d.item(id::root), root);
    paste_text(d.item(id::cas), cas);
    paste_text(d.item(id::cert), cert);
    if (f.advanced) {
      d.click(id::advanced);
      if (refused) {
        d.click(ui::id::cancel);
        return;
      }
      d.click(ui::id::ok);
      if (!d.open()) return;
      refused = true;
      d.click(ui::id::cancel);
    } else {
      fill_and_press(d);
    }
  });
  if (f.advanced) script.on_dialog(u"CONFIG_ADVANCED_SETTINGS_DIALOG_0X09_0X01", fill_and_press);
  const int32_t saved = sigprov::run_config_dialog(0, ini);
  const auto asked = script.asked(Kind::message_box);
  if (refused) {
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(read_file_bytes(ini), before) << "a refusal changed the file";
    bool named = false;
    for (std::size_t i = boxes; i < asked.size(); ++i) {
      named = named || asked[i].text.find(u"\"" + std::u16string(f.label) + u"\"") != std::u16string::npos;
      // A path that is not there (the field took only a line's first part,
      // a name too long for the file system, a backslash, which the
      // provider reads as a separator) is refused by the existence check,
      // whose message quotes what the field held.
      const std::u16string& box = asked[i].text;
      const auto quotes = [&box](const std::u16string& text) {
        return box.find(u"\"" + text + u"\"") != std::u16string::npos;
      };
      named = named || (box.ends_with(u"\" not exist") &&
                        (quotes(held) || (f.file && quotes(held.substr(held.rfind(u'/') + 1)))));
    }
    EXPECT_TRUE(named) << "refused without naming the field: "
                       << (asked.size() > boxes ? shown(asked.back().text) : std::string("(no box)"));
    return;
  }
  ASSERT_EQ(saved, 1) << "the dialog closed, but the paths were not stored";
  // Paths are stored as the file system's bytes (UTF-8); the kit reads the
  // file's lines as 1251 text, one unit per byte.
  EXPECT_EQ(shown(kit::wide_path(sigprov::ini_string(ini, f.section, f.key))), shown(held)) << "provider";
  char16_t value[600];
  kit::ini_read_string(sigprov::wide(f.section).c_str(), sigprov::wide(f.key).c_str(), u"<missing>", value, 600,
                       kit::wide_path(ini).c_str());
  EXPECT_EQ(shown(kit::wide_path(kit::encode(kit::CodePage::cp1251, value))), shown(held)) << "kit";
  EXPECT_EQ(sigprov::ini_string(ini, "signal_com_message_pro_sign_settings", "other"), "kept");
  EXPECT_EQ(sigprov::ini_string(ini, "after", "key"), "kept");
}

}  // namespace kelda::test
