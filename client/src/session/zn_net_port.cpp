/*
 * Implements NetPort over the protocol library's zn_ functions. Each override forwards its
 * arguments, passes zeros for the trailing arguments it does not use, and gives the caller's
 * ErrorText buffer and its size for the library's error text. Connection and sign-context pointers
 * cross the interface as uintptr_t and are cast back on every call. connect stores its event
 * handler in one process-wide atomic that on_event reads when the library calls back, so the
 * handler stored by the latest connect serves every connection. ZnNetPort sits in an unnamed
 * namespace and is reached only through make_zn_net_port.
 */
#include "session/zn_net_port.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "core/table_context.h"
#include "core/text_util.h"
#include "messages/message_set.h"
#include "zn_de/zn_de.h"

namespace kelda::kelapi {
namespace {

// One short of each 512-byte path field, so a copied path leaves room for its terminator.
constexpr std::size_t kPathChars = 511;

// The tables tell a full send queue by the transport's text for it.
static_assert(kSendQueueFullReason == std::string_view(ZN_TCP_TEXT_SEND_QUEUE_FULL));
// Both asserts stop the build if the transport's texts stop matching the reasons the tables
// compare against.
static_assert(kLinkEndingReason == std::string_view(ZN_TCP_TEXT_SHUTDOWN));

// The library's event handler, for the protocol library's callback.
std::atomic<NetEventHandler> g_handler{nullptr};

// Only the user data, event code and event data reach the handler. The function returns -1 while
// no handler has been stored, as before the first connect.
int32_t on_event(uintptr_t user_data, int32_t event, int32_t*, void* event_data, uint32_t, const void*,
                 uint32_t) {
  // Loaded once, so the null check and the call see the same handler even if connect stores a new
  // one meanwhile.
  const NetEventHandler handler = g_handler.load();
  return handler == nullptr ? -1 : handler(user_data, event, event_data);
}

// Bounded to kPathChars characters of the 512-byte field.
void copy_path(char (&dst)[512], const std::string& path) { copy_bounded(dst, path.c_str(), kPathChars); }

class ZnNetPort final : public NetPort {
 public:
  bool is_initialized() override { return zn_is_initialized() != 0; }

  int32_t init(const std::string& settings_path, int16_t language, int16_t sub_language,
               ErrorText& error) override {
    return zn_init(settings_path.c_str(), kelapi_layout_registry(), kelapi_handler_table(),
                   static_cast<uint16_t>(language), 1, static_cast<uint16_t>(sub_language), 0, 0, 0, 0, 0,
                   error.data(), static_cast<uint32_t>(error.size()));
  }

  uintptr_t init_sign_context(int16_t language, int16_t sub_language, const std::string& parameter,
                              ErrorText& error) override {
    zn_crypto_params params;
    // Zeroing first leaves every field not set below at zero, including the provider_words left
    // untouched.
    std::memset(&params, 0, sizeof params);
    params.version = 1;
    params.open_context = 2;
    params.selection_mode = 2;
    copy_path(params.ini_path, parameter);
    // The signing provider takes its settings from the file the parameter
    // names, and is initialised for that (mode 2) as for every context it
    // opens.
    params.provider_words[0] = 2;
    params.provider_words[4] = 1;
    params.provider_words[5] = 2;
    return reinterpret_cast<uintptr_t>(zn_init_crypto_sign_context(static_cast<uint16_t>(language), 1,
                                                                   static_cast<uint16_t>(sub_language), &params,
                                                                   0, 0, 0, 0, 0, error.data(),
                                                                   static_cast<uint32_t>(error.size())));
  }

  void delete_sign_context(uintptr_t context, ErrorText& error) override {
    zn_delete_crypto_sign_context(reinterpret_cast<zn_sign_context*>(context), 0, 0, 0, 0, error.data(),
                                  static_cast<uint32_t>(error.size()));
  }

  std::string cipher_provider(const std::string& settings_path, ErrorText& error) override {
    // Zero-filled so the name reads empty if the library writes nothing. The last byte is then
    // forced to zero in case all 80 are filled.
    char name[80] = {};
    zn_get_cipher_crypto_provider(name, sizeof name, settings_path.c_str(), error.data(),
                                  static_cast<uint32_t>(error.size()));
    name[sizeof name - 1] = '\0';
    return name;
  }

