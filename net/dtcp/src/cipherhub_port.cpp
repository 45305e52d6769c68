// The crypto port over the crypto-provider dispatcher Cipherhub.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cipherhub/cipherhub.h"
#include "crypto_port.h"
#include "dispatcher_users.h"
#include "kit/codepage.h"
#include "kit/ini.h"
#include "kit/paths.h"
#include "library.h"
#include "texts.h"

namespace kelda::dtcp {

namespace {

// Size of every reason-text buffer handed to a dispatcher call; each call gets the buffer together
// with this size, so the dispatcher's text fits within it.
constexpr uint32_t kErrorSize = 1024;

// "Не указан криптопровайдер шифрования, используемый по умолчанию"
const char* const kNoDefault =
    "\xCD\xE5 \xF3\xEA\xE0\xE7\xE0\xED \xEA\xF0\xE8\xEF\xF2\xEE\xEF\xF0\xEE\xE2\xE0\xE9\xE4\xE5"
    "\xF0 \xF8\xE8\xF4\xF0\xEE\xE2\xE0\xED\xE8\xFF, \xE8\xF1\xEF\xEE\xEB\xFC\xE7\xF3\xE5\xEC\xFB"
    "\xE9 \xEF\xEE \xF3\xEC\xEE\xEB\xF7\xE0\xED\xE8\xFE";
// "Не указан INI-файл с настройками криптопровайдера шифрования"
const char* const kNoIni =
    "\xCD\xE5 \xF3\xEA\xE0\xE7\xE0\xED INI-\xF4\xE0\xE9\xEB \xF1 \xED\xE0\xF1\xF2\xF0\xEE\xE9\xEA"
    "\xE0\xEC\xE8 \xEA\xF0\xE8\xEF\xF2\xEE\xEF\xF0\xEE\xE2\xE0\xE9\xE4\xE5\xF0\xE0 \xF8\xE8\xF4"
    "\xF0\xEE\xE2\xE0\xED\xE8\xFF";
// "Режим инициализации криптопровайдера шифрования %ld не поддерживается"
const char* const kBadMode =
    "\xD0\xE5\xE6\xE8\xEC \xE8\xED\xE8\xF6\xE8\xE0\xEB\xE8\xE7\xE0\xF6\xE8\xE8 \xEA\xF0\xE8\xEF"
    "\xF2\xEE\xEF\xF0\xEE\xE2\xE0\xE9\xE4\xE5\xF0\xE0 \xF8\xE8\xF4\xF0\xEE\xE2\xE0\xED\xE8\xFF "
    "%ld \xED\xE5 \xEF\xEE\xE4\xE4\xE5\xF0\xE6\xE8\xE2\xE0\xE5\xF2\xF1\xFF";
// "Не указан криптопровайдер шифрования"
const char* const kNoName =
    "\xCD\xE5 \xF3\xEA\xE0\xE7\xE0\xED \xEA\xF0\xE8\xEF\xF2\xEE\xEF\xF0\xEE\xE2\xE0\xE9\xE4\xE5"
    "\xF0 \xF8\xE8\xF4\xF0\xEE\xE2\xE0\xED\xE8\xFF";

std::string text_of(const char* buffer) { return std::string(buffer); }

// One ProviderUsers for the process, built on first use and never deleted, so it stays usable from
// any thread for the life of the process. The callback it is given de-initialises a provider by
// name in the dispatcher; the reason text that call writes is thrown away.
ProviderUsers& users() {
  static auto* users = new ProviderUsers([](const std::string& name) {
    char text[kErrorSize] = "";
    CPDAPI_DeInitCryptoProviderByName(name.c_str(), 0, 0, 0, 0, text, sizeof text);
  });
  return *users;
}

// Each method passes its arguments to one dispatcher call and turns the reason text written to a
// local buffer into `error` on failure. The per-session state (provider record, context, output
// blocks and their capacities) lives in CryptoSession.
class DispatcherPort final : public CryptoPort {
 public:
  bool initialize(const std::string& ini_path, const Locale& locale, uintptr_t owner,
                  std::string& error) override {
    char text[kErrorSize] = "";
    // A zero result is the library's refusal, and the reason it wrote becomes `error`.
    if (CPDAPI_InitializeLib(locale.language, locale.sub_language, locale.dialect, owner, 2, 0, 0,
                             ini_path.c_str(), 0, 0, 0, 0, text, sizeof text) == 0) {
      error = text_of(text);
      return false;
    }
    return true;
  }

