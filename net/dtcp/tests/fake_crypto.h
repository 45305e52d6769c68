// A crypto port for the transport's own tests: identity encryption, a
// scripted key exchange, and a record of the calls that matter.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>

#include "crypto_port.h"

namespace kelda::dtcp::testing {

class FakeCrypto final : public CryptoPort {
 public:
  struct Step {
    uint32_t flags;
    std::vector<uint8_t> out;  // sent with flag 8
  };

  int32_t id = 4;
  std::string name = "Sekura32";  // as the settings name it
  std::string record_name;        // the provider's own name; empty: as `name`
  std::deque<Step> steps;  // empty: done at once
  bool fail_encrypt = false;
  bool fail_decrypt = false;
  // Bytes each encryption adds (a cipher whose blocks are longer than the text).
  std::size_t encrypt_growth = 0;
  // Bytes each decryption takes off the end (the text is shorter than what
  // came); a shorter input fails.
  std::size_t decrypt_trim = 0;
  // Decrypts into a target as a port with only the vector call does (through
  // the port's default, with its copy).
  bool vector_only = false;
  bool info_known = true;  // the dispatcher knows the provider
  std::vector<uintptr_t> info_values;  // the four values of the last information asked

  // Inputs the key exchange received, and context parameters set.
  std::vector<std::vector<uint8_t>> handshake_inputs;
  std::vector<std::pair<uint32_t, uintptr_t>> context_params;
  // Messages encrypted before and after the protect-flags switch.
  int encrypted_before_switch = 0;
  // Messages encrypted in all: the cipher state moves with each.
  int encrypted = 0;

  bool initialize(const std::string&, const Locale&, uintptr_t, std::string&) override {
    return true;
  }
  void finish() override {}
  bool cipher_provider_name(const zn_crypto_params&, const std::string&, uintptr_t,
                            std::string& out, std::string&) override {
    out = name;
    return true;
  }
  bool open(CryptoSession& s, const zn_crypto_params&, const Locale&, uintptr_t,
            std::string&) override {
    s.provider = this;
    s.record_name = record_name.empty() ? name : record_name;
    return true;
  }
  int32_t provider_id(const std::string&, std::string&) override { return id; }
  uint32_t handshake(CryptoSession&, std::span<const uint8_t> in, std::span<const uint8_t>& out,
                     const uintptr_t[4], std::string& error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!in.empty()) handshake_inputs.emplace_back(in.begin(), in.end());
    if (steps.empty()) return kHandshakeDone;
    current_ = steps.front();
    steps.pop_front();
    out = current_.out;
    if (current_.flags & kHandshakeError) error = "provider refused the key exchange";
    return current_.flags;
  }
  bool encrypt(CryptoSession&, std::span<const uint8_t> in, std::vector<uint8_t>& out,
               std::string& error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fail_encrypt) {
      error = "encryption failed";
      return false;
    }
    if (context_params.empty()) ++encrypted_before_switch;
    out.assign(in.begin(), in.end());
    out.resize(out.size() + encrypt_growth, 0);
    ++encrypted;
    return true;
  }
  bool decrypt(CryptoSession&, std::span<const uint8_t> in, std::vector<uint8_t>& out,
               std::string& error) override {
    if (fail_decrypt || in.size() < decrypt_trim) {
      error = "decryption failed";
      return false;
    }
    out.assign(in.begin(), in.end() - static_cast<std::ptrdiff_t>(decrypt_trim));
    return true;
  }
  bool decrypt_into(CryptoSession& s, std::span<const uint8_t> in, DecryptTarget& target,
                    std::string& error) override {
    if (vector_only) return CryptoPort::decrypt_into(s, in, target, error);
    if (fail_decrypt || in.size() < decrypt_trim) {
      error = "decryption failed";
      return false;
    }
    const std::size_t size = in.size() - decrypt_trim;
    uint8_t* room = target.room(size);
    if (size > 0) std::memcpy(room, in.data(), size);
    return true;
  }
  bool set_context_param(CryptoSession&, uint32_t param, uintptr_t value, std::string&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    context_params.emplace_back(param, value);
    return true;
  }
  bool provider_info(const std::string& provider, const ProviderInfo& info,
                     std::string& error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!info_known) {
      error = "Crypto provider \"" + provider + "\" not installed";
      return false;
    }
    auto put = [](char* buffer, uint32_t size, const std::string& text) {
      if (buffer == nullptr || size == 0) return;
      const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
      text.copy(buffer, n);
      buffer[n] = '\0';
    };
    put(info.ini_file, info.ini_file_size, provider + ".ini");
    put(info.module_file, info.module_file_size, provider + ".so");
    if (info.initialized != nullptr) *info.initialized = 1;
    if (info.configurable != nullptr) *info.configurable = 1;
    info_values.assign(std::begin(info.values), std::end(info.values));
    return true;
  }
  void close(CryptoSession& s) override { s.provider = s.context = nullptr; }

  std::mutex mutex_;

 private:
  Step current_;
};

}  // namespace kelda::dtcp::testing
