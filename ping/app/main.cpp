// Pulsor: checks whether a host answers ICMP echo requests and how fast.
#include "ping/ping_dialog.h"
#include "platform/user_profile.h"
#include "ui/loop.h"
#include "ui/window.h"
#include "ui_qt/qt_ui.h"

int main(int argc, char** argv) {
  kelda::ui::QtUiOptions options = kelda::ui::qt_ui_options_from_args(argc, argv);
  options.title = "Pulsor";
  kelda::ui::QtUi ui(options);
  kelda::ping::register_ping_resources();
  kelda::platform::UserProfile profile(u"Vestrel", u"Pulsor");
  kelda::ping::PingDialog dialog(profile);
  // The window closed from outside (the window manager, the display gone)
  // closes the dialog as its own exit does.
  ui.set_close_handler(
      [&dialog] {
        if (dialog.hwnd()) {
          kelda::ui::post_message_always(dialog.hwnd(), kelda::ui::wm::close);
        } else {
          kelda::ui::post_quit_message(0);
        }
      },
      [&dialog] { return !kelda::ui::is_window(dialog.hwnd()) || !kelda::ui::is_window_visible(dialog.hwnd()); });
  dialog.do_modal(kelda::ui::Hwnd{});
  return 0;
}
