// The proxy settings dialog (PROXY_CFG_DIALOG) and the proxy's name and
// password dialog (PROXY_NAME_PASSWORD_DIALOG): their templates in English
// and Russian, their dialog procedures, and zn_tcp_config_proxy_settings.
#include "proxy_dialogs.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>
#include <optional>

#include "kit/codepage.h"
#include "kit/dialog_box.h"
#include "kit/dialog_helpers.h"
#include "kit/messages.h"
#include "kit/resources.h"
#include "kit/typed_text.h"
#include "kit/wipe.h"
#include "proxy.h"
#include "ui/controls.h"
#include "ui/ip_address.h"
#include "ui/services.h"
#include "ui/window.h"

namespace kelda::dtcp {

namespace {

namespace ids = proxy_ids;
using ui::Hwnd;

// The texts of one language's templates.
struct DialogTexts {
  // Used by register_templates to build the localised resource names under which this language's
  // two dialogs are registered.
  uint16_t language;
  const char16_t* settings_caption;
  const char16_t* use_proxy;
  const char16_t* address;
  const char16_t* port;
  const char16_t* protocol;
  const char16_t* ask;
  const char16_t* stored;
  const char16_t* user_name;
  const char16_t* password;
  const char16_t* enter;
  const char16_t* cancel;
  const char16_t* help;
  const char16_t* login_caption;
  // Indexed by protocol number minus one: open() adds entry protocol-1 to the list for each
  // protocol number from 1 to 4.
  const char16_t* protocols[4];
};

const DialogTexts kEnglish{
    kelda::kit::kLanguageEnglish,
    u"Internet connection",
    u"Access Internet using a proxy server",
    u"Address:",
    u"Port:",
    u"Protocol:",
    u"Ask name and password during connection",
    u"Load name and password from file",
    u"User name:",
    u"Password:",
    u"&Enter",
    u"&Cancel",
    u"&Help",
    u"User Login",
    {u"CONNECT through HTTP port of proxy server", u"SOCKS5 protocol without user identification",
     u"SOCKS5 protocol with identification by name and password",
     u"CONNECT through HTTP port with identification by name and password"},
};

const DialogTexts kRussian{
    kelda::kit::kLanguageRussian,
    u"Подключение к Интернету",
    u"Подключаться к Интернету через прокси-сервер",
    u"Адрес:",
    u"Порт:",
    u"Протокол:",
    u"Запрашивать имя и пароль при подключении",
    u"Загружать имя и пароль из файла",
    u"Имя:",
    u"Пароль:",
    u"&Ввод",
    u"&Отмена",
    u"&Справка",
    u"Вход пользователя",
    {u"CONNECT через HTTP-порт прокси-сервера", u"Протокол SOCKS5 без идентификации пользователя",
     u"Протокол SOCKS5 с идентификацией по имени и паролю",
     u"CONNECT через HTTP-порт с идентификацией по имени и паролю"},
};

// Any language other than Russian, an unset one included, gets the English texts.
const DialogTexts& texts_for(const Locale& locale) {
  return locale.language == kelda::kit::kLanguageRussian ? kRussian : kEnglish;
}

// Messages of the settings dialog (shown in Russian whatever the language).
constexpr const char16_t* kNoAddress = u"Не указан IP-адрес прокси - сервера.";
constexpr const char16_t* kBadAddress = u"Неверно указан IP-адрес прокси - сервера.";
constexpr const char16_t* kNoPort = u"Не указан IP-порт прокси - сервера.";
constexpr const char16_t* kBadPort = u"Неверно указан IP-порт прокси - сервера.";
constexpr const char16_t* kErrorCaption = u"Ошибка";

// Every focusable control is visible and a tab stop; edits add a border and horizontal scrolling,
// so text longer than the box can still be typed.
constexpr DWORD kTab = ui::ws::visible | ui::ws::tab_stop;
constexpr DWORD kEdit = kTab | ui::ws::border | ui::es::auto_hscroll;

// Static text with the shared static id and a fixed height of 10; only the text, position and
// width vary.
ui::DialogItem label(const char16_t* text, int x, int y, int cx) {
  return {ui::class_name::static_, text, ui::id::static_text, ui::ws::visible, x, y, cx, 10};
}

ui::DialogTemplate settings_template(const DialogTexts& t) {
  // The check box and the first radio button take two lines: their longer
  // texts (the Russian ones above all) do not fit the screen's width on one.
  ui::DialogTemplate d;
  // Items are listed in tab order; ws::group on the first radio button and again on the user-name
  // edit makes the two radio buttons one group.
  d.style |= ui::ds::center;
  d.cx = 150;
  d.cy = 168;
  d.caption = t.settings_caption;
  d.items = {
      {ui::class_name::button, t.use_proxy, ids::use_proxy, kTab | ui::bs::auto_check_box | ui::bs::multiline, 5, 4,
       140, 20},
      label(t.address, 5, 29, 42),
      {ui::class_name::ip_address, u"", ids::address, kTab | ui::ws::border, 50, 27, 95, 12},
      label(t.port, 5, 44, 42),
      {ui::class_name::edit, u"", ids::port, kEdit | ui::es::number, 50, 42, 40, 12},
      label(t.protocol, 5, 57, 60),
      {ui::class_name::combo_box, u"", ids::protocol,
       kTab | ui::ws::vscroll | ui::cbs::drop_down_list | ui::cbs::sort | ui::cbs::has_strings, 5,
       67, 140, 60},
      {ui::class_name::button, t.ask, ids::ask,
       kTab | ui::ws::group | ui::bs::auto_radio_button | ui::bs::multiline, 5, 82, 140, 20},
      {ui::class_name::button, t.stored, ids::stored, kTab | ui::bs::auto_radio_button, 5, 103, 140,
       12},
      label(t.user_name, 5, 120, 42),
      {ui::class_name::edit, u"", ids::user_name, kEdit | ui::ws::group, 50, 118, 95, 12},
      label(t.password, 5, 135, 42),
      {ui::class_name::edit, u"", ids::password, kEdit | ui::es::password, 50, 133, 95, 12},
      {ui::class_name::button, t.enter, ui::id::ok, kTab | ui::ws::group | ui::bs::def_push_button,
       5, 150, 44, 14},
      {ui::class_name::button, t.cancel, ui::id::cancel, kTab | ui::bs::push_button, 53, 150, 44, 14},
      {ui::class_name::button, t.help, ids::help, kTab | ui::bs::push_button, 101, 150, 44, 14},
  };
  return d;
}

// Only the two edits and Enter and Cancel; the caption set here is replaced at run time with the
// proxy's host name and endpoint.
ui::DialogTemplate login_template(const DialogTexts& t) {
  ui::DialogTemplate d;
  d.style |= ui::ds::center;
  d.cx = 150;
  d.cy = 62;
  d.caption = t.login_caption;
  d.items = {
      label(t.user_name, 5, 7, 42),
      {ui::class_name::edit, u"", ids::login_name, kEdit, 50, 5, 95, 12},
      label(t.password, 5, 22, 42),
      {ui::class_name::edit, u"", ids::login_password, kEdit | ui::es::password, 50, 20, 95, 12},
      {ui::class_name::button, t.enter, ui::id::ok, kTab | ui::bs::def_push_button, 30, 42, 44, 14},
      {ui::class_name::button, t.cancel, ui::id::cancel, kTab | ui::bs::push_button, 78, 42, 44, 14},
  };
  return d;
}

void register_templates() {
  static std::once_flag once;
  // call_once registers both languages' templates once per process, however many threads open
  // dialogs; later calls return at once.
  std::call_once(once, [] {
    for (const DialogTexts* t : {&kEnglish, &kRussian}) {
      // The resource name joins the base name with the language and the default sub-language, so
      // each language gets its own registered copy of both dialogs.
      const auto name = [&](const char16_t* base) {
        return ui::ResourceName(
            kelda::kit::localized_resource_name(base, t->language, kelda::kit::kSubLanguageDefault));
      };
      ui::register_dialog_template(kDialogModule, name(u"PROXY_CFG_DIALOG"), settings_template(*t));
      ui::register_dialog_template(kDialogModule, name(u"PROXY_NAME_PASSWORD_DIALOG"),
                                   login_template(*t));
    }
  });
}

// Both directions use code page 1251, so the name and password fields hold their text in that
// page.
std::u16string wide_text(std::string_view text) { return kelda::kit::decode(kelda::kit::CodePage::cp1251, text); }
std::string narrow_text(std::u16string_view text) { return kelda::kit::encode(kelda::kit::CodePage::cp1251, text); }

std::string proxy_dotted(uint32_t address) {
  // Memory order again, as in proxy_endpoint_text: an address in network order prints as its usual
  // dotted form.
  const auto* b = reinterpret_cast<const uint8_t*>(&address);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
         std::to_string(b[3]);
}

// The proxy's host name by a reverse look-up, or "Proxy server".
std::string proxy_host_name(uint32_t address) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = address;
  char host[NI_MAXHOST] = "";
  // NI_NAMEREQD makes the look-up fail instead of returning the numeric address when no name is
  // found, so that case falls back to the fixed text.
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) != 0) {
    return "Proxy server";
  }
  return host;
}

