// The host name and the interfaces' IPv4 addresses, or a list a test stood in.
#include "platform/host_addresses.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/last_error.h"
#include "platform/thread_annotations.h"

namespace kelda::platform {
namespace {

// While `addresses` is engaged, host_ipv4_addresses returns it instead of reading the interfaces.
// The mutex guards it.
struct StoodIn {
  AnnotatedMutex mutex;
  std::optional<std::vector<Ipv4Address>> addresses KELDA_GUARDED_BY(mutex);
};

// A function-local static is built on first use, and C++ makes that first construction
// thread-safe.
StoodIn& stood_in() {
  static StoodIn s;
  return s;
}

}  // namespace

std::string host_name() {
  char name[256] = "";
  // Passing one byte less keeps the last byte as the zero from the initializer, because
  // gethostname need not terminate a name it truncates.
  if (::gethostname(name, sizeof name - 1) != 0) {
    set_last_error(socket_error_from_errno(errno));
    return {};
  }
  return name;
}

std::vector<Ipv4Address> host_ipv4_addresses() {
  {
    StoodIn& s = stood_in();
    Lock lock(s.mutex);
    // Returns a copy made under the lock. The block ends before getifaddrs, so the lock is not
    // held during the system call.
    if (s.addresses) return *s.addresses;
  }
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    set_last_error(socket_error_from_errno(errno));
    return {};
  }
  std::vector<Ipv4Address> addresses;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // Skips entries without an address, non-IPv4 families and interfaces that are not up.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_UP) == 0) continue;
    sockaddr_in in{};
    std::memcpy(&in, i->ifa_addr, sizeof in);
    Ipv4Address a{};
    // s_addr is already in network order, so the first octet lands in the first byte.
    std::memcpy(a.data(), &in.sin_addr.s_addr, a.size());
    addresses.push_back(a);
  }
  ::freeifaddrs(list);
  return addresses;
}

namespace host_addresses_test {

void set_addresses(std::vector<Ipv4Address> addresses) {
  StoodIn& s = stood_in();
  Lock lock(s.mutex);
  s.addresses = std::move(addresses);
}

// After this call the real interfaces are read again.
void reset() {
  StoodIn& s = stood_in();
  Lock lock(s.mutex);
  s.addresses.reset();
}

}  // namespace host_addresses_test
}  // namespace kelda::platform
