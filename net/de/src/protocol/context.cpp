/*
 * Keeps the library-wide list of contexts and each context's error record and set-up gate, plus
 * small text helpers. Handle lookups take the library mutex only in shared mode and wait at a
 * context's gate after releasing it, so open_connection can take the mutex to publish. Errors go
 * in through set_error, fail_link and link_closed under error_mutex_, and record_locked formats
 * them. fail_link and link_closed fix the link's cause, which only a clearing set_error resets.
 */
#include "context.h"

#include <shared_mutex>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/error_text.h"
#include "platform/last_error.h"

namespace kelda::de {

Library& library() {
  static Library* lib = new Library;  // outlives every thread at process exit
  return *lib;
}

std::shared_ptr<Context> find_context(const void* handle, std::string& error) {
  std::shared_ptr<Context> found;
  {
    Library& lib = library();
    // Shared mode, so concurrent lookups do not block one another.
    platform::SharedLock lock(lib.mutex);
    auto it = lib.contexts.find(handle);
    if (handle != nullptr && it != lib.contexts.end()) found = it->second;
  }
  // The wait runs after the mutex is released: publishing needs that mutex exclusively, so waiting
  // under it would deadlock.
  if (!found || !found->wait_set_up()) {
    error = "Wrong connection handle info was set.";
    return nullptr;
  }
  return found;
}

void unlink_context(const Context* c) {
  std::shared_ptr<Context> keep;  // released after the mutex
  Library& lib = library();
  platform::Lock lock(lib.mutex);
  auto it = lib.contexts.find(c);
  if (it != lib.contexts.end()) {
    // Moving the last list reference into `keep` makes any destruction of the context happen after
    // the lock is released.
    keep = std::move(it->second);
    keep->released.store(true);
    lib.contexts.erase(it);
  }
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  // The first pass only measures, and it consumes a copy of the arguments because a va_list cannot
  // be reused; a negative result (encoding error) gives an empty string.
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  // The size passed is one more than the string's length to count the terminator, which
  // std::string's buffer has room for: "%d" with 42 gives n = 2 and writes 3 bytes.
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  va_end(args);
  return out;
}

void copy_out(char* buffer, uint32_t size, const std::string& text) {
  if (buffer == nullptr || size == 0) return;
  // Truncates to leave room for the terminator: size 4 and "hello" give "hel".
  std::size_t n = std::min<std::size_t>(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

namespace {

const char* class_name(int32_t error_class) {
  switch (error_class) {
    case -7: return "Crypto error";
    case -5: return "Transport level error";
    case -4: return "System error";
    case -3: return "Application error";
    case -1: return "";
    default: return "Unknown error";
  }
}

}  // namespace

void Context::set_error(int32_t error_class, const std::string& text) {
  if (error_class == ZN_ERROR_REFUSED_BY_CALLER) return;
  platform::Lock lock(error_mutex_);
  if (error_class == ZN_ERROR_NONE) {
    error_class_ = -1;
    system_code_ = 0;
    error_text_.clear();
    link_failed_ = false;
    return;
  }
  if (link_failed_) return;
  record_locked(error_class, text);
}

int32_t Context::fail_link(int32_t error_class, const std::string& text) {
  platform::Lock lock(error_mutex_);
  if (!link_failed_) {
    if (error_class != ZN_ERROR_REFUSED_BY_CALLER && error_class != ZN_ERROR_NONE) {
      record_locked(error_class, text);
    }
    link_failed_ = true;
  }
  return -1;
}

void Context::link_closed() {
  platform::Lock lock(error_mutex_);
  // A cause already recorded by fail_link is kept; otherwise any earlier error is cleared.
  if (link_failed_) return;
  error_class_ = -1;
  system_code_ = 0;
  error_text_.clear();
  link_failed_ = true;
}

void Context::record_locked(int32_t error_class, const std::string& text) {
  // Only the system class reads the platform's last error, and then the system's text replaces
  // `text`.
  uint32_t code = error_class == ZN_ERROR_SYSTEM ? platform::get_last_error() : 0;
  std::string out;
  if (code != 0) {
    std::optional<std::string> system_text = platform::system_error_text(code);
    if (!system_text) return;
    out = format("%s: %s", class_name(error_class), system_text->c_str());
  } else {
    // Class -3 with "bad" gives "Application error: bad"; the transport class puts a line break
    // after the colon instead of a space.
    out = format("%s:%s%s", class_name(error_class), error_class == ZN_ERROR_TRANSPORT ? "\n" : " ",
                 text.c_str());
  }
  // Capped so the text fits the kMaxErrorText + 1 byte buffers it is copied into.
  if (out.size() > kMaxErrorText) out.resize(kMaxErrorText);
  error_class_ = error_class;
  system_code_ = code;
  error_text_ = std::move(out);
}

int32_t Context::error_class() {
  platform::Lock lock(error_mutex_);
  return error_class_;
}

std::string Context::error_text() {
  platform::Lock lock(error_mutex_);
  return error_text_;
}

bool Context::wait_set_up() {
  platform::Lock lock(set_up_mutex_);
  set_up_cv_.wait(lock.native(), [this] {
    set_up_mutex_.assert_held();  // the wait's predicate runs with it held
    return set_up_ != SetUp::running;
  });
  return set_up_ == SetUp::published;
}

void Context::end_set_up(bool published) {
  {
    platform::Lock lock(set_up_mutex_);
    // Only the first end counts; a repeated call keeps the first outcome.
    if (set_up_ != SetUp::running) return;
    set_up_ = published ? SetUp::published : SetUp::abandoned;
  }
  // Notified after unlocking, so woken waiters do not block at once on the mutex.
  set_up_cv_.notify_all();
}

const MessageHandlerEntry* Context::find_handler(uint32_t id) const {
  // The binary search needs `handlers` sorted by id; with duplicate ids it finds the first, which
  // stable_sort keeps as the table's earliest entry.
  auto it = std::lower_bound(handlers.begin(), handlers.end(), id,
                             [](const MessageHandlerEntry& e, uint32_t v) { return e.id < v; });
  return it != handlers.end() && it->id == id ? &*it : nullptr;
}

bool refused_by_closing_link(const char* transport_text) {
  // An exact match with the transport's shutdown text; the argument must not be null.
  return std::strcmp(transport_text, ZN_TCP_TEXT_SHUTDOWN) == 0;
}

std::string crypto_failure_text(const Context& c, const std::string& transport_text) {
  // Message-table text 0xC00003EC in the connection's language; the system
  // speaks English, so the English entry is the one in use.
  (void)c;
  return format("Connection not established. Possibly you try to connect with unregistered "
                "cipher keys. Error message: \"%s\"",
                transport_text.c_str());
}

std::string access_refused_text(const Context& c) {
  (void)c;  // message-table text 0xC00003EE, English entry
  return "Connection not established because the user description contain option <Access "
         "server>.";
}

}  // namespace kelda::de
