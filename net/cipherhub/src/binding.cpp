// Binding provider modules (binding.h).
#include "binding.h"

#include <cstdio>
#include <cstring>

#include "platform/last_error.h"

namespace kelda::cipherhub {
namespace {

// Fills one entry-point slot from the module's symbol of that name. The checks later in binding
// treat a null slot as a missing entry point.
template <typename Fn>
void bind(const platform::Module& module, Fn*& slot, const char* name) {
  slot = module.function<Fn*>(name);
}

// Always passes the path, value and other arguments, in that order, to the format string. Messages
// longer than the 1200-byte buffer are cut.
std::string format(const char* format, std::string_view path, long value, long other = 0) {
  char text[1200];
  std::snprintf(text, sizeof text, format, std::string(path).c_str(), value, other);
  return text;
}

// The module by its name, else, when no file of that name is there, by its
// file name in the plug-in folder. A file that the loader refused is not
// replaced by another, and a module found nowhere keeps the first attempt's
// failure.
platform::Module load_module(std::string_view name, const void* anchor) {
  // A load that worked, or one that failed for a reason other than a missing file, is returned as
  // it is.
  platform::Module module = platform::Module::load(name, anchor);
  if (module || !module.missing()) return module;
  // Only the file name is kept. An empty name, such as a path ending in a separator, gives up.
  const std::filesystem::path file = std::filesystem::path(std::string(name)).filename();
  if (file.empty()) return module;
  const std::filesystem::path folder = plugin_folder_of(anchor);
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return module;
  platform::Module installed = platform::Module::load((folder / file).string(), anchor);
  if (installed) return installed;
  // The failed second load would leave its own error code as the thread's last error. Setting
  // not-found here matches the module that is returned.
  platform::set_last_error(platform::error::mod_not_found);
  return module;
}

}  // namespace

std::filesystem::path plugin_folder_of(const void* anchor) {
  return platform::module_folder_of(anchor) / KELDA_PLUGIN_FOLDER;
}

// A size of zero writes nothing. For example, with size 4 and "abcdef", n=3 and the field becomes
// "abc" followed by a terminator.
void copy_field(char* field, std::size_t size, std::string_view text) {
  if (size == 0) return;
  const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// Works in this order: load, bind the common entry points, read the version, id, name and usage
// mode, bind the usage-specific entry points, and keep the section and settings file. The record
// is marked valid only at the end, just before the locale is handed to the provider.
bool bind_provider_module(ProviderEntry& entry, const BindRequest& request, std::string& error) {
  error.clear();
  cp_provider_record& record = entry.record;
  // An empty path fails with an empty error, and nothing is loaded.
  if (request.module_path.empty()) return false;

  copy_field(record.module_file, sizeof record.module_file, request.module_path);
  entry.module = load_module(request.module_path, request.anchor);
  if (!entry.module) {
    error = format("Can't load crypto provider module \"%s\". Error %ld", request.module_path,
                   static_cast<long>(platform::get_last_error()));
    // The loader's own words: the file it looked for or why it refused it.
    if (!entry.module.error_text().empty()) error += ": " + entry.module.error_text();
    return false;
  }
  // Points at the entry's own module member, so the record is valid only while the entry stays at
  // its address.
  record.module = &entry.module;

  cp_provider_entry_points& e = record.entry;
  const platform::Module& m = entry.module;
  bind(m, e.initialize_lib, "CPAPI_InitializeLib");
  bind(m, e.uninitialize_lib, "CPAPI_UninitializeLib");
  bind(m, e.config_crypto_provider, "CPAPI_ConfigCryptoProvider");
  bind(m, e.get_provider_id, "CPAPI_GetProviderId");
  bind(m, e.get_provider_usage_mode, "CPAPI_GetProviderUsageMode");
  bind(m, e.get_provider_name, "CPAPI_GetProviderName");
  bind(m, e.get_provider_version, "CPAPI_GetProviderVersion");
  bind(m, e.get_provider_param, "CPAPI_GetProviderParam");
  bind(m, e.set_provider_param, "CPAPI_SetProviderParam");
  bind(m, e.alloc_memory, "CPAPI_AllocMemory");
  bind(m, e.realloc_memory, "CPAPI_ReallocMemory");
  bind(m, e.free_memory, "CPAPI_FreeMemory");
  bind(m, e.new_crypto_context, "CPAPI_NewCryptoContext");
  bind(m, e.free_crypto_context, "CPAPI_FreeCryptoContext");
  bind(m, e.set_context_param, "CPAPI_SetContextParam");
  bind(m, e.get_context_param, "CPAPI_GetContextParam");

  // Unloads the module and clears the entry points before failing. Missing mandatory entry points
  // pass empty text.
  auto fail = [&entry](std::string text, std::string& out) {
    out = std::move(text);
    unbind_provider(entry);
    return false;
  };
  if (e.get_provider_version == nullptr) return fail({}, error);
  // Queried with all-zero arguments. The check compares unsigned, so a negative version such as -1
  // becomes 0xFFFFFFFF and is refused.
  record.version = e.get_provider_version(0, 0, 0, 0, nullptr, 0);
  if (static_cast<uint32_t>(record.version) > CP_PROTOCOL_VERSION) {
    return fail(format("Module \"%s\": protocol version %ld not supported, current protocol version %ld",
                       request.module_path, record.version, CP_PROTOCOL_VERSION),
                error);
  }
  if (e.get_provider_id == nullptr) return fail({}, error);
  record.provider_id = e.get_provider_id(0, 0, 0, 0, nullptr, 0);
  if (e.get_provider_name == nullptr) return fail({}, error);
  const char* name = e.get_provider_name(0, 0, 0, 0, nullptr, 0);
  // Reads at most the field size from the name, and copy_field then cuts it to the field size less
  // one. A null name is kept as an empty one.
  copy_field(record.provider_name, sizeof record.provider_name,
             name ? std::string_view(name, strnlen(name, sizeof record.provider_name)) : "");
  if (e.get_provider_usage_mode == nullptr) return fail({}, error);
  record.usage_mode = e.get_provider_usage_mode(0, 0, 0, 0, nullptr, 0);

  // Only the sign, cipher and combined modes pass. Any other value fails.
  const bool signs = record.usage_mode == CP_USAGE_SIGN || record.usage_mode == CP_USAGE_CIPHER_AND_SIGN;
  const bool ciphers = record.usage_mode == CP_USAGE_CIPHER || record.usage_mode == CP_USAGE_CIPHER_AND_SIGN;
  if (!signs && !ciphers) {
    return fail(format("Module \"%s\": wrong crypto providers usage mode %ld", request.module_path,
                       record.usage_mode),
                error);
  }
  // These entry points are bound but not checked, so any of them may stay null.
  if (signs) {
    bind(m, e.sign_data, "CPAPI_SignData");
    bind(m, e.is_data_signed, "CPAPI_IsDataSigned");
    bind(m, e.check_data, "CPAPI_CheckData");
  }
  if (ciphers) {
    bind(m, e.random, "CPAPI_Random");
    bind(m, e.encrypt_data, "CPAPI_EnCryptData");
    bind(m, e.decrypt_data, "CPAPI_DeCryptData");
    bind(m, e.hand_shake, "CPAPI_HandShake");
    bind(m, e.set_key_handler, "CPAPI_SetKeyHandler");
  }

  if (!request.section.empty()) copy_field(record.section_name, sizeof record.section_name, request.section);
  if (!request.ini_file.empty()) copy_field(record.ini_file, sizeof record.ini_file, request.ini_file);
  // Cleared so that init_provider will call initialize_lib later.
  record.initialized = 0;
  if (e.set_provider_param == nullptr) return fail({}, error);
  set_record_valid(record, true);
  e.set_provider_param(CP_PARAM_LOCALE, reinterpret_cast<uintptr_t>(request.locale), 0, 0, nullptr, 0);
  return true;
}

// The record is marked invalid first, and the module is unloaded last, after the entry points are
// cleared.
void unbind_provider(ProviderEntry& entry) {
  set_record_valid(entry.record, false);
  entry.record.entry = cp_provider_entry_points{};
  entry.record.initialized = 0;
  entry.record.module = nullptr;
  entry.module.unload();
}

}  // namespace kelda::cipherhub
