// Who uses a crypto provider: connections and signing contexts count their
// provider here, and the last one to go de-initialises it.
//
// A user is counted before it initialises the provider (the dispatcher
// initialises a provider once and hands every caller the same record), and
// the last user's release and the de-initialisation are one step: a user
// counted while a de-initialisation runs waits for its end and then
// initialises the provider again, so no context is ever opened on a provider
// that is being de-initialised under it.
//
// Threading: safe from any thread. The de-initialisation runs on the
// releasing thread without the count's lock held; only users of the same
// provider wait for it.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/thread_annotations.h"

struct zn_crypto_params;  // zn_dtcp/zn_dtcp.h

namespace kelda::dtcp {

class ProviderUsers {
 public:
  using Deinit = std::function<void(const std::string& name)>;
  explicit ProviderUsers(Deinit deinit) : deinit_(std::move(deinit)) {}
  ProviderUsers(const ProviderUsers&) = delete;
  ProviderUsers& operator=(const ProviderUsers&) = delete;

  // Counts one more user; waits while the provider is being de-initialised.
  // The caller initialises the provider afterwards, and releases its count
  // also when that fails. Throws std::bad_alloc.
  void acquire(const std::string& name);
  // One user less; the last one de-initialises the provider.
  void release(const std::string& name);

 private:
  struct Provider {
    int users = 0;
    bool deinitialising = false;
  };
  Deinit deinit_;
  platform::AnnotatedMutex mutex_;
  std::condition_variable deinit_done_;
  std::map<std::string, Provider> providers_ KELDA_GUARDED_BY(mutex_);
};

// The process's count over the dispatcher (never destroyed).
void provider_acquired(const std::string& name);
void provider_released(const std::string& name);

// The provider (cipher or signing) that the settings file `ini_path`
// chooses, else the one the library's file chooses, else the built-in
// "Sekura32". False when a file chooses a provider that is not installed,
// with the text that names it in `error`.
bool provider_of_files(const std::string& ini_path, const std::string& library_ini, bool cipher,
                       std::string& name, std::string& error);

// For a failure of a provider context chosen from the settings files
// (`params`' selection mode 2): when the built-in "Sekura32" was taken
// because neither the file the parameters name nor the library's settings
// file chooses a provider of the kind, the words that say which key is
// missing where, to follow the provider's text; else empty.
std::string unchosen_provider_note(const struct zn_crypto_params& params, const std::string& provider,
                                   bool cipher);

}  // namespace kelda::dtcp
