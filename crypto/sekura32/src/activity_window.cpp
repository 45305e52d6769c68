// The activity window: a modeless "Please, wait" dialog with a line of
// progress marks, made on the user-interface thread (for a worker too), fed
// by the default progress hook, and closed by skStopActivity. Handles are
// kept in a registry: the hook and skStopActivity ignore any other value.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "frame.h"
#include "kit/codepage.h"
#include "prompt_layout.h"
#include "prompt_templates.h"
#include "ui/dialog.h"
#include "ui/loop.h"
#include "ui/window.h"
#include "platform/thread_annotations.h"

namespace kelda::sekura32 {
namespace {

// Private message number posted to the dialog to append a mark; its lparam carries a heap copy of
// the mark text.
constexpr UINT kAddMark = ui::wm::user + 21;
// The shown line keeps only its newest 255 characters, and older marks scroll off the front.
constexpr std::size_t kShownLineRoom = 255;

struct Activity {
  std::u16string title, text;
  std::u16string line;  // the newest marks, at most 255 characters
  // Atomic because the dialog's command handling writes it on the user-interface thread while the
  // tick reads it on the caller's thread.
  std::atomic<uint32_t> result{0};
  ui::Hwnd window;
};

kelda::platform::AnnotatedMutex registry_mutex;
std::map<uintptr_t, std::shared_ptr<Activity>>& registry() KELDA_REQUIRES(registry_mutex) {
  // Allocated once and never deleted, so the registry stays usable even late in shutdown; keys are
  // window handle values.
  static auto* live = new std::map<uintptr_t, std::shared_ptr<Activity>>();
  return *live;
}

// Returns a shared copy, so the Activity outlives the lock even if skStopActivity erases the entry
// right after.
std::shared_ptr<Activity> find(void* handle) {
  kelda::platform::Lock lock(registry_mutex);
  auto found = registry().find(reinterpret_cast<uintptr_t>(handle));
  return found != registry().end() ? found->second : nullptr;
}

void add_mark(Activity& a, const char* mark) {
  a.line += kit::decode(kit::CodePage::cp866, mark);
  // With 250 characters shown and a 10-character mark, the line grows to 260 and the first 5 are
  // erased.
  if (a.line.size() > kShownLineRoom) a.line.erase(0, a.line.size() - kShownLineRoom);
  ui::set_dlg_item_text(a.window, kControlAnswer, a.line);
}

// Its signature fits post_message's release routine, and the window procedure also calls it after
// a delivered mark.
void release_mark(WPARAM, LPARAM mark) { delete[] reinterpret_cast<char*>(mark); }

// Answers 1 for handled messages; 0 leaves the message to default dialog processing.
intptr_t activity_procedure(ui::Hwnd dialog, UINT message, WPARAM wparam, LPARAM lparam, Activity& a) {
  switch (message) {
    case ui::wm::init_dialog:
      a.window = dialog;
      if (!a.title.empty()) ui::set_window_text(dialog, a.title);
      if (!a.text.empty()) ui::set_dlg_item_text(dialog, kControlPrompt, a.text);
      grow_for_texts(dialog);
      return 1;
    case kAddMark:  // the payload is ours once delivered
      add_mark(a, reinterpret_cast<const char*>(lparam));
      release_mark(0, lparam);
      return 1;
    case ui::wm::command:
      // A later button press overwrites an earlier one, and the tick reports whichever came last.
      if (ui::lo_word(wparam) == kControlCancel) a.result = SK_DECLINED;
      if (ui::lo_word(wparam) == kControlAbort) a.result = SK_CANCELLED;
      return 1;
    default:
      return 0;
  }
}

}  // namespace
}  // namespace kelda::sekura32

using namespace kelda::sekura32;
namespace kit = kelda::kit;
namespace ui = kelda::ui;

