/*
 * Keeps the process-wide crypto port: a mutex-guarded shared owner and an atomic raw pointer that
 * crypto_port() reads without a lock. The first lookup makes the dispatcher's port if none is
 * installed; set_crypto_port swaps the owner and republishes the pointer.
 */
#include "crypto_port.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/thread_annotations.h"

namespace kelda::dtcp {

std::shared_ptr<CryptoPort> make_dispatcher_port();  // cipherhub_port.cpp

namespace {

// The owner changes only when a test installs a port between its
// connections.
platform::AnnotatedMutex g_port_mutex;
std::shared_ptr<CryptoPort>& port_owner() KELDA_REQUIRES(g_port_mutex) {
  static auto* owner = new std::shared_ptr<CryptoPort>;
  return *owner;
}

}  // namespace

bool CryptoPort::decrypt_into(CryptoSession& session, std::span<const uint8_t> in,
                              DecryptTarget& target, std::string& error) {
  std::vector<uint8_t>& text = session.decrypt_text;
  if (!decrypt(session, in, text, error)) return false;
  uint8_t* room = target.room(text.size());
  // An empty text still asks the target for room of size 0, but copies nothing into it.
  if (!text.empty()) std::memcpy(room, text.data(), text.size());
  return true;
}

std::atomic<CryptoPort*> detail::g_port{nullptr};

CryptoPort& detail::crypto_port_first() {
  platform::Lock lock(g_port_mutex);
  // Rechecked under the lock, since another thread may have published a port after the caller's
  // lock-free load.
  if (CryptoPort* port = g_port.load(std::memory_order_acquire)) return *port;
  if (!port_owner()) port_owner() = make_dispatcher_port();
  g_port.store(port_owner().get(), std::memory_order_release);
  return *port_owner();
}

void set_crypto_port(std::shared_ptr<CryptoPort> port) {
  platform::Lock lock(g_port_mutex);
  port_owner() = std::move(port);
  detail::g_port.store(port_owner().get(), std::memory_order_release);
}

}  // namespace kelda::dtcp
