// The X server's notices about the terminal's screen window that Qt does
// not pass on in time, read beside Qt from its native event stream.
// Threading: the user-interface thread (Qt's native event filter). Owns
// nothing: the window outlives the watch.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <utility>

namespace kelda::ui::qt {

// What the X server tells of the screen window that Qt does not pass on in
// time. Its notices' first words are the X protocol's: the event's code
// (the top bit marks one sent by another program), a detail byte, a
// sequence number, the window the notice is about.
//
// The window destroyed by another program (a tool that closes windows by
// destroying them): Qt goes on without a window, and the program would run
// on where no one can see or close it. Told by the server's notice of the
// destruction, which reaches every program watching the window's structure
// (as Qt does its own windows); its next word is the window destroyed.
//
// The keyboard given to another window: the keys held go with it, and their
// releases too. Qt waits a tenth of a second for the keyboard to come back
// before it tells a widget of its lost focus, and tells nothing when it
// does: a key let go elsewhere in that time would stay held here. Told by
// the server's notice of the focus going out (not one about the pointer's
// window only, nor the focus moving into a window inside ours), with the
// server time of the last key, button or pointer motion before it (their
// notices carry it in the word after the sequence number).
class XWindowWatch final : public QAbstractNativeEventFilter {
 public:
  XWindowWatch(QWidget* window, std::function<void(uint32_t)> keyboard_lost_after)
      : window_(window), keyboard_lost_after_(std::move(keyboard_lost_after)) {}
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || message == nullptr) return false;
    struct Notice {
      uint8_t code;
      uint8_t detail;
      uint16_t sequence;
      uint32_t event;   // an input's: its server time
      uint32_t window;  // a destruction's: the window destroyed
    };
    constexpr uint8_t kKeyPress = 2;
    constexpr uint8_t kMotionNotify = 6;
    constexpr uint8_t kFocusOut = 10;
    constexpr uint8_t kDestroyNotify = 17;
    constexpr uint8_t kNotifyInferior = 2;
    constexpr uint8_t kNotifyPointer = 5;
    const auto* notice = static_cast<const Notice*>(message);
    const uint8_t code = notice->code & 0x7F;
    const auto ours = static_cast<uint32_t>(window_->internalWinId());
    if (code >= kKeyPress && code <= kMotionNotify) {
      last_input_time_ = notice->event;
    } else if (code == kDestroyNotify && notice->window != 0 && notice->window == ours) {
      destroyed_ = true;
    } else if (code == kFocusOut && notice->event != 0 && notice->event == ours &&
               notice->detail != kNotifyInferior && notice->detail != kNotifyPointer) {
      keyboard_lost_after_(last_input_time_);
    }
    return false;  // Qt handles it too
  }
  // Whether the window was destroyed since the last call.
  bool take_destroyed() { return std::exchange(destroyed_, false); }

 private:
  QWidget* window_;
  std::function<void(uint32_t)> keyboard_lost_after_;
  uint32_t last_input_time_ = 0;
  bool destroyed_ = false;
};

}  // namespace kelda::ui::qt