// ---- the settings dialog ----

class SettingsDialog {
 public:
  SettingsDialog(zn_proxy_params& proxy, const DialogTexts& texts) : proxy_(proxy), texts_(texts) {}

  // Returns 1 for messages it handled; a command from any control other than the three buttons
  // re-runs update_enabling and returns 0, so ticking the check box or changing the protocol or
  // radio button updates which fields are enabled. Help is taken but does nothing.
  intptr_t procedure(Hwnd dialog, UINT message, WPARAM wparam) {
    if (message == ui::wm::init_dialog) {
      open(dialog);
      return 1;
    }
    if (message != ui::wm::command) return 0;
    const int id = ui::lo_word(wparam);
    switch (id) {
      case ui::id::ok:
        enter(dialog);
        return 1;
      case ui::id::cancel:
        ui::end_dialog(dialog, ui::id::cancel);
        return 1;
      case ids::help:
        return 1;
      default:
        update_enabling(dialog);
        return 0;
    }
  }

 private:
  void open(Hwnd dialog) {
    ui::check_dlg_button(dialog, ids::use_proxy, proxy_.use_proxy == 1 ? ui::bst::checked
                                                                        : ui::bst::unchecked);
    const Hwnd list = ui::get_dlg_item(dialog, ids::protocol);
    // A stored protocol outside 1 to 4 is shown as SOCKS5 without identification.
    const uint32_t current = proxy_.protocol >= 1 && proxy_.protocol <= 4 ? proxy_.protocol : kProxySocks5;
    for (uint32_t protocol = 1; protocol <= 4; ++protocol) {
      // The list is sorted, so an entry's position need not match its protocol; each entry carries
      // its protocol number as item data, and the current one is found by that data, not by index.
      const LRESULT at = ui::send_message(list, ui::cb::add_string, 0,
                                          reinterpret_cast<LPARAM>(texts_.protocols[protocol - 1]));
      ui::send_message(list, ui::cb::set_item_data, static_cast<WPARAM>(at), protocol);
    }
    for (LRESULT i = 0, n = ui::send_message(list, ui::cb::get_count); i < n; ++i) {
      if (static_cast<uint32_t>(ui::send_message(list, ui::cb::get_item_data, i)) == current) {
        ui::send_message(list, ui::cb::set_cur_sel, static_cast<WPARAM>(i));
      }
    }
    ui::check_radio_button(dialog, ids::ask, ids::stored,
                           proxy_.get_password_mode == 0 ? ids::ask : ids::stored);
    // An address of 0 leaves the control blank, which enter() then reports as a missing address.
    if (proxy_.address != 0) {
      const auto* b = reinterpret_cast<const uint8_t*>(&proxy_.address);  // network order
      ui::send_dlg_item_message(dialog, ids::address, ui::ipm::set_address, 0,
                                static_cast<LPARAM>(ui::make_ip_address(b[0], b[1], b[2], b[3])));
    }
    ui::set_dlg_item_text(dialog, ids::port, wide_text(std::to_string(proxy_.port)));
    // Typing is limited to kMaxProxyField characters, the most set_proxy_field stores, and the
    // stored fields are read with strnlen up to the same limit.
    for (int id : {ids::user_name, ids::password}) {
      ui::send_dlg_item_message(dialog, id, ui::em::limit_text, kMaxProxyField);
    }
    ui::set_dlg_item_text(dialog, ids::user_name,
                          wide_text(std::string_view(proxy_.user_name, strnlen(proxy_.user_name, kMaxProxyField))));
    ui::set_dlg_item_text(dialog, ids::password,
                          wide_text(std::string_view(proxy_.password, strnlen(proxy_.password, kMaxProxyField))));
    update_enabling(dialog);
  }

