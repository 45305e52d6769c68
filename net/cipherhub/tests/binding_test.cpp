// Binding provider modules: the test plug-ins, and one broken module per
// binding rule, loaded by name from beside the test program.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "binding.h"
#include "testplugins/probe.h"

namespace kelda::cipherhub {
namespace {

// Tests bind_provider_module against test plug-ins and against modules that each break one binding
// rule. The tests check the record it fills, the entry points it binds for each usage mode, the
// error text it gives and the state it leaves on failure. kLocale's address is the locale given to
// each binding, and a successful bind must pass it on at once through CPAPI_SetProviderParam.
const char kLocale[] = "locale";

bool bind_module(ProviderEntry& entry, std::string_view module, std::string& error,
                 std::string_view section = "Section", std::string_view ini = "provider.ini") {
  // The default section and settings file names let the record's copies of them be checked.
  return bind_provider_module(entry, {module, section, ini, this_module_anchor(), kLocale}, error);
}

TEST(CipherhubBinding, RefusesModulesThatBreakARule) {
  // A file that exists but is no module, so the loader refuses the file rather than failing to
  // find it.
  std::ofstream("garbage.so") << "not a module";
  struct Case {
    const char* module;
    const char* error;
  };
  // Rules about the version and the usage mode name the bad value. The other broken modules, and
  // an empty module name, are refused with an empty text.
  const Case cases[] = {
      {"BadVersion.DLL",
       "Module \"BadVersion.DLL\": protocol version 2 not supported, current protocol version 1"},
      {"BadUsage.DLL", "Module \"BadUsage.DLL\": wrong crypto providers usage mode 4"},
      {"NoVersion.DLL", ""},
      {"NoId.DLL", ""},
      {"NoName.DLL", ""},
      {"NoUsage.DLL", ""},
      {"NoParamSetter.DLL", ""},
      // A module not loaded: the loader's words follow (the file it missed,
      // or why it refused the file).
      {"Missing.DLL", "Can't load crypto provider module \"Missing.DLL\". Error 126: "},
      {"./garbage.so", "Can't load crypto provider module \"./garbage.so\". Error 126: "},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    ProviderEntry entry;
    // Seeded so the check shows the text is overwritten, even by an empty one.
    std::string error = "stale";
    EXPECT_FALSE(bind_module(entry, c.module, error));
    // Loader failures are checked by prefix only, since the loader's own words that follow vary.
    if (std::string_view(c.error).ends_with(": ")) {
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
      EXPECT_GT(error.size(), std::strlen(c.error)) << "the loader's message follows";
    } else {
      EXPECT_EQ(error, c.error);
    }
    // A refused module leaves no valid record, no loaded module and no bound entry point.
    EXPECT_FALSE(record_valid(&entry.record));
    EXPECT_FALSE(entry.module.loaded());
    EXPECT_EQ(entry.record.entry.initialize_lib, nullptr);
  }
}

TEST(CipherhubBinding, BindsTheEntryPointsOfTheUsageMode) {
  std::string error;
  ProviderEntry cipher;
  ASSERT_TRUE(bind_module(cipher, "NullCipher.DLL", error)) << error;
  const cp_provider_record& c = cipher.record;
  EXPECT_TRUE(record_valid(&c));
  EXPECT_EQ(c.provider_id, 100);
  EXPECT_EQ(c.usage_mode, CP_USAGE_CIPHER);
  EXPECT_EQ(c.version, 1);
  EXPECT_STREQ(c.provider_name, "NullCipher");
  EXPECT_STREQ(c.section_name, "Section");
  EXPECT_STREQ(c.ini_file, "provider.ini");
  EXPECT_STREQ(c.module_file, "NullCipher.DLL");
  // Binding loads the module but does not initialise the provider.
  EXPECT_EQ(c.initialized, 0);
  EXPECT_NE(c.entry.encrypt_data, nullptr);
  EXPECT_NE(c.entry.decrypt_data, nullptr);
  EXPECT_NE(c.entry.hand_shake, nullptr);
  EXPECT_NE(c.entry.set_key_handler, nullptr);
  EXPECT_NE(c.entry.get_provider_param, nullptr);
  EXPECT_EQ(c.entry.random, nullptr) << "not exported";
  EXPECT_EQ(c.entry.config_crypto_provider, nullptr) << "not exported";
  EXPECT_EQ(c.entry.sign_data, nullptr);
  EXPECT_EQ(c.entry.is_data_signed, nullptr);
  EXPECT_EQ(c.entry.check_data, nullptr);

  // The locale went to the provider right after binding.
  auto probe = platform::Module::load("NullCipher.DLL", this_module_anchor());
  const TestPluginCall* call = probe.function<TestPlugin_LastCall_fn*>("TestPlugin_LastCall")();
  EXPECT_STREQ(call->entry, "CPAPI_SetProviderParam");
  EXPECT_EQ(call->args[0], uintptr_t{CP_PARAM_LOCALE});
  EXPECT_EQ(call->args[1], reinterpret_cast<uintptr_t>(kLocale));

  ProviderEntry signer;
  // Empty section and settings file names are accepted and copied as empty.
  ASSERT_TRUE(bind_module(signer, "FakeSigner.DLL", error, "", "")) << error;
  const cp_provider_record& s = signer.record;
  EXPECT_EQ(s.usage_mode, CP_USAGE_SIGN);
  EXPECT_STREQ(s.section_name, "");
  EXPECT_NE(s.entry.sign_data, nullptr);
  EXPECT_NE(s.entry.is_data_signed, nullptr);
  EXPECT_NE(s.entry.check_data, nullptr);
  EXPECT_NE(s.entry.config_crypto_provider, nullptr);
  EXPECT_EQ(s.entry.get_provider_param, nullptr) << "not exported";
  // Exported by the module, but a signing provider is never asked to encrypt.
  EXPECT_EQ(s.entry.encrypt_data, nullptr);
  EXPECT_EQ(s.entry.decrypt_data, nullptr);
  EXPECT_EQ(s.entry.set_key_handler, nullptr);
  EXPECT_EQ(s.entry.hand_shake, nullptr);

  ProviderEntry dual;
  ASSERT_TRUE(bind_module(dual, "DualProvider.DLL", error)) << error;
  EXPECT_EQ(dual.record.usage_mode, CP_USAGE_CIPHER_AND_SIGN);
  EXPECT_STREQ(dual.record.provider_name, "DualProvider.provider-name-long") << "cut to 31 characters";
  // The entry-point table is walked as an array of pointers, and a provider of both usage modes
  // must have every slot bound. The message counts slots from 1.
  const auto* slots = reinterpret_cast<void* const*>(&dual.record.entry);
  for (std::size_t i = 0; i < sizeof(cp_provider_entry_points) / sizeof(void*); ++i) {
    EXPECT_NE(slots[i], nullptr) << "entry point " << i + 1;
  }

  // Unbinding invalidates the record, unloads the module and clears the entry points.
  unbind_provider(dual);
  EXPECT_FALSE(record_valid(&dual.record));
  EXPECT_FALSE(dual.module.loaded());
  EXPECT_EQ(dual.record.entry.sign_data, nullptr);
}

}  // namespace
}  // namespace kelda::cipherhub
