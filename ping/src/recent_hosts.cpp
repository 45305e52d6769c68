/*
 * Keeps the recent-host list in memory and moves it to and from the profile's MRU values. add()
 * keeps entries unique under a case fold of ASCII letters and basic Cyrillic capitals, with the
 * newest at index 0; load() fills the list from MRU1 onward, and save() writes index i to
 * MRU(i+1).
 */
#include "ping/recent_hosts.h"

#include <algorithm>
#include <string>

namespace kelda::ping {
namespace {

char16_t fold_case(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
  // Cyrillic capitals 0x0410 to 0x042F fold to 0x0430 to 0x044F, and 0x0400 to 0x040F fold to
  // 0x0450 to 0x045F; every other unit compares as it is.
  if (c >= 0x0410 && c <= 0x042F) return static_cast<char16_t>(c + 0x20);
  if (c >= 0x0400 && c <= 0x040F) return static_cast<char16_t>(c + 0x50);
  return c;
}

std::u16string value_name(std::size_t index) {
  const std::string name = "MRU" + std::to_string(index + 1);
  return std::u16string(name.begin(), name.end());
}

}  // namespace

bool equal_ignoring_case(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char16_t x, char16_t y) { return fold_case(x) == fold_case(y); });
}

void RecentHosts::add(std::u16string_view host) {
  // The profile keeps a host on one line: a text with a line end could not
  // be written back, and its place would then show an older host again.
  if (host.empty() || host.find_first_of(u"\r\n") != std::u16string_view::npos) return;
  std::erase_if(hosts_, [&](const std::u16string& entry) { return equal_ignoring_case(entry, host); });
  while (hosts_.size() > max_recent_hosts - 1) hosts_.pop_back();
  hosts_.insert(hosts_.begin(), std::u16string(host));
}

void RecentHosts::load(const platform::UserProfile& profile) {
  hosts_.clear();
  for (std::size_t i = 0; i < max_recent_hosts; ++i) {
    std::u16string value = profile.read_string(u"MRU", value_name(i));
    // An empty value is skipped, so a gap closes up and the next save numbers the hosts again from
    // MRU1.
    if (!value.empty()) hosts_.push_back(std::move(value));
  }
}

bool RecentHosts::save(platform::UserProfile& profile) const {
  bool ok = true;
  for (std::size_t i = 0; i < hosts_.size(); ++i)
    ok = profile.write_string(u"MRU", value_name(i), hosts_[i]) && ok;
  return ok;
}

}  // namespace kelda::ping
