/*
 * Fills a Connection's parameters from one of three set-up modes: section "connect" of an INI
 * file, a record passed in directly, or a record handed back by the caller's callback. Both record
 * modes go through take_record, which checks the version and port widths and copies any proxy
 * record into the connection's own storage, so no caller pointer is kept. The INI mode parses the
 * address, port and time-outs itself and reads proxy settings from the same file.
 * read_connection_params is the entry point; each failure returns false with a text in error, and
 * success passes the check time-out to the connection's link.
 */
#include "setup.h"

#include <arpa/inet.h>

#include <cstring>

#include "kit/codepage.h"
#include "kit/ini.h"
#include "kit/paths.h"
#include "library.h"
#include "proxy.h"
#include "texts.h"

namespace kelda::dtcp {

namespace {

// A port a socket can have; a wider one would be cut to another port.
bool port_fits(uint32_t port) { return port <= 0xFFFF; }

// A null record, a version other than 1, or a main or proxy port above 65535 is refused before
// anything is written, so a refused record leaves c as it was.
bool take_record(Connection& c, const zn_conn_params* p, std::string& error) {
  if (p == nullptr || p->version != 1 || !port_fits(p->port) ||
      (p->proxy != nullptr && !port_fits(p->proxy->port))) {
    error = "\xCD\xE5\xE2\xE5\xF0\xED\xEE \xF3\xEA\xE0\xE7\xE0\xED\xFB \xEF\xE0\xF0\xE0\xEC\xE5"
            "\xF2\xF0\xFB \xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xFF";
    return false;
  }
  // The whole record is copied, then its proxy pointer is cleared; from here on the proxy lives
  // only in c.proxy, flagged by has_proxy.
  c.params = *p;
  c.params.proxy = nullptr;
  if (p->proxy != nullptr) {
    // Copied field by field into the connection's own record.
    c.proxy.version = p->proxy->version;
    c.proxy.use_proxy = p->proxy->use_proxy;
    c.proxy.address = p->proxy->address;
    c.proxy.port = p->proxy->port;
    c.proxy.protocol = p->proxy->protocol;
    c.proxy.get_password_mode = p->proxy->get_password_mode;
    // Whole fixed-size arrays are copied, and the next two lines force the last byte to zero, so
    // an unterminated caller array still yields a bounded string; a longer name keeps only size
    // minus one characters.
    std::memcpy(c.proxy.user_name, p->proxy->user_name, sizeof c.proxy.user_name);
    std::memcpy(c.proxy.password, p->proxy->password, sizeof c.proxy.password);
    c.proxy.user_name[sizeof c.proxy.user_name - 1] = '\0';
    c.proxy.password[sizeof c.proxy.password - 1] = '\0';
    c.has_proxy = true;
  }
  return true;
}

// Turns a UTF-16 INI value into code page 1251 bytes, the form that inet_pton and the error texts
// take.
std::string narrow_ini_text(const char16_t* text) {
  return kelda::kit::encode(kelda::kit::CodePage::cp1251, std::u16string_view(text));
}

// Mode 2: section "connect" of the set-up record's INI file.
bool read_ini_connection_params(Connection& c, const zn_conn_setup& setup, std::string& error) {
  // The scan is bounded by the array size, so a length equal to that size means the array holds no
  // terminator, which is refused below.
  const std::size_t length = strnlen(setup.ini_path, sizeof setup.ini_path);
  if (length == 0) {
    // "Не указан INI-файл с настройками"
    error = "\xCD\xE5 \xF3\xEA\xE0\xE7\xE0\xED INI-\xF4\xE0\xE9\xEB \xF1 \xED\xE0\xF1\xF2\xF0"
            "\xEE\xE9\xEA\xE0\xEC\xE8";
    return false;
  }
  if (length >= sizeof setup.ini_path) {
    // "Имя указанного INI-файла с настройками превышает допустимый размер"
    error = "\xC8\xEC\xFF \xF3\xEA\xE0\xE7\xE0\xED\xED\xEE\xE3\xEE INI-\xF4\xE0\xE9\xEB\xE0 "
            "\xF1 \xED\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE0\xEC\xE8 \xEF\xF0\xE5\xE2\xFB\xF8\xE0"
            "\xE5\xF2 \xE4\xEE\xEF\xF3\xF1\xF2\xE8\xEC\xFB\xE9 \xF0\xE0\xE7\xEC\xE5\xF0";
    return false;
  }
  const std::string path(setup.ini_path, length);
  const std::u16string file = kelda::kit::wide_path(path);
  char16_t address[128] = u"";
  // A missing key leaves the default empty string in the 128-unit buffer, which the next check
  // turns into an error.
  kelda::kit::ini_read_string(u"connect", u"trade-server-ip-address", u"", address, 128, file.c_str());
  if (address[0] == u'\0') {
    error = format("INI-file \"%s\". Can't read trade server IP address", kelda::kit::cp1251_from_utf8(path).c_str());
    return false;
  }
  const std::string dotted_address = narrow_ini_text(address);
  in_addr parsed{};
  // With AF_INET, inet_pton accepts only a dotted IPv4 address and writes it in network order,
  // which is what is stored at 226.
  if (::inet_pton(AF_INET, dotted_address.c_str(), &parsed) != 1) {
    error = format("INI-file \"%s\". Not valid trade server IP address set: \"%s\"", kelda::kit::cp1251_from_utf8(path).c_str(),
                   dotted_address.c_str());
    return false;
  }
  // Defaults are 0 for packets-tmo and 8192 for packets-size; both are stored on the connection at
  // once, before the port is checked.
  c.packets_tmo.store(kelda::kit::ini_read_int(u"connect", u"packets-tmo", 0, file.c_str()));
  c.packets_size.store(kelda::kit::ini_read_int(u"connect", u"packets-size", 8192, file.c_str()));
  const int check = kelda::kit::ini_read_int(u"connect", u"check-tmo", 150, file.c_str());
  const int port = kelda::kit::ini_read_int(u"connect", u"port", 0, file.c_str());
  // A port of 0 or below, or above 65535, is refused; for example, 70000 fails here.
  if (port <= 0 || !port_fits(static_cast<uint32_t>(port))) {
    error = format("INI-file \"%s\". Can't read trade server port", kelda::kit::cp1251_from_utf8(path).c_str());
    return false;
  }
  // A fresh record with version 1 and no proxy pointer, so a proxy can come only from
  // read_proxy_settings below.
  c.params = zn_conn_params{1, static_cast<uint16_t>(check), parsed.s_addr,
                            static_cast<uint32_t>(port), nullptr};
  c.has_proxy = read_proxy_settings(path, c.proxy);
  return true;
}

}  // namespace

// Chooses the source by setup.mode. Only a successful read reaches the time-out step at the end,
// and any unknown mode is reported with its number.
bool read_connection_params(Connection& c, const zn_conn_setup& setup, std::string& error) {
  bool ok = false;
  switch (setup.mode) {
    case ZN_SETUP_INI:
      ok = read_ini_connection_params(c, setup, error);
      break;
    case ZN_SETUP_RECORD:
      ok = take_record(c, setup.params, error);
      break;
    case ZN_SETUP_CALLBACK: {
      if (setup.callback == nullptr) {
        error = "\xCD\xE5 \xF3\xEA\xE0\xE7\xE0\xED \xE0\xE4\xF0\xE5\xF1 \xF4\xF3\xED\xEA\xF6\xE8"
                "\xE8 \xEE\xE1\xF0\xE0\xF2\xED\xEE\xE3\xEE \xE2\xFB\xE7\xEE\xE2\xE0 \xE4\xEB\xFF "
                "\xEF\xEE\xEB\xF3\xF7\xE5\xED\xE8\xFF \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xEE\xE2 "
                "\xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xFF";
        return false;
      }
      zn_conn_params* p = nullptr;
      // The callback gets user_data and the address of p; a zero return counts as refusal, and a
      // null p is still caught by take_record.
      if (setup.callback(setup.user_data, &p) == 0) {
        error = "\xCD\xE5 \xF3\xEA\xE0\xE7\xE0\xED\xFB \xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xFB "
                "\xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xFF";
        return false;
      }
      ok = take_record(c, p, error);
      break;
    }
    default:
      // "Способ установления соединения %ld не поддерживается"
      error = format("\xD1\xEF\xEE\xF1\xEE\xE1 \xF3\xF1\xF2\xE0\xED\xEE\xE2\xEB\xE5\xED\xE8\xFF "
                     "\xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xFF %ld \xED\xE5 \xEF\xEE\xE4\xE4"
                     "\xE5\xF0\xE6\xE8\xE2\xE0\xE5\xF2\xF1\xFF",
                     static_cast<long>(setup.mode));
      return false;
  }
  if (!ok) return false;
  // The check time-out is multiplied by second_ms(); with second_ms() returning 1000, a value of
  // 150 gives 150000 ms.
  c.link.set_check_timeout_ms(c.params.check_timeout * second_ms());
  return true;
}

}  // namespace kelda::dtcp