  // Returns 0 when nothing is selected, which the combo box reports as a negative index; enter()
  // then stores SOCKS5.
  static uint32_t selected_protocol(Hwnd dialog) {
    const LRESULT at = ui::send_dlg_item_message(dialog, ids::protocol, ui::cb::get_cur_sel);
    if (at < 0) return 0;
    return static_cast<uint32_t>(ui::send_dlg_item_message(dialog, ids::protocol, ui::cb::get_item_data,
                                                           static_cast<WPARAM>(at)));
  }

  static void update_enabling(Hwnd dialog) {
    // Each level needs the one above: address, port and protocol need the check box, the
    // ask/stored pair also needs a login protocol, and the name and password edits also need
    // stored. With the box ticked and plain SOCKS5, only address, port and protocol are enabled.
    const bool on = ui::is_dlg_button_checked(dialog, ids::use_proxy) == ui::bst::checked;
    const uint32_t protocol = selected_protocol(dialog);
    const bool login = on && (protocol == kProxySocks5Login || protocol == kProxyHttpLogin);
    const bool stored = login && ui::is_dlg_button_checked(dialog, ids::stored) == ui::bst::checked;
    for (int id : {ids::address, ids::port, ids::protocol}) kelda::kit::enable_dialog_item(dialog, id, on);
    for (int id : {ids::ask, ids::stored}) kelda::kit::enable_dialog_item(dialog, id, login);
    for (int id : {ids::user_name, ids::password}) kelda::kit::enable_dialog_item(dialog, id, stored);
    kelda::kit::enable_dialog_item(dialog, ui::id::ok, true);
  }

