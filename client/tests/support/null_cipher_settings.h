// The settings file of a test that connects the shipped client library to
// the loopback server double through the null-cipher test plug-in: the
// server's address and port, and the plug-in as the link's cipher. The
// network stack reads its crypto-provider settings from the file it was first
// initialised with (one settings file serves a process), so a suite writes
// its server's port into the same file for every test.
#pragma once

#include <cstdint>
#include <string>

#include "testsupport/test_dir.h"

namespace kelda::kelapi::test {

inline void write_null_cipher_settings(const std::string& path, uint16_t port) {
  kelda::test::write_file_bytes(path, "[connect]\r\ntrade-server-ip-address=127.0.0.1\r\nport=" + std::to_string(port) +
                                          "\r\nauth-name=\r\n"
                                          "[CryptoProviders]\r\nNullCipher=1\r\n"
                                          "[NullCipher]\r\nModule=NullCipher.DLL\r\nIniFile=\r\n"
                                          "[CryptoProvidersSettings]\r\nCipherCryptoProvider=NullCipher\r\n");
}

}  // namespace kelda::kelapi::test
