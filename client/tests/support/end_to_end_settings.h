// The settings file of the client library's tests against the loopback
// server double: the server's address and port and the null cipher.
#pragma once

#include <cstdint>
#include <string>

#include "testsupport/test_dir.h"

namespace kelda::kelapi::test {

inline void write_end_to_end_settings(const std::string& path, uint16_t port) {
  kelda::test::write_file_bytes(
      path, "[connect]\r\ntrade-server-ip-address=127.0.0.1\r\nport=" + std::to_string(port) +
                "\r\nauth-name=\r\n"
                "[CryptoProviders]\r\nNullCipher=1\r\n"
                "[NullCipher]\r\nModule=NullCipher.DLL\r\nIniFile=\r\n"
                "[CryptoProvidersSettings]\r\nCipherCryptoProvider=NullCipher\r\n");
}

}  // namespace kelda::kelapi::test