  // The result and reason of the library's end are not looked at.
  void finish() override { CPDAPI_UninitializeLib(0, 0, 0, 0); }

  // Picks the cipher provider by selection_mode: 1 takes the dispatcher's default, 2 the provider
  // a settings file names (provider_of_files), and 3 the user's pick in the dispatcher's dialog.
  // Any other mode is refused with its number in the text.
  bool cipher_provider_name(const zn_crypto_params& params, const std::string& library_ini,
                            uintptr_t owner, std::string& name, std::string& error) override {
    char buffer[256] = "";
    switch (params.selection_mode) {
      case 1:
        CPDAPI_GetDefaultCipherCryptoProvider(buffer, sizeof buffer);
        // An empty buffer after the call means the dispatcher has no default.
        if (buffer[0] == '\0') {
          error = kNoDefault;
          return false;
        }
        break;
      case 2:
      case 3: {
        // ini_path is a fixed array that need not be terminated, so strnlen bounds the copy. The
        // connection's file comes before the library's, and with neither there is nothing to read.
        std::string path(params.ini_path, strnlen(params.ini_path, sizeof params.ini_path));
        if (path.empty()) path = library_ini;
        if (path.empty()) {
          error = kNoIni;
          return false;
        }
        if (params.selection_mode == 3) {
          // The user picks the provider (on the user-interface thread, while
          // this thread waits), which is stored for that file; a cancelled
          // dialog leaves no name.
          if (CPDAPI_SelectCipherCryptoProvider(owner, path.c_str(), buffer, sizeof buffer, 0) !=
              1) {
            buffer[0] = '\0';
          }
        } else {
          std::string chosen;
          if (!provider_of_files(path, library_ini, true, chosen, error)) return false;
          // snprintf cuts a longer name to 255 bytes and always terminates it: a 300-byte name
          // keeps its first 255.
          std::snprintf(buffer, sizeof buffer, "%s", chosen.c_str());
        }
        break;
      }
      default:
        error = format(kBadMode, static_cast<long>(params.selection_mode));
        return false;
    }
    // A mode that reached here may still leave the buffer empty (a cancelled dialog, for one),
    // which fails as no provider named.
    name = buffer;
    if (name.empty()) {
      error = kNoName;
      return false;
    }
    return true;
  }

  // Initialises the provider by name, then makes a context on it. The provider's own ini path wins
  // over the connection's. The session is written only after both steps succeed. Each failure
  // gives back the user count taken above, so acquire and release stay paired.
  bool open(CryptoSession& s, const zn_crypto_params& p, const Locale& locale, uintptr_t owner,
            std::string& error) override {
    char text[kErrorSize] = "";
    std::string ini(p.provider_ini_path, strnlen(p.provider_ini_path, sizeof p.provider_ini_path));
    if (ini.empty()) ini.assign(p.ini_path, strnlen(p.ini_path, sizeof p.ini_path));
    const auto* w = p.provider_words;
    // Counted before it is initialised: a last user going meanwhile cannot
    // de-initialise it under this context.
    provider_acquired(s.provider_name);
    cp_provider_record* provider = CPDAPI_InitCryptoProviderByName(
        s.provider_name.c_str(), locale.language, locale.sub_language, locale.dialect, owner,
        static_cast<int32_t>(w[0]), w[1], w[2], ini.c_str(), w[3], 0, 0, 0, text, sizeof text);
    // The refusal text is followed by a note (unchosen_provider_note) when Sekura32 was taken only
    // because no file named a provider.
    if (provider == nullptr) {
      error = provider_refusal(text, s.provider_name, "initialise") +
              unchosen_provider_note(p, s.provider_name, true);
      provider_released(s.provider_name);
      return false;
    }
    CpapiContext* context = CPDAPI_NewCryptoContext(
        provider, static_cast<int32_t>(w[4]), locale.language, locale.sub_language,
        locale.dialect, owner, static_cast<int32_t>(w[5]),
        reinterpret_cast<CpapiParamCallback>(w[6]), w[7], ini.c_str(),
        reinterpret_cast<const void*>(p.context_words[0]), p.context_words[1], 0, 0, text,
        sizeof text);
    if (context == nullptr) {
      error = provider_refusal(text, s.provider_name, "open a context") +
              unchosen_provider_note(p, s.provider_name, true);
      provider_released(s.provider_name);
      return false;
    }
    s.provider = provider;
    s.context = context;
    // record_name is the name the provider record itself carries. arm_protect_switch compares
    // against it, not against s.provider_name as the settings spelled it.
    s.record_name.assign(provider->provider_name,
                         strnlen(provider->provider_name, sizeof provider->provider_name));
    return true;
  }

