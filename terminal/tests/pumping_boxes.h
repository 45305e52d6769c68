// Test double: dialog services whose message box runs what the test gives
// while it is open, as a real box runs the message loop.
#pragma once

#include <functional>
#include <utility>

#include "ui/scripted_services.h"

namespace kelda::terminal {

// A message box that runs the message loop while it is open, as a real one
// does: what the loop delivers meanwhile is given by the test (once).
class PumpingBoxes : public ui::ScriptedServices {
 public:
  std::function<void()> while_open;
  int message_box(const ui::MessageBoxRequest& request) override {
    if (std::function<void()> f = std::exchange(while_open, nullptr)) f();
    return ScriptedServices::message_box(request);
  }
};

}  // namespace kelda::terminal
