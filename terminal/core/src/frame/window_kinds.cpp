// The registry of window kinds and the base of the data windows.
#include "terminal/window_kinds.h"

#include <algorithm>

#include "terminal/instrument_pickers.h"
#include "terminal/layout_files.h"

namespace kelda::terminal {
namespace {

// A function-local static is built on first use, so registrations made from other files' static
// initialisers do not depend on the order in which files are initialised.
std::vector<WindowKind>& kind_registry() {
  static std::vector<WindowKind> kinds;
  return kinds;
}

}  // namespace

// Registering a kind that is already present replaces it. The old entry is removed and the new one
// is appended, so the registry holds at most one entry per kind and the latest registration wins.
void register_window_kind(WindowKind kind) {
  unregister_window_kind(kind.kind);
  kind_registry().push_back(std::move(kind));
}

void unregister_window_kind(int kind) {
  std::erase_if(kind_registry(), [kind](const WindowKind& k) { return k.kind == kind; });
}

// Returns the first kind with this command, in registration order; commands are not checked for
// duplicates. The pointer refers into the vector, so a later register or unregister can invalidate
// it.
const WindowKind* find_window_kind_by_command(UINT command) {
  for (const WindowKind& k : kind_registry()) {
    if (k.command == command) return &k;
  }
  return nullptr;
}

const WindowKind* find_window_kind(int kind) {
  for (const WindowKind& k : kind_registry()) {
    if (k.kind == kind) return &k;
  }
  return nullptr;
}

namespace {
std::vector<std::pair<UINT, CommandHandler>>& handlers() {
  static std::vector<std::pair<UINT, CommandHandler>> list;
  return list;
}
}  // namespace

// Same replace-then-append rule as register_window_kind, so each command has at most one handler.
void register_command_handler(UINT command, CommandHandler handler) {
  std::erase_if(handlers(), [command](const auto& h) { return h.first == command; });
  handlers().emplace_back(command, std::move(handler));
}

const CommandHandler* find_command_handler(UINT command) {
  for (const auto& h : handlers()) {
    if (h.first == command) return &h.second;
  }
  return nullptr;
}

// A negative bottom stretches the child to the client's bottom edge. For example, top 20, bottom
// -1 and a client height of 300 give a child 280 high and as wide as the client.
void TerminalWindow::fill_band(ui::Hwnd child, int top, int bottom) const {
  const RECT r = client_rect();
  ui::move_window(child, 0, top, r.right, (bottom < 0 ? r.bottom : bottom) - top, true);
}

LRESULT TerminalWindow::window_proc(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case UM_IDENTITY:
      // The returned pointer is into caption_ and stays valid only while the window lives and its
      // caption is unchanged.
      return static_cast<LRESULT>(reinterpret_cast<intptr_t>(caption_.c_str()));
    case UM_ISKIND:
      return static_cast<int>(wparam) == kind_ ? 1 : 0;
    case UM_GETKIND:
      return kind_;
    // Appends an [ActiveWndN] section, N taken from wparam, holding type and caption, then the
    // window's own keys. A null target string returns 0 and writes nothing.
    case UM_SAVESTATE: {
      auto* out = reinterpret_cast<std::string*>(lparam);
      if (out == nullptr) return 0;
      *out += "[ActiveWnd" + std::to_string(static_cast<int>(wparam)) + "]\n";
      SectionText keys;
      keys.put_int("type", kind_);
      keys.put("caption", caption_);
      write_state(keys);
      *out += keys.text();
      *out += "\n";
      return 1;
    }
    case ui::wm::set_focus:
      // A window of the view takes no typing: the keyboard button a dialog
      // or the order window showed goes with their focus. The order window
      // answers this itself.
      take_focus_without_input_panel();
      return default_proc(msg, wparam, lparam);
    default:
      return default_proc(msg, wparam, lparam);
  }
}

}  // namespace kelda::terminal