  void enter(Hwnd dialog) {
    if (ui::is_dlg_button_checked(dialog, ids::use_proxy) != ui::bst::checked) {
      proxy_.use_proxy = 0;  // the other settings stay as they were
      ui::end_dialog(dialog, ui::id::ok);
      return;
    }
    std::u16string errors;
    std::optional<int> focus;
    // Every failed check adds its message on a new line and only the first failure sets the focus,
    // so one message box lists all problems.
    auto fail = [&](const char16_t* text, int id) {
      errors += text;
      errors += u'\n';
      if (!focus) focus = id;
    };
    DWORD address = 0;
    // A wholly empty control is reported as missing; otherwise get_address must report all four
    // fields filled.
    if (ui::send_dlg_item_message(dialog, ids::address, ui::ipm::is_blank) != 0) {
      fail(kNoAddress, ids::address);
    } else if (ui::send_dlg_item_message(dialog, ids::address, ui::ipm::get_address, 0,
                                         reinterpret_cast<LPARAM>(&address)) != 4) {
      fail(kBadAddress, ids::address);  // a field left blank
    }
    const std::string port = narrow_text(ui::get_dlg_item_text(dialog, ids::port));
    unsigned long port_value = 0;
    // At most five digits, so stoul cannot overflow and runs only on digit strings; the value must
    // then be 1 to 65535. "70000" passes the length and digit checks but fails the range, and "0"
    // fails as zero.
    if (port.empty()) {
      fail(kNoPort, ids::port);
    } else if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
               (port_value = std::stoul(port)) == 0 || port_value > 65535) {
      fail(kBadPort, ids::port);
    }
    const std::u16string user_name = ui::get_dlg_item_text(dialog, ids::user_name);
    std::u16string password = ui::get_dlg_item_text(dialog, ids::password);
    // Both texts must be storable lines even when their edits are disabled; the password copy read
    // for the check is wiped at once, and the field is read again below to be stored.
    if (!kit::storable_line(user_name)) fail(kit::refused_field_message(texts_.user_name).c_str(), ids::user_name);
    if (!kit::storable_line(password)) fail(kit::refused_field_message(texts_.password).c_str(), ids::password);
    kelda::kit::wipe(password);
    // On any failure the dialog stays open with the first failing control focused, and nothing is
    // written to proxy_.
    if (focus) {
      ui::set_focus(ui::get_dlg_item(dialog, *focus));
      ui::message_box(dialog, errors, kErrorCaption, ui::mb::ok | ui::mb::icon_error);
      return;
    }
    proxy_.use_proxy = 1;
    // The four fields go in order to consecutive bytes, so the first field is the first byte in
    // memory, the order open() reads back.
    const uint8_t bytes[4] = {ui::ip_address_field(address, 0), ui::ip_address_field(address, 1),
                              ui::ip_address_field(address, 2), ui::ip_address_field(address, 3)};
    std::memcpy(&proxy_.address, bytes, sizeof bytes);  // network order
    proxy_.port = static_cast<uint32_t>(port_value);
    proxy_.protocol = selected_protocol(dialog);
    if (proxy_.protocol == 0) proxy_.protocol = kProxySocks5;
    proxy_.get_password_mode =
        ui::is_dlg_button_checked(dialog, ids::stored) == ui::bst::checked ? 1 : 0;
    // The name and password are stored whatever the protocol and mode, cut to kMaxProxyField bytes
    // and zero-filled.
    set_proxy_field(proxy_.user_name, narrow_text(ui::get_dlg_item_text(dialog, ids::user_name)));
    set_proxy_field(proxy_.password, narrow_text(ui::get_dlg_item_text(dialog, ids::password)));
    ui::end_dialog(dialog, ui::id::ok);
  }

  zn_proxy_params& proxy_;
  const DialogTexts& texts_;
};

}  // namespace

