// A visible top-level window of the layer that keeps the commands it is sent
// and the keys it is given (with Alt or without): the frame the menu tests
// hang their menu bars on. Threading: the test's thread only.
#pragma once

#include <vector>

#include "ui/backend.h"

namespace kelda::ui::test_frames {

class RecordingFrame : public Window {
 public:
  std::vector<UINT> commands;
  std::vector<UINT> keys;
  RecordingFrame() {
    CreateParams p;
    p.style = ws::popup | ws::visible;
    p.rect = RECT{kUseDefault, 0, 0, 0};
    create(p);
  }
  LRESULT window_proc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == wm::command) commands.push_back(lo_word(wp));
    if (msg == wm::key_down || msg == wm::sys_key_down) keys.push_back(static_cast<UINT>(wp));
    return default_proc(msg, wp, lp);
  }
};

}  // namespace kelda::ui::test_frames