  // -1 is the dispatcher's failure value; the id is returned as is either way, with `error` set
  // only on -1.
  int32_t provider_id(const std::string& name, std::string& error) override {
    char text[kErrorSize] = "";
    int32_t id = CPDAPI_GetProviderId(name.c_str(), 0, 0, 0, 0, text, sizeof text);
    if (id == -1) error = text_of(text);
    return id;
  }

  // One key-exchange step. The dispatcher writes into its own block s.handshake_out, and `length`
  // starts at that block's known capacity. The capacity only grows: a 40-byte step after a
  // 100-byte one leaves it at 100. `out` points into that block and holds until the next step or
  // close.
  uint32_t handshake(CryptoSession& s, std::span<const uint8_t> in, std::span<const uint8_t>& out,
                     const uintptr_t words[4], std::string& error) override {
    char text[kErrorSize] = "";
    uint32_t length = s.handshake_capacity;
    int32_t flags = CPDAPI_HandShake(
        static_cast<cp_provider_record*>(s.provider), static_cast<CpapiContext*>(s.context), 0,
        in.empty() ? nullptr : in.data(), static_cast<uint32_t>(in.size()), &s.handshake_out,
        &length, words[0], words[1], words[2], words[3], text, sizeof text);
    s.handshake_capacity = std::max(s.handshake_capacity, length);
    if (flags & CP_HANDSHAKE_ERROR) {
      error = provider_refusal(text, s.provider_name, "run the key exchange");
      return kHandshakeError;
    }
    // Output is handed out only when the send flag is set and a block exists; otherwise `out` is
    // empty.
    out = (flags & CP_HANDSHAKE_SEND) && s.handshake_out
              ? std::span<const uint8_t>(static_cast<const uint8_t*>(s.handshake_out), length)
              : std::span<const uint8_t>();
    return static_cast<uint32_t>(flags);
  }

  bool encrypt(CryptoSession& s, std::span<const uint8_t> in, std::vector<uint8_t>& out,
               std::string& error) override {
    return transform(&CPDAPI_EnCryptData, s, s.encrypt_out, s.encrypt_capacity, in, out, error);
  }

  bool decrypt(CryptoSession& s, std::span<const uint8_t> in, std::vector<uint8_t>& out,
               std::string& error) override {
    return transform(&CPDAPI_DeCryptData, s, s.decrypt_out, s.decrypt_capacity, in, out, error);
  }

  bool decrypt_into(CryptoSession& s, std::span<const uint8_t> in, DecryptTarget& target,
                    std::string& error) override {
    // Decrypts straight into room the target gives, with no vector in between.
    return transform(&CPDAPI_DeCryptData, s, s.decrypt_out, s.decrypt_capacity, in, error,
                     [&target](std::span<const uint8_t> t) {
                       uint8_t* room = target.room(t.size());
                       // memcpy with a null pointer is undefined even for zero bytes, so an empty
                       // result copies nothing.
                       if (!t.empty()) std::memcpy(room, t.data(), t.size());
                     });
  }

  bool set_context_param(CryptoSession& s, uint32_t param, uintptr_t value,
                         std::string& error) override {
    char text[kErrorSize] = "";
    // A zero result is the provider's refusal.
    if (CPDAPI_SetContextParam(static_cast<cp_provider_record*>(s.provider),
                               static_cast<CpapiContext*>(s.context),
                               static_cast<int32_t>(param), value, 0, 0, text, sizeof text) == 0) {
      error = provider_refusal(text, s.provider_name, "set a context parameter");
      return false;
    }
    return true;
  }

