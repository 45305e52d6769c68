// The transport's view of the crypto-provider dispatcher: finding the cipher
// provider, opening its context, the key exchange, encryption and decryption.
//
// The production port forwards to the dispatcher library; tests of the
// transport alone install a port of their own (set_crypto_port). A port is
// shared by every connection and must be safe to call from several threads
// at once (calls on one session are serialised by the caller only where the
// transport says so: encryption under the send mutex, decryption on the
// receive thread, the key exchange on the connection thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zn_dtcp/zn_dtcp.h"

namespace kelda::dtcp {

// Handshake result flags of a provider step.
inline constexpr uint32_t kHandshakeError = 1;
inline constexpr uint32_t kHandshakeDone = 2;
inline constexpr uint32_t kHandshakeNeedInput = 4;
inline constexpr uint32_t kHandshakeOutput = 8;

struct Locale {
  uint16_t language = 0x09;
  uint16_t sub_language = 0x01;
  uint16_t dialect = 0x01;
};

// One connection's provider and context; the port owns what the handles name.
struct CryptoSession {
  std::string provider_name;  // as the settings or the user named it
  // The provider's own name as its record gives it, once its context is
  // open (empty before); the name lookup ignores case, this name does not.
  std::string record_name;
  std::atomic<int32_t> provider_id{-1};  // set while negotiating, read by any thread
  void* provider = nullptr;  // dispatcher's provider handle
  void* context = nullptr;   // provider context
  // Provider memory reused from call to call (freed by close()): the
  // key-exchange output, the encryption output (under the send mutex) and
  // the decryption output (on the reading thread).
  void* handshake_out = nullptr;
  uint32_t handshake_capacity = 0;
  void* encrypt_out = nullptr;
  uint32_t encrypt_capacity = 0;
  void* decrypt_out = nullptr;
  uint32_t decrypt_capacity = 0;
  // The text of decrypt_into on a port that decrypts only into a vector
  // (the reading thread's).
  std::vector<uint8_t> decrypt_text;
};

// Where CryptoPort::decrypt_into puts a text: room for `size` bytes, written
// once the text is known. room may throw std::bad_alloc, which the port lets
// through.
class DecryptTarget {
 public:
  virtual uint8_t* room(std::size_t size) = 0;

 protected:
  ~DecryptTarget() = default;
};

// Where the dispatcher's information on a provider goes (any place may be
// null, and a buffer of size 0 takes nothing), and four values passed through.
struct ProviderInfo {
  char* ini_file = nullptr;
  uint32_t ini_file_size = 0;
  char* module_file = nullptr;
  uint32_t module_file_size = 0;
  int32_t* initialized = nullptr;
  int32_t* configurable = nullptr;
  uintptr_t values[4] = {};
};

class CryptoPort {
 public:
  virtual ~CryptoPort() = default;

  // Library start and end (dispatcher initialisation).
  virtual bool initialize(const std::string& ini_path, const Locale& locale, uintptr_t owner,
                          std::string& error) = 0;
  virtual void finish() = 0;

  // The cipher provider's name chosen by the crypto parameters.
  virtual bool cipher_provider_name(const zn_crypto_params& params, const std::string& library_ini,
                                    uintptr_t owner, std::string& name, std::string& error) = 0;
  // Initialises the provider and opens its context (open-context flag 1).
  virtual bool open(CryptoSession& session, const zn_crypto_params& params, const Locale& locale,
                    uintptr_t owner, std::string& error) = 0;
  // The provider's id by name, -1 when it cannot be had.
  virtual int32_t provider_id(const std::string& name, std::string& error) = 0;
  // One key-exchange step; `out` is set to the block to send with flag 8.
  virtual uint32_t handshake(CryptoSession& session, std::span<const uint8_t> in,
                             std::span<const uint8_t>& out, const uintptr_t words[4],
                             std::string& error) = 0;
  // Encrypts or decrypts `in` into `out` (resized to the result); false on failure.
  virtual bool encrypt(CryptoSession& session, std::span<const uint8_t> in,
                       std::vector<uint8_t>& out, std::string& error) = 0;
  virtual bool decrypt(CryptoSession& session, std::span<const uint8_t> in,
                       std::vector<uint8_t>& out, std::string& error) = 0;
  // Decrypts `in` straight into the room `target` gives for the text (its
  // size may differ from the input's); false on failure, when no room was
  // asked for. By default through decrypt() and a copy.
  virtual bool decrypt_into(CryptoSession& session, std::span<const uint8_t> in,
                            DecryptTarget& target, std::string& error);
  virtual bool set_context_param(CryptoSession& session, uint32_t param, uintptr_t value,
                                 std::string& error) = 0;
  // The dispatcher's information on the provider of that name: its INI and
  // module files, whether it is initialised and configurable. false with
  // the dispatcher's text when it cannot be had.
  virtual bool provider_info(const std::string& name, const ProviderInfo& info,
                             std::string& error) = 0;
  // Frees the context and handshake memory; de-initialises the provider unless
  // another session still uses its id.
  virtual void close(CryptoSession& session) = 0;
};

namespace detail {
// The port in use once looked up (read on every block, so without a lock or
// a call); crypto_port_first makes the dispatcher's when none is yet.
extern std::atomic<CryptoPort*> g_port;
CryptoPort& crypto_port_first();
}  // namespace detail

// The port in use (the dispatcher's unless a test installed another).
inline CryptoPort& crypto_port() {
  if (CryptoPort* port = detail::g_port.load(std::memory_order_acquire)) return *port;
  return detail::crypto_port_first();
}
// Installs a port for tests; null restores the dispatcher's.
void set_crypto_port(std::shared_ptr<CryptoPort> port);

}  // namespace kelda::dtcp
