// The users of each crypto provider and the last user's de-initialisation.
#include "dispatcher_users.h"

namespace kelda::dtcp {

void ProviderUsers::acquire(const std::string& name) {
  platform::Lock lock(mutex_);
  Provider& p = providers_[name];
  deinit_done_.wait(lock.native(), [&] { return !p.deinitialising; });
  ++p.users;
}

void ProviderUsers::release(const std::string& name) {
  {
    platform::Lock lock(mutex_);
    auto it = providers_.find(name);
    if (it == providers_.end() || it->second.users <= 0) return;
    if (--it->second.users > 0) return;
    it->second.deinitialising = true;
  }
  // Users counted from here on wait until the provider is de-initialised,
  // then initialise it afresh.
  try {
    deinit_(name);
  } catch (...) {
  }
  {
    platform::Lock lock(mutex_);
    if (auto it = providers_.find(name); it != providers_.end()) it->second.deinitialising = false;
  }
  deinit_done_.notify_all();
}

}  // namespace kelda::dtcp