// The dialog edits a copy; the caller's structure changes only on OK, so Cancel leaves it as it
// was.
bool run_proxy_settings_dialog(zn_proxy_params& proxy, uintptr_t owner, const Locale& locale) {
  register_templates();
  zn_proxy_params edited = proxy;
  SettingsDialog dialog(edited, texts_for(locale));
  const intptr_t result = kelda::kit::localized_dialog_box(
      kDialogModule, u"PROXY_CFG_DIALOG",
      [&dialog](Hwnd h, UINT m, WPARAM w, LPARAM) { return dialog.procedure(h, m, w); },
      Hwnd(owner), locale.language, locale.sub_language);
  if (result != ui::id::ok) return false;
  proxy = edited;
  return true;
}

bool run_proxy_login_dialog(zn_proxy_params& proxy, uintptr_t owner, const Locale& locale) {
  register_templates();
  // Looked up here, on the asking thread, not on the user-interface thread.
  const std::u16string title = wide_text(proxy_host_name(proxy.address) + " [" + proxy_dotted(proxy.address) +
                                         ":" + std::to_string(proxy.port) + "]");
  const std::u16string stored_name =
      wide_text(std::string_view(proxy.user_name, strnlen(proxy.user_name, kMaxProxyField)));
  const DialogTexts& texts = texts_for(locale);
  std::string name;
  std::string password;
  // Captures name and password by reference and sets them only when both typed texts are storable
  // lines, so a refused attempt leaves them unchanged and the dialog stays open.
  auto procedure = [&](Hwnd dialog, UINT message, WPARAM wparam, LPARAM) -> intptr_t {
    if (message == ui::wm::init_dialog) {
      ui::set_window_text(dialog, title);
      for (int id : {ids::login_name, ids::login_password}) {
        ui::send_dlg_item_message(dialog, id, ui::em::limit_text, kMaxProxyField);
      }
      ui::set_dlg_item_text(dialog, ids::login_name, stored_name);
      return 1;
    }
    if (message != ui::wm::command) return 0;
    const int id = ui::lo_word(wparam);
    if (id == ui::id::ok) {
      const std::u16string typed_name = ui::get_dlg_item_text(dialog, ids::login_name);
      std::u16string typed_password = ui::get_dlg_item_text(dialog, ids::login_password);
      const bool name_ok = kit::storable_line(typed_name);
      const bool password_ok = kit::storable_line(typed_password);
      if (name_ok && password_ok) {
        name = narrow_text(typed_name);
        password = narrow_text(typed_password);
      }
      kelda::kit::wipe(typed_password);
      if (!name_ok || !password_ok) {
        // If both texts are refused, the focus and the message go to the name field; if only the
        // password is refused, to the password field.
        const int refused = name_ok ? ids::login_password : ids::login_name;
        ui::set_focus(ui::get_dlg_item(dialog, refused));
        ui::message_box(dialog, kit::refused_field_message(name_ok ? texts.password : texts.user_name), kErrorCaption,
                        ui::mb::ok | ui::mb::icon_error);
        return 1;
      }
      ui::end_dialog(dialog, ui::id::ok);
      return 1;
    }
    if (id == ui::id::cancel) {
      ui::end_dialog(dialog, ui::id::cancel);
      return 1;
    }
    return 0;
  };
  const intptr_t result =
      kelda::kit::localized_dialog_box(kDialogModule, u"PROXY_NAME_PASSWORD_DIALOG", procedure,
                                Hwnd(owner), locale.language, locale.sub_language);
  // On OK the collected name and password replace the stored ones through set_proxy_field; on
  // Cancel the structure is untouched.
  if (result != ui::id::ok) return false;
  set_proxy_field(proxy.user_name, name);
  set_proxy_field(proxy.password, password);
  return true;
}

int32_t config_proxy_settings(uintptr_t owner, const std::string& ini_path, zn_proxy_params* proxy,
                              const Locale& locale) {
  // Settings come from the caller's structure when given, else from the INI file; with neither, 0
  // is returned and no dialog is shown.
  zn_proxy_params settings{};
  if (proxy != nullptr) {
    settings = *proxy;
  } else if (ini_path.empty()) {
    return 0;
  } else {
    read_proxy_settings(ini_path, settings);
  }
  if (!run_proxy_settings_dialog(settings, owner, locale)) return 0;
  // Settings that could not be stored are not reported as saved.
  if (!ini_path.empty() && !write_proxy_settings(ini_path, settings)) return 0;
  // The caller's structure is updated only after the dialog returned OK and any INI write
  // succeeded; 1 means both happened.
  if (proxy != nullptr) *proxy = settings;
  return 1;
}

}  // namespace kelda::dtcp
