// A user whose name and password are Russian: the key rings keep them in
// code page 866, the person types them (UTF-16) or hands them over in code
// page 1251 (a settings file, a params record). The key base's list shows the
// name in its own letters, and each way in opens the key; a password that
// differs in one letter's case does not.
#include <fstream>

#include "kit/codepage.h"
#include "kit/ini.h"
#include "plugin_fixture.h"
#include "ui/controls.h"
#include "ui/window.h"

namespace kelda::sekura32_pr::testing {
namespace {

constexpr char16_t kConnectDialog[] = u"CONNECT_DIALOG_0X09_0X01";
constexpr int kUser = 10101, kPassword = 10102, kTarget = 10104;
constexpr char16_t kName[] = u"Пётр Ёлкин";
constexpr char16_t kSecret[] = u"ёжик-Пароль№1";
constexpr char16_t kWrongCase[] = u"ёжик-пароль№1";

std::string cp1251(const std::u16string& text) { return kit::encode(kit::CodePage::cp1251, text); }
std::string cp866(const std::u16string& text) {
  const std::string bytes = cp1251(text);
  std::string out(bytes.size() + 1, '\0');
  kit::mbs_cp1251_to_cp866_z(bytes.c_str(), out.data());
  out.resize(bytes.size());
  return out;
}

// The bytes written to a memory stream (the stream closed).
std::vector<uint8_t> taken(SkStream* stream) {
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  skLookMemStream(stream, &bytes, nullptr, &length, nullptr);
  std::vector<uint8_t> out(bytes, bytes + length);
  stream->close(stream);
  return out;
}

class RussianUser : public PluginTest {
 protected:
  // A new key in the default rings under the name, its secret part
  // protected with the password (both in code page 866, as the rings keep
  // them).
  void SetUp() override {
    PluginTest::SetUp();
    const std::string name = cp866(kName), password = cp866(kSecret);
    uint32_t bits = 512;
    uint8_t id[8];
    SkStream* secret = skTempMemStream();
    SkStream* pub = skTempMemStream();
    ASSERT_EQ(skGenKey(id, nullptr, &bits, secret, pub, name.c_str(), nullptr), SK_OK);
    const std::vector<uint8_t> plain = taken(secret), public_part = taken(pub);
    // The unprotected key read back through a ring of its own, then packed
    // with the password.
    const std::string scratch = (test::test_dir() / "scratch.txk").string();
    ASSERT_EQ(skPutUser(scratch.c_str(), name.c_str(), id, -1, 0, 1, bits, plain.data(), uint32_t(plain.size())), SK_OK);
    UserRecord user;
    skIniUser(&user);
    const char* texts[] = {name.c_str()};
    ASSERT_EQ(skGetUser(scratch.c_str(), texts, 1, nullptr, &user, 0, "", 0), SK_OK);
    SkStream* packed = skTempMemStream();
    const uint32_t result = skPackUser(&user, password.c_str(), packed, nullptr, nullptr);
    skBurnUser(&user);
    const std::vector<uint8_t> protected_part = taken(packed);
    ASSERT_EQ(result, SK_OK);
    ASSERT_EQ(skPutUser(nullptr, name.c_str(), id, -1, 0, 1, bits, protected_part.data(),
                        uint32_t(protected_part.size())),
              SK_OK);
    ASSERT_EQ(skPutUser(nullptr, name.c_str(), id, -1, 0, 0, bits, public_part.data(), uint32_t(public_part.size())),
              SK_OK);
  }

  // A context of the user in the mode; the text of its failure otherwise.
  std::string open(int32_t mode, const void* params, const std::string& ini = "") {
    std::string error;
    CpapiContext* c = context_in_mode(4, mode, params, nullptr, 0, ini, &error);
    if (c == nullptr) return error.empty() ? "failed without a text" : error;
    free_context(c);
    return "";
  }
};

TEST_F(RussianUser, EveryWayInOpensTheKeyWithTheSamePassword) {
  for (const char16_t* password : {kSecret, kWrongCase}) {
    SCOPED_TRACE(password == kSecret ? "right password" : "one letter's case differs");
    const std::string expected = password == kSecret ? "" : "Wrong password";
    // Typed in the dialog, the name taken from the key base's list.
    script.on_dialog(kConnectDialog, [&](ui::DialogDriver& d) {
      EXPECT_TRUE(d.choose(kTarget, kName)) << "the list shows the name in its own letters";
      d.set_text(kUser, kName);
      d.set_text(kPassword, password);
      EXPECT_TRUE(d.choose(kTarget, u"KeldaServer"));
      d.click(ui::id::ok);
    });
    EXPECT_EQ(open(3, nullptr), expected);
    EXPECT_TRUE(script.problems().empty()) << script.problems().front();

    // Given in a settings file and in a params record (code page 1251).
    const std::u16string ini = (test::test_dir() / "connect.ini").u16string();
    ASSERT_EQ(kit::ini_write_string(u"connect", u"user-name", kName, ini.c_str()), 1);
    ASSERT_EQ(kit::ini_write_string(u"connect", u"user-password", password, ini.c_str()), 1);
    ASSERT_EQ(kit::ini_write_string(u"connect", u"auth-name", u"KeldaServer", ini.c_str()), 1);
    EXPECT_EQ(open(2, nullptr, cp1251(ini)), expected);
    const Sekura32ConnectParams params =
        connect_params(cp1251(kName).c_str(), cp1251(password).c_str(), "KeldaServer");
    EXPECT_EQ(open(4, &params), expected);
  }
}

}  // namespace
}  // namespace kelda::sekura32_pr::testing
