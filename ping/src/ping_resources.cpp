// The ping utility's dialogs, menu, tool bar and pictures.
#include <mutex>

#include "ping/ping_dialog.h"
#include "register_images.h"
#include "ui/controls.h"
#include "ui/menu.h"

namespace kelda::ping {
namespace {

using ui::DialogItem;
namespace cls = ui::class_name;

constexpr DWORD visible = ui::ws::visible;

// The main window, 138 by 154 dialog units and shown full screen: the host row at the top, the
// output box filling the middle from y 40 to 132, and the own-address line below it from y 136.
ui::DialogTemplate main_dialog() {
  ui::DialogTemplate tpl;
  tpl.cx = 138;
  tpl.cy = 154;
  tpl.caption = u"Pulsor";
  tpl.full_screen = true;
  // The picture static starts on the idle bitmap, the same one that on_init_dialog shows and
  // stop_ping puts back after a run.
  tpl.items = {
      {cls::static_, u"Host:", ui::id::static_text, visible, 4, 22, 22, 10},
      {cls::combo_box, u"", ping_id::host,
       visible | ui::ws::tab_stop | ui::cbs::drop_down | ui::cbs::auto_hscroll, 26, 20, 86, 70},
      {cls::static_, u"", ping_id::picture, visible | ui::ss::bitmap | ui::ws::border, 122, 21, 16, 14,
       0, ping_id::idle_picture},
      {cls::edit, u"", ping_id::output,
       visible | ui::ws::vscroll | ui::ws::border | ui::es::multiline | ui::es::read_only |
           ui::es::auto_vscroll,
       4, 40, 130, 92},
      {cls::static_, u"", ping_id::own_address, visible | ui::ss::center, 4, 136, 130, 12},
  };
  return tpl;
}

// The about box has the same size; each row pairs a label at x 4, 38 units wide, with its value at
// x 44, 90 units wide, so both end by x 134 inside the 138-unit width, with rows 11 units apart
// from y 32.
ui::DialogTemplate about_dialog() {
  ui::DialogTemplate tpl;
  tpl.cx = 138;
  tpl.cy = 154;
  tpl.caption = u"About Pulsor";
  tpl.full_screen = true;
  const DWORD label = visible;
  // The read-only history edit ends at y 134, which leaves the OK button from 138 to 151 inside
  // the 154-unit height.
  tpl.items = {
      {cls::static_, u"", ui::id::static_text, visible | ui::ss::icon, 124, 2, 10, 10, 0, ping_id::icon},
      {cls::static_, u"Version:", ui::id::static_text, label, 4, 32, 38, 10},
      {cls::static_, u"1.4", ui::id::static_text, label, 44, 32, 90, 10},
      {cls::static_, u"Date:", ui::id::static_text, label, 4, 43, 38, 10},
      {cls::static_, u"8. february 2005", ui::id::static_text, label, 44, 43, 90, 10},
      {cls::static_, u"Author:", ui::id::static_text, label, 4, 54, 38, 10},
      {cls::static_, u"KeldaMobile team", ui::id::static_text, label, 44, 54, 90, 10},
      {cls::static_, u"Contact:", ui::id::static_text, label, 4, 65, 38, 10},
      {cls::static_, u"support@kelda.example", ui::id::static_text, label, 44, 65, 90, 10},
      {cls::static_, u"Website:", ui::id::static_text, label, 4, 76, 38, 10},
      {cls::static_, u"www.kelda.example", ui::id::static_text, label, 44, 76, 90, 10},
      {cls::static_, u"Versioninformations:", ui::id::static_text, label, 4, 89, 130, 10},
      {cls::edit,
       u"1.4: unprivileged ICMP sockets, recent hosts kept per user.\r\n"
       u"1.3: look-ups on threads of their own.\r\n1.0: first version.",
       ping_id::about_history,
       visible | ui::ws::vscroll | ui::ws::border | ui::es::multiline | ui::es::read_only, 4, 100, 130,
       34},
      {cls::button, u"OK", ui::id::ok, visible | ui::ws::tab_stop | ui::bs::def_push_button, 44, 138, 50,
       13},
  };
  return tpl;
}

}  // namespace

void register_ping_resources() {
  static std::once_flag once;
  // call_once lets every dialog owner or test call this freely while the images, both dialogs, the
  // tool bar and the menu are registered only once per process; it has to run before a dialog is
  // built from these ids.
  std::call_once(once, [] {
    register_images();
    ui::register_dialog_template("", ping_id::dialog, main_dialog());
    ui::register_dialog_template("", ping_id::about_dialog, about_dialog());
    // The tool bar's three 16-by-16 buttons send the same repeat-mode commands as the menu
    // entries, so on_command handles a tap and a menu choice alike.
    ui::register_toolbar_template(
        "", ping_id::toolbar,
        {16, 16, {ping_id::mode_once, ping_id::mode_four, ping_id::mode_continuous},
         {u"One request", u"Four requests", u"Continuous"}});
    ui::MenuTemplate menu;
    // One drop-down named Menu holds the three modes, an empty entry, About and Exit; their ids
    // are the cases that PingDialog::on_command handles.
    menu.items = {{u"Menu", 0, 0,
                   {{u"One request", ping_id::mode_once},
                    {u"Four requests", ping_id::mode_four},
                    {u"Continuous", ping_id::mode_continuous},
                    {},
                    {u"About...", ping_id::about},
                    {u"Exit", ping_id::exit}}}};
    ui::register_menu_template("", ping_id::menu, std::move(menu));
  });
}

}  // namespace kelda::ping
