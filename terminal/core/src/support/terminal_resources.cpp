// The terminal core's menu, tool bars, dialogs, pictures and version.
#include <mutex>

#include "register_terminal_images.h"
#include "terminal/login_dialog.h"
#include "terminal/main_frame.h"
#include "terminal/terminal_app.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/menu.h"
#include "ui/resources.h"

namespace kelda::terminal {
namespace {

using ui::MenuTemplateItem;
namespace cls = ui::class_name;
constexpr DWORD resource_visible = ui::ws::visible;

// A plain item has an id and flags but no children. A default item is a separator, and a popup has
// id 0 and holds its children.
MenuTemplateItem item(std::u16string text, UINT id, UINT flags = 0) { return {std::move(text), id, flags, {}}; }
MenuTemplateItem separator() { return {}; }
MenuTemplateItem popup(std::u16string text, std::vector<MenuTemplateItem> children) {
  return {std::move(text), 0, 0, std::move(children)};
}

// Three popups make up the menu. The "Списки" item starts grayed, and the window popup ends with a
// separator after its "Новое" submenu.
ui::MenuTemplate main_menu() {
  ui::MenuTemplate tpl;
  tpl.items = {
      popup(u"&Главное",
            {item(u"&Чистое подключение", cmd::clean_connect), item(u"&Установить соединение", cmd::connect),
             item(u"&Разорвать соединение", cmd::disconnect), separator(), item(u"&Новая заявка", cmd::new_order),
             popup(u"Н&астройки", {item(u"&Основные", cmd::settings_main),
                                  item(u"&Доступные соединения", cmd::connections),
                                  item(u"&Списки", cmd::lists, ui::mf::grayed), separator(),
                                  item(u"Со&хранить настройки в файл", cmd::save_config),
                                  item(u"&Загрузить настройки из файла", cmd::load_config)}),
             separator(), item(u"&Выход", cmd::exit)}),
      popup(u"&Окно", {popup(u"&Новое", {item(u"&Текущие параметры", cmd::current_params),
                                        item(u"&Котировки", cmd::quotes), item(u"&Сделки", cmd::trades),
                                        item(u"&Заявки", cmd::orders), item(u"Сто&п-заявки", cmd::stop_orders),
                                        item(u"&Лимиты по денеж. сред.", cmd::money_limits),
                                        item(u"Лимиты по &бумагам", cmd::depo_limits),
                                        popup(u"&Фьючерсы", {item(u"&Ограничения по кл. счетам", cmd::futures_limits),
                                                            item(u"&Позиции по кл. счетам", cmd::futures_holdings)}),
                                        item(u"&График", cmd::chart), item(u"Клиентский по&ртфель", cmd::portfolio),
                                        item(u"Нов&ости", cmd::news)}),
                      separator()}),
      popup(u"&?", {item(u"&О программе...", cmd::about)}),
  };
  return tpl;
}

// The OK button is centered: (138 - 50) / 2 = 44. The picture occupies the top 4..74, and the
// caption text sits below it at 78.
ui::DialogTemplate about_dialog() {
  ui::DialogTemplate tpl;
  tpl.cx = 138;
  tpl.cy = 120;
  tpl.caption = u"О программе KeldaMobile";
  tpl.items = {
      {cls::static_, u"", kAboutPictureId, resource_visible | ui::ss::bitmap | ui::ss::center_image, 4, 4, 130, 70, 0,
       231},
      {cls::static_, u"KeldaMobile", ui::id::static_text, resource_visible | ui::ss::center, 4, 78, 130, 10},
      {cls::button, u"OK", ui::id::ok, resource_visible | ui::ws::tab_stop | ui::bs::def_push_button, 44, 96, 50, 14},
  };
  return tpl;
}

// The combo box's height of 80 covers its drop-down list. The two 50-wide buttons at 14 and 74
// leave equal margins of 14 in the 138-wide dialog.
ui::DialogTemplate login_dialog() {
  ui::DialogTemplate tpl;
  tpl.cx = 138;
  tpl.cy = 110;
  tpl.caption = u"Идентификация";
  tpl.items = {
      {cls::combo_box, u"", login_id::server,
       resource_visible | ui::ws::tab_stop | ui::ws::vscroll | ui::cbs::drop_down_list, 4, 6, 130, 80},
      {cls::static_, u"Имя:", ui::id::static_text, resource_visible, 4, 26, 40, 10},
      {cls::edit, u"", login_id::name, resource_visible | ui::ws::tab_stop | ui::ws::border | ui::es::auto_hscroll, 46,
       24, 88, 13},
      {cls::static_, u"Пароль:", ui::id::static_text, resource_visible, 4, 44, 40, 10},
      {cls::edit, u"", login_id::password,
       resource_visible | ui::ws::tab_stop | ui::ws::border | ui::es::password | ui::es::auto_hscroll, 46, 42, 88, 13},
      {cls::button, u"Сохранить пароль", login_id::save, resource_visible | ui::ws::tab_stop | ui::bs::auto_check_box,
       4, 60, 130, 12},
      {cls::button, u"Да", ui::id::ok, resource_visible | ui::ws::tab_stop | ui::bs::def_push_button, 14, 84, 50, 14},
      {cls::button, u"Отмена", ui::id::cancel, resource_visible | ui::ws::tab_stop, 74, 84, 50, 14},
  };
  return tpl;
}

// A 0 in the button list is a gap, and the tips follow the buttons entry by entry. Both lists must
// keep the same five positions, with an empty tip for the gap.
ui::ToolbarTemplate toolbar(int size) {
  ui::ToolbarTemplate tpl;
  tpl.image_width = size;
  tpl.image_height = size;
  tpl.buttons = {cmd::prev_window, cmd::next_window, cmd::close_window, 0, cmd::exit};
  tpl.tips = {u"Предыдущее окно", u"Следующее окно", u"Закрыть окно", u"", u"Выход"};
  return tpl;
}

}  // namespace

// std::call_once makes later calls do nothing. A concurrent caller waits until the first
// registration is complete.
void register_terminal_resources() {
  static std::once_flag once;
  std::call_once(once, [] {
    register_terminal_images();
    ui::register_menu_template("", kMainMenuId, main_menu());
    // The same five-button toolbar is registered twice, once with 16-pixel images and once with
    // 32-pixel images, under two separate ids.
    ui::register_toolbar_template("", 128, toolbar(16));
    ui::register_toolbar_template("", 208, toolbar(32));
    ui::register_dialog_template("", kAboutDialogId, about_dialog());
    ui::register_dialog_template("", kLoginDialogId, login_dialog());
    // The program's file version (1.4), which the client library reports to
    // the server when it connects.
    ui::register_version_resource("", ui::VersionResource{1, 4, 0, 0});
  });
}

}  // namespace kelda::terminal
