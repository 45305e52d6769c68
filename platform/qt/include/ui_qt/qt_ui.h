// The Qt 6 backend of the user-interface layer, for programs with a screen.
//
// QtUi makes the calling thread the user-interface thread (it becomes Qt's
// GUI thread; a QApplication is made when the program has none), shows the
// emulated handheld screen as one window whose pixels are the layer's
// framebuffer, feeds the stylus (mouse) and keys to the layer, and paints
// everything through QPainter. Programs run the layer's loops
// (ui::run_message_loop()), not Qt's. Under QT_QPA_PLATFORM=offscreen nothing
// is shown and everything still works, which is how tests run.
//
// This header carries no Qt types. Threading: construct, use and destroy on
// one thread; one QtUi at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/backend.h"
#include "ui/export.h"
#include "ui/gdi.h"

namespace kelda::ui {

struct QtUiOptions {
  ScreenConfig screen;
  bool show_window = true;
  int zoom = 1;  // the window shows each screen pixel as zoom x zoom pixels
  std::string title = "KeldaMobile";
};

// Reads "--screen=WxH" and "--zoom=N" from a command line; other arguments
// are left alone. Bad values keep the defaults.
KELDA_UI_API QtUiOptions qt_ui_options_from_args(int argc, char** argv);

class KELDA_UI_API QtUi {
 public:
  // Opens the display (Qt's application object, when none exists yet).
  // When no display can be opened it says so on stderr and ends the process
  // with status 1.
  explicit QtUi(QtUiOptions options = {});
  ~QtUi();
  QtUi(const QtUi&) = delete;
  QtUi& operator=(const QtUi&) = delete;

  // The framebuffer once the work pending has run (paints included).
  Bitmap screenshot() const;
  // The framebuffer as last painted, running nothing: what the screen shows
  // at this turn of a loop.
  Bitmap painted() const;
  // Writes the framebuffer as a PNG file (whole-file write); false on failure.
  bool save_screenshot(const std::string& png_path) const;

  // The program's orderly exit, for when the window is closed from outside
  // (the window manager's close button, Alt+F4, the session ending) and when
  // the display goes away (the X server ends, a forwarded link drops).
  // `close` asks for it (it posts the exit to the main window, say) and runs
  // on the user-interface thread; `closed` answers whether it has finished.
  // The window stays while the program closes. Without a handler, a close
  // posts a quit.
  //
  // When the display is gone the process cannot go on: the program's loops
  // are left as they are, `close` is asked and the layer's loop runs (without
  // Qt) until `closed` holds or a quit is posted; the windows left are
  // destroyed and the process ends with status 0, without returning (1 when
  // the display went before a handler was set: the program was starting).
  void set_close_handler(std::function<void()> close, std::function<bool()> closed);
  // A close the window manager asks for while the display is there (its
  // close button, Alt+F4): `window_close` runs on the user-interface thread
  // in place of `close`, and may ask the user before it closes (a lost
  // display or a window destroyed by another program still goes to `close`,
  // which must not ask). Without it, such a close goes to `close` as well.
  void set_window_close_handler(std::function<void()> window_close);

  // Asks the window manager to raise the program's window and give it the
  // keyboard, restoring it when minimised (another start of the program
  // wants it seen). Nothing without a shown window.
  void bring_to_front();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelda::ui