  bool provider_info(const std::string& name, const ProviderInfo& info,
                     std::string& error) override {
    char text[kErrorSize] = "";
    // The dispatcher fills the buffers and flags in `info`; a zero result fails with its reason.
    if (CPDAPI_GetCryptoProviderInfo(name.c_str(), info.ini_file, info.ini_file_size,
                                     info.module_file, info.module_file_size, info.initialized,
                                     info.configurable, info.values[0], info.values[1],
                                     info.values[2], info.values[3], text, sizeof text) == 0) {
      error = text_of(text);
      return false;
    }
    return true;
  }

  void close(CryptoSession& s) override {
    auto* provider = static_cast<cp_provider_record*>(s.provider);
    // A session with no provider was never opened, or is already closed, so a second close does
    // nothing.
    if (provider == nullptr) return;
    for (void** block : {&s.handshake_out, &s.encrypt_out, &s.decrypt_out}) {
      // Each output block is freed through the provider that allocated it, before the context
      // goes. It is then nulled so that no later close frees it again.
      CPDAPI_FreeMemory(provider, *block);
      *block = nullptr;
    }
    char text[kErrorSize] = "";
    CPDAPI_FreeCryptoContext(provider, static_cast<CpapiContext*>(s.context), 0, 0, 0, 0, text,
                             sizeof text);
    s.context = nullptr;
    s.provider = nullptr;
    // The user count is released last, after the context is freed.
    provider_released(s.provider_name);
  }

 private:
  using Transform = int32_t (*)(cp_provider_record*, CpapiContext*, const void*, uint32_t, void**,
                                uint32_t*, uintptr_t, uintptr_t, uintptr_t, uintptr_t, char*,
                                uint32_t);

