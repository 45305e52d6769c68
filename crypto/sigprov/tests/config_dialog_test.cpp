// The configuration dialogs, driven by scripts: what Apply checks and
// writes, the advanced dialog, and paths following the root directory.
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include "provider_fixture.h"
#include "ui/window.h"

namespace kelda::sigprov::testing {
namespace {

namespace fs = std::filesystem;
using Kind = ui::ScriptedServices::Asked::Kind;

constexpr char16_t kSettings[] = u"CONFIG_SETTINGS_DIALOG_0X09_0X01";
constexpr char16_t kAdvancedSettings[] = u"CONFIG_ADVANCED_SETTINGS_DIALOG_0X09_0X01";
constexpr int kRoot = 1001, kCas = 1003, kCrls = 1005, kCert = 1007, kKey = 1009, kAdvanced = 1017;

std::u16string u(const fs::path& p) { return std::u16string(p.u16string()); }

class ConfigDialog : public SigprovTest {
 protected:
  int32_t configure() { return SIGPROV(CPAPI_ConfigCryptoProvider)(0, ini.c_str()); }
};

TEST_F(ConfigDialog, ApplyWritesThePathsOfBothDialogs) {
  write_lines(ini, {"[signal_com_message_pro_sign_settings]", "sign_key_file_name=" + pki().key("user").string()});
  script.on_dialog(kSettings, [&](ui::DialogDriver& d) {
    EXPECT_EQ(ui::get_window_text(d.dialog()), u"Settings for \"PKCS#7 toolkit\"");
    d.set_text(kRoot, u(carrier));
    d.set_text(kCas, u(pki().ca_dir));
    d.set_text(kCert, u(carrier / "cert_main.pem"));
    d.click(kAdvanced);
    d.click(ui::id::ok);
  });
  script.on_dialog(kAdvancedSettings, [&](ui::DialogDriver& d) {
    EXPECT_EQ(d.text(kKey), u(pki().key("user")));
    d.set_text(kCrls, u(pki().crl_dir));
    d.click(ui::id::ok);
  });
  ASSERT_EQ(configure(), 1);
  const std::string file = read_bytes(ini);
  for (const std::string& line :
       {"pse_path=" + carrier.string(), "CAs_path=" + pki().ca_dir.string(), "CRLs_path=" + pki().crl_dir.string(),
        "sign_cert_file_name=" + (carrier / "cert_main.pem").string(),
        "sign_key_file_name=" + pki().key("user").string()}) {
    EXPECT_NE(file.find(line + "\r\n"), std::string::npos) << line << "\n" << file;
  }
}

TEST_F(ConfigDialog, ApplyRefusesMissingPathsWithTheirTexts) {
  const fs::path missing = test::test_dir() / "nowhere";
  struct Case {
    fs::path root, cas, cert;
    std::u16string text;
  };
  const Case cases[] = {
      {"", pki().ca_dir, pki().cert("user"), u"Is not set root directory for key carrier"},
      {missing, pki().ca_dir, pki().cert("user"),
       u"Is not set root directory for key carrier\nSuch directory \"" + u(missing) + u"\" not exist"},
      {carrier, "", pki().cert("user"), u"Trusted certification authority certificates directory undefined"},
      {carrier, pki().ca_dir, carrier / "none.pem",
       u"Not set file with cipher key certificate\nSuch file \"none.pem\" not exist"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.text.begin(), k.text.end()));
    write_lines(ini, {"[signal_com_message_pro_sign_settings]"});
    script.answer_message_box(ui::id::ok, k.text);
    script.on_dialog(kSettings, [&](ui::DialogDriver& d) {
      d.set_text(kRoot, u(k.root));
      d.set_text(kCas, u(k.cas));
      d.set_text(kCert, u(k.cert));
      d.click(ui::id::ok);
      EXPECT_TRUE(d.open());
      d.click(ui::id::cancel);
    });
    EXPECT_EQ(configure(), 0);
    EXPECT_TRUE(script.problems().empty()) << script.problems().front();
    const auto boxes = script.asked(Kind::message_box);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, k.text);
    EXPECT_EQ(boxes.back().caption, u"Error");
    EXPECT_EQ(read_bytes(ini).find("pse_path="), std::string::npos);
  }
}