namespace kelda::sekura32 {
namespace {

void* start_activity(const char* title, const char* format, va_list arguments) {
  auto activity = std::make_shared<Activity>();
  if (title != nullptr) activity->title = kit::decode(kit::CodePage::cp866, title);
  if (format != nullptr) {
    // The buffer is the format length plus 1025 bytes, so a 10-byte format gets 1035.
    std::string text(std::max<std::size_t>(1024, std::strlen(format) + 1025), '\0');
    int n = std::vsnprintf(text.data(), text.size(), format, arguments);
    // vsnprintf returns the length it wanted, so a truncated result is clamped to the buffer minus
    // its terminator, and an error leaves empty text.
    text.resize(n < 0 ? 0 : std::min(std::size_t(n), text.size() - 1));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    activity->text = kit::decode(kit::CodePage::cp866, text);
  }
  // The templates must be registered before create_dialog looks up kTemplateActivity.
  register_prompt_templates();
  ui::Hwnd window;
  bool ran = ui::run_on_ui_thread([&] {
    window = ui::create_dialog(kDialogModule, kTemplateActivity, ui::get_active_window(),
                               [activity](ui::Hwnd h, UINT m, WPARAM w, LPARAM l) {
                                 return activity_procedure(h, m, w, l, *activity);
                               });
  });
  // Null when the user-interface thread could not run the call or the dialog was not created.
  if (!ran || !window) return nullptr;
  activity->window = window;
  bool kept = false;
  // Only registry insertion can throw here; if it does, the dialog is destroyed so no unregistered
  // window remains.
  try {
    kelda::platform::Lock lock(registry_mutex);
    registry()[window.value()] = activity;
    kept = true;
  } catch (const std::bad_alloc&) {
  }
  if (!kept) {
    ui::run_on_ui_thread([&] { ui::destroy_window(window); });
    return nullptr;
  }
  // The handle given out is the window value, which is also the registry key.
  return reinterpret_cast<void*>(window.value());
}

}  // namespace
}  // namespace kelda::sekura32

// No exception leaves the activity calls: without memory there is no
// activity window (null), a tick answers the result so far and a stop does
// nothing more.
SK_API void* skStartActivity(void*, const char* title, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  void* window = nullptr;
  // Every exception is caught so none crosses the API, and va_end runs on both paths.
  try {
    window = start_activity(title, format, arguments);
  } catch (...) {
    window = nullptr;
  }
  va_end(arguments);
  return window;
}

SK_API uint32_t skTickActivityDefault(void* window, const char* mark) {
  std::shared_ptr<Activity> activity = find(window);
  // An unknown or already stopped handle answers 0.
  if (activity == nullptr) return 0;
  try {
    std::size_t n = mark != nullptr ? std::strlen(mark) : 0;
    // The mark is copied because the posted message is handled after the caller's buffer may be
    // gone; a null mark becomes an empty string.
    char* copy = new (std::nothrow) char[n + 1];
    if (copy == nullptr) return activity->result.load();
    std::memcpy(copy, mark != nullptr ? mark : "", n + 1);
    // Ownership passes with the message; only a failed post leaves the copy to be deleted here.
    if (!ui::post_message(activity->window, kAddMark, 0, LPARAM(copy), &release_mark)) delete[] copy;
    // On the user-interface thread itself, pending messages are pumped so the mark appears and
    // button presses update the result before it is read.
    if (ui::on_ui_thread()) ui::process_pending();
  } catch (...) {
  }
  return activity->result.load();
}

SK_API SkTickActivityFunction skSetTickActivity(SkTickActivityFunction hook) {
  // The previous hook is returned so the caller can restore it.
  SkTickActivityFunction previous = skTickActivity;
  skTickActivity = hook;
  return previous;
}

SK_API void skStopActivity(void* window) {
  std::shared_ptr<Activity> activity;
  {
    // The entry is erased under the lock first, so later ticks and a second stop find nothing; the
    // window is destroyed outside the lock.
    kelda::platform::Lock lock(registry_mutex);
    auto found = registry().find(reinterpret_cast<uintptr_t>(window));
    if (found == registry().end()) return;
    activity = found->second;
    registry().erase(found);
  }
  try {
    ui::run_on_ui_thread([&] { ui::destroy_window(activity->window); });
  } catch (...) {
  }
}