  // The provider's output lands in its own memory (reused from call to
  // call); `put` takes it from there.
  template <typename Put>
  static bool transform(Transform fn, CryptoSession& s, void*& buffer, uint32_t& capacity,
                        std::span<const uint8_t> in, std::string& error, Put&& put) {
    char text[kErrorSize] = "";
    uint32_t length = capacity;
    int32_t r = fn(static_cast<cp_provider_record*>(s.provider),
                   static_cast<CpapiContext*>(s.context), in.data(),
                   static_cast<uint32_t>(in.size()), &buffer, &length, 0, 0, 0, 0, text,
                   sizeof text);
    capacity = std::max(capacity, length);
    // Only CP_CRYPT_DONE counts as success. A failure that wrote no text gets a generic one.
    if (r != CP_CRYPT_DONE) {
      error = text[0] ? text_of(text) : "Crypto provider failed to process the data";
      return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // A null block yields an empty span, so `put` sees zero bytes rather than a null pointer with
    // a length.
    put(std::span<const uint8_t>(bytes, bytes ? length : 0));
    return true;
  }
  static bool transform(Transform fn, CryptoSession& s, void*& buffer, uint32_t& capacity,
                        std::span<const uint8_t> in, std::vector<uint8_t>& out,
                        std::string& error) {
    // assign replaces the vector's contents and keeps its storage for the next call.
    return transform(fn, s, buffer, capacity, in, error,
                     [&out](std::span<const uint8_t> t) { out.assign(t.begin(), t.end()); });
  }

};

}  // namespace

// open and close call these in pairs around each session's provider use.
void provider_acquired(const std::string& name) { users().acquire(name); }

void provider_released(const std::string& name) { users().release(name); }

namespace {

// 1 with the registered name of the provider the file chooses; 0 when it
// chooses none; -1 when it chooses one that is not installed.
int chosen_in_file(const std::string& ini_path, bool cipher, std::string& name, std::string& error) {
  // An empty path chooses nothing, so the caller moves on to the next file.
  if (ini_path.empty()) return 0;
  char buffer[256] = "";
  // A nonzero result means the dispatcher found a provider for the file in the cipher (1) or sign
  // (0) role.
  if (CPDAPI_GetCryptoProviderName(ini_path.c_str(), buffer, sizeof buffer, cipher ? 1 : 0, 0) != 0) {
    name = buffer;
    return 1;
  }
  // The dispatcher knows no provider by the name the file gives: one that is
  // not installed is named, not replaced by another provider.
  char16_t chosen[256] = u"";
  // Reads the raw setting as UTF-16, so that a provider the dispatcher does not know can still be
  // named in the error.
  kelda::kit::ini_read_string(u"CryptoProvidersSettings", cipher ? u"CipherCryptoProvider" : u"SignCryptoProvider",
                              u"", chosen, 256, kelda::kit::wide_path(ini_path).c_str());
  if (chosen[0] == u'\0') return 0;
  // Encoded as cp1251 both for the dispatcher's section lookup and for the text.
  const std::string section = kelda::kit::encode(kelda::kit::CodePage::cp1251, std::u16string_view(chosen));
  error = format("Can't initialize crypto provider \"%s\" because it not installed", section.c_str());
  // The dispatcher's reason, when a section of that name was not loaded
  // (its module missing or refused by the loader), follows its text.
  char info[2048] = "";
  // The call's result is not checked; only the text it writes is used.
  CPDAPI_GetCryptoProviderInfo(section.c_str(), nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, info,
                               sizeof info);
  const std::string plain = "Crypto provider \"" + section + "\" not installed";
  // When the dispatcher's text starts with the plain not-installed message and goes on, only the
  // rest is appended. If info is plain + ": module missing", then ": module missing" is added, so
  // the message is not said twice.
  if (std::string_view(info).starts_with(plain) && info[plain.size()] != '\0') {
    error += info + plain.size();
  } else {
    // Otherwise the error says which setting, in which file, named the missing section.
    error += format(" (named by %s in [CryptoProvidersSettings] of \"%s\"; [CryptoProviders] lists no such section)",
                    cipher ? "CipherCryptoProvider" : "SignCryptoProvider", ini_path.c_str());
  }
  return -1;
}

}  // namespace

// The connection's file is read first, and the library's only when the first chooses none. -1 from
// either fails with its text. None from both gives "Sekura32". For example, an empty ini_path and
// a library file naming an installed X gives X.
bool provider_of_files(const std::string& ini_path, const std::string& library_ini, bool cipher,
                       std::string& name, std::string& error) {
  std::string chosen;
  int found = chosen_in_file(ini_path, cipher, chosen, error);
  if (found == 0) found = chosen_in_file(library_ini, cipher, chosen, error);
  if (found < 0) return false;
  name = found > 0 ? chosen : "Sekura32";
  return true;
}

std::string unchosen_provider_note(const zn_crypto_params& params, const std::string& provider,
                                   bool cipher) {
  // The note applies only in mode 2 and only when Sekura32 was the provider used.
  if (params.selection_mode != 2 || provider != "Sekura32") return {};
  std::string library_ini;
  {
    Library& lib = library();
    // The library's ini path is copied under a shared lock on the library's mutex, and the lock
    // goes before any file is read.
    SharedLock lock(lib.mutex);
    library_ini = lib.ini_path;
  }
  std::string path(params.ini_path, strnlen(params.ini_path, sizeof params.ini_path));
  if (path.empty()) path = library_ini;
  std::string chosen;
  std::string ignored;
  // Any file that names a provider, installed or not, means Sekura32 was not a fallback, so no
  // note is written.
  if (chosen_in_file(path, cipher, chosen, ignored) != 0) return {};
  std::string files = "\"" + path + "\"";
  // The library's file is checked and listed only when it differs from the connection's. Two files
  // give a note naming both, joined by "or".
  if (!library_ini.empty() && library_ini != path) {
    if (chosen_in_file(library_ini, cipher, chosen, ignored) != 0) return {};
    files += " or \"" + library_ini + "\"";
  }
  return format(" (no %s in [CryptoProvidersSettings] of %s, the built-in Sekura32 taken)",
                cipher ? "CipherCryptoProvider" : "SignCryptoProvider", files.c_str());
}

// Each call makes a new port; DispatcherPort keeps no state of its own, and sessions carry it all.
std::shared_ptr<CryptoPort> make_dispatcher_port() { return std::make_shared<DispatcherPort>(); }

}  // namespace kelda::dtcp