  std::string provider_settings_path(const std::string& provider, ErrorText& error) override {
    char path[260] = {};
    char module[260] = {};
    int32_t initialized = 0;
    int32_t configurable = 0;
    // The module name and the two flags are asked for but dropped; only the path is returned.
    zn_get_crypto_provider_info(provider.c_str(), path, sizeof path, module, sizeof module, &initialized,
                                &configurable, 0, 0, 0, 0, error.data(), static_cast<uint32_t>(error.size()));
    path[sizeof path - 1] = '\0';
    return path;
  }

  uintptr_t connect(const NetConnectParams& p, NetEventHandler handler, uintptr_t cookie,
                    ErrorText& error) override {
    zn_crypto_params cipher;
    std::memset(&cipher, 0, sizeof cipher);
    cipher.version = 1;
    // Unlike the signing context, the cipher parameters use open_context 1 and take the provider
    // kind and the credentials pointer from the connect parameters.
    cipher.open_context = 1;
    cipher.selection_mode = 2;
    copy_path(cipher.ini_path, p.cipher_path);
    cipher.provider_words[4] = 4;
    cipher.provider_words[5] = p.cipher_kind;
    cipher.context_words[0] = reinterpret_cast<uintptr_t>(p.credentials);
    zn_conn_setup setup;
    std::memset(&setup, 0, sizeof setup);
    setup.reserved = 1;
    // The connection reads its settings from the file that p.settings_path names.
    setup.mode = ZN_SETUP_INI;
    copy_path(setup.ini_path, p.settings_path);
    // Stored before zn_connect_ex, so events raised while connecting already reach the handler.
    g_handler.store(handler);
    // The connection number the library writes back is not used.
    uint32_t number = 0;
    zn_connection* connection = zn_connect_ex(
        kelapi_handler_table(), kelapi_layout_registry(), "KeldaApi connection", &number, &cipher,
        static_cast<uint16_t>(p.language), 1, static_cast<uint16_t>(p.sub_language), 0, &setup, &on_event,
        cookie, 0, 0, 0, 0, error.data(), static_cast<uint32_t>(error.size()));
    return reinterpret_cast<uintptr_t>(connection);
  }

  bool set_connection_param(uintptr_t connection, uint32_t number, uint32_t value, ErrorText& error) override {
    // Any nonzero return counts as success.
    return zn_set_connection_param(handle(connection), number, value, 0, 0, error.data(),
                                   static_cast<uint32_t>(error.size())) != 0;
  }

  int32_t recv(uintptr_t connection, ErrorText& error) override {
    return zn_recvmsg(handle(connection), error.data(), static_cast<uint32_t>(error.size()));
  }

  int32_t send(uintptr_t connection, uint16_t id, const void* record, ErrorText& error) override {
    return zn_sendmsg(handle(connection), id, record, error.data(), static_cast<uint32_t>(error.size()));
  }

  int32_t disconnect(uintptr_t connection, ErrorText& error) override {
    return zn_disconnect(handle(connection), 0, error.data(), static_cast<uint32_t>(error.size()));
  }

  void last_error(uintptr_t connection, ErrorText& error) override {
    // Cleared first, so the caller reads empty text when the library writes none.
    error[0] = '\0';
    zn_get_last_error(handle(connection), error.data(), static_cast<uint32_t>(error.size()));
  }

  bool send_marks(uintptr_t connection, uint64_t& last_queued_here, uint64_t& written, ErrorText& error) override {
    return zn_get_send_marks(handle(connection), &last_queued_here, &written, error.data(),
                             static_cast<uint32_t>(error.size())) != 0;
  }

  bool sign(uintptr_t context, std::span<const uint8_t> data, std::vector<uint8_t>& signed_data,
            ErrorText& error) override {
    void* output = nullptr;
    uint32_t length = 0;
    // On a zero return, signed_data is left untouched.
    if (zn_sign_data(reinterpret_cast<zn_sign_context*>(context), data.data(), static_cast<uint32_t>(data.size()),
                     &output, &length, 0, 0, 0, 0, error.data(), static_cast<uint32_t>(error.size())) == 0) {
      return false;
    }
    // The signed block goes back to the protocol library also when copying it fails.
    const std::unique_ptr<void, void (*)(void*)> owned(output, &zn_free_mem);
    const auto* bytes = static_cast<const uint8_t*>(output);
    // Copies exactly length bytes from the library's block.
    signed_data.assign(bytes, bytes + length);
    return true;
  }

 private:
  static zn_connection* handle(uintptr_t connection) { return reinterpret_cast<zn_connection*>(connection); }
};

}  // namespace

// Each call makes a new port; all ports share the single stored event handler.
std::shared_ptr<NetPort> make_zn_net_port() { return std::make_shared<ZnNetPort>(); }

}  // namespace kelda::kelapi