// A path the settings file would give back otherwise (an outer blank is
// dropped by the reader) is refused at its field with a message naming it,
// even where such a folder exists.
TEST_F(ConfigDialog, APathTheFileCannotKeepIsRefusedNamingItsField) {
  struct Case {
    const char* what;
    int field;
    std::u16string suffix;  // added to an existing folder's path, which is created
    std::u16string label;
  };
  const Case cases[] = {
      {"root, trailing blank", kRoot, u" ", u"Root key carrier directory"},
      {"CAs, trailing blank", kCas, u"/cas ", u"CA certificates directory"},
      {"certificate, trailing blank", kCert, u"/cert_main.pem ", u"Digital sign key certificate file"},
      {"key, trailing blank", kKey, u"/k ", u"Digital sign private key file"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::u16string typed = u(carrier) + k.suffix;
    std::error_code ec;
    if (k.field == kCert || k.field == kKey) {
      test::write_file_bytes(fs::path(typed), "x");
    } else {
      fs::create_directories(fs::path(typed), ec);
    }
    write_lines(ini, {"[signal_com_message_pro_sign_settings]"});
    const std::string before = read_bytes(ini);
    const std::size_t boxes = script.asked(Kind::message_box).size();
    const bool advanced = k.field == kCrls || k.field == kKey;
    script.on_dialog(kSettings, [&](ui::DialogDriver& d) {
      d.set_text(kRoot, advanced || k.field != kRoot ? u(carrier) : typed);
      d.set_text(kCas, k.field == kCas ? typed : u(pki().ca_dir));
      d.set_text(kCert, k.field == kCert ? typed : u(carrier / "cert_main.pem"));
      if (advanced) {
        d.click(kAdvanced);  // refused there, the advanced dialog is cancelled
        d.click(ui::id::cancel);
        return;
      }
      d.click(ui::id::ok);
      if (!d.open()) return;
      d.click(ui::id::cancel);
    });
    if (advanced) {
      script.on_dialog(kAdvancedSettings, [&](ui::DialogDriver& d) {
        d.set_text(k.field, typed);
        d.click(ui::id::ok);
        if (!d.open()) return;
        d.click(ui::id::cancel);
      });
    }
    EXPECT_EQ(configure(), 0);
    const auto asked = script.asked(Kind::message_box);
    ASSERT_GT(asked.size(), boxes);
    EXPECT_NE(asked[boxes].text.find(u"\"" + k.label + u"\""), std::u16string::npos);
    EXPECT_EQ(read_bytes(ini), before);
  }
}

// Paths are the file system's bytes: folders and files whose names hold
// characters outside code page 1251 are shown, taken and stored as they are.
TEST_F(ConfigDialog, PathsOutsideTheCodePageAreStoredAsTheirBytes) {
  const fs::path root = carrier / "J\u00FCrgen \u53D6\u5F15";
  const fs::path cas = carrier / "Zo\u00EB";
  const fs::path crls = carrier / "Счёт";
  for (const fs::path& folder : {root, cas, crls}) fs::create_directories(folder);
  test::write_file_bytes(root / "cert_main.pem", "x");
  write_lines(ini, {"[signal_com_message_pro_sign_settings]", "sign_key_file_name=" + pki().key("user").string()});
  script.on_dialog(kSettings, [&](ui::DialogDriver& d) {
    d.set_text(kRoot, u(root));
    d.set_text(kCas, u(cas));
    d.set_text(kCert, u(root / "cert_main.pem"));
    d.click(kAdvanced);
    d.click(ui::id::ok);
  });
  script.on_dialog(kAdvancedSettings, [&](ui::DialogDriver& d) {
    d.set_text(kCrls, u(crls));
    d.click(ui::id::ok);
  });
  ASSERT_EQ(configure(), 1);
  const std::string file = read_bytes(ini);
  for (const std::string& line : {"pse_path=" + root.string(), "CAs_path=" + cas.string(), "CRLs_path=" + crls.string(),
                                  "sign_cert_file_name=" + (root / "cert_main.pem").string()}) {
    EXPECT_NE(file.find(line + "\r\n"), std::string::npos) << line << "\n" << file;
  }
  // Opened again, the dialog shows them as they were chosen.
  script.on_dialog(kSettings, [&](ui::DialogDriver& d) {
    EXPECT_EQ(d.text(kRoot), u(root));
    EXPECT_EQ(d.text(kCas), u(cas));
    d.click(ui::id::cancel);
  });
  EXPECT_EQ(configure(), 0);
  EXPECT_TRUE(script.all_used());
}

// A path longer than the 260 characters of the platform the settings came
// from is a path the file system takes: read back whole, it is the folder
// the dialog accepted, not a cut one beside it.
TEST_F(ConfigDialog, APathLongerThanTheOldLimitIsReadBackWhole) {
  const fs::path root = carrier / std::string(200, 'r') / std::string(120, 's');
  fs::create_directories(root);
  test::write_file_bytes(root / "cert_main.pem", "x");
  ASSERT_GT(root.string().size(), 300u);
  write_lines(ini, {"[signal_com_message_pro_sign_settings]", "sign_key_file_name=" + pki().key("user").string()});
  script.on_dialog(kSettings, [&](ui::DialogDriver& d) {
    d.set_text(kRoot, u(root));
    d.set_text(kCas, u(pki().ca_dir));
    d.set_text(kCert, u(root / "cert_main.pem"));
    d.click(ui::id::ok);
  });
  ASSERT_EQ(configure(), 1);
  script.on_dialog(kSettings, [&](ui::DialogDriver& d) {
    EXPECT_EQ(d.text(kRoot), u(root));
    EXPECT_EQ(d.text(kCert), u(root / "cert_main.pem"));
    d.click(ui::id::cancel);
  });
  EXPECT_EQ(configure(), 0);
  EXPECT_TRUE(script.all_used());
}

TEST_F(ConfigDialog, PathsUnderTheRootFollowItWhenItChanges) {
  const fs::path old_root = test::test_dir() / "old";
  write_lines(ini, {"[signal_com_message_pro_sign_settings]", "pse_path=" + old_root.string(),
                    "sign_cert_file_name=" + (old_root / "cert_main.pem").string(),
                    "[signal_com_message_pro_common_settings]", "CAs_path=" + (old_root / "cas").string()});
  script.on_dialog(kSettings, [&](ui::DialogDriver& d) {
    d.set_text(kRoot, u(carrier));
    d.click(kCas);  // leaving the field takes the new root
    EXPECT_EQ(d.text(kCert), u(carrier / "cert_main.pem"));
    EXPECT_EQ(d.text(kCas), u(carrier / "cas"));
    d.click(ui::id::cancel);
  });
  EXPECT_EQ(configure(), 0);
}

// A settings file that cannot be written: the message names the system error
// the write met (access denied, system error 5) and ends with the read-only
// hint; the result is 0. Root writes any file, so it gives up its file rights
// for the dialog.
TEST_F(ConfigDialog, AReadOnlySettingsFileIsReportedWithTheSystemErrorOfTheWrite) {
  write_lines(ini, {"[signal_com_message_pro_sign_settings]"});
  const std::string before = read_bytes(ini);
  ASSERT_EQ(::chmod(ini.c_str(), 0444), 0);
  const std::u16string expected = u"Can not write data to \"" + u(fs::path(ini)) +
                                  u"\":\n'Access is denied.'\nProbably file has attribute 'read only' or is in use "
                                  u"by other program";
  script.answer_message_box(ui::id::ok, expected);
  // Paths that the other user can see.
  const fs::path root = test::test_dir() / "root", cas = test::test_dir() / "cas";
  fs::create_directories(root);
  fs::create_directories(cas);
  write_lines(root / "cert.pem", {"-"});
  script.on_dialog(kSettings, [&](ui::DialogDriver& d) {
    d.set_text(kRoot, u(root));
    d.set_text(kCas, u(cas));
    d.set_text(kCert, u(root / "cert.pem"));
    d.click(ui::id::ok);
  });
  int32_t result = -1;
  {
    const bool root = ::geteuid() == 0;
    if (root) {
      fs::permissions(fs::path(ini).parent_path(), fs::perms::all);
      ::setfsuid(65534);
    }
    result = configure();
    if (root) ::setfsuid(0);
  }
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(script.problems().empty()) << script.problems().front();
  const auto boxes = script.asked(Kind::message_box);
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text, expected) << std::string(boxes.back().text.begin(), boxes.back().text.end());
  EXPECT_EQ(boxes.back().caption, u"Error");
  ASSERT_EQ(::chmod(ini.c_str(), 0600), 0);
  EXPECT_EQ(read_bytes(ini), before);
}

}  // namespace
}  // namespace kelda::sigprov::testing
