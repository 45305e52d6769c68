// Resource names, the bitmap registry and the version resources.
#include <map>
#include <mutex>

#include "core.h"
#include "ui/resources.h"
#include "platform/thread_annotations.h"

namespace kelda::ui {

// A number never equals a text name, and text names compare without regard to case.
bool ResourceName::operator==(const ResourceName& other) const {
  if (is_number() != other.is_number()) return false;
  return is_number() ? number_ == other.number_ : detail::equal_ignore_case(text_, other.text_);
}

std::string ResourceName::to_string() const {
  return is_number() ? std::to_string(number_) : detail::to_utf8(text_);
}

namespace {
// One mutex guards both the bitmap registry and the version map.
platform::AnnotatedMutex& bitmap_mutex() {
  static platform::AnnotatedMutex m;
  return m;
}
std::map<std::pair<std::string, std::string>, std::unique_ptr<Bitmap>>& bitmaps() KELDA_REQUIRES(bitmap_mutex()) {
  static std::map<std::pair<std::string, std::string>, std::unique_ptr<Bitmap>> m;
  return m;
}
// Text names are lower-cased and numbers become "#" plus their digits, so u"Logo" and u"LOGO"
// share a key and the number 5 becomes "#5".
std::string key_of(const ResourceName& name) {
  if (!name.is_number()) return detail::to_utf8(detail::to_lower(name.text()));
  std::string key(1, '#');
  key.append(std::to_string(name.number()));
  return key;
}
}  // namespace

namespace {
// The transparent comparator lets find look up a string_view without building a std::string;
// module names are matched with case.
std::map<std::string, VersionResource, std::less<>>& versions() {
  static std::map<std::string, VersionResource, std::less<>> m;
  return m;
}
}  // namespace

void register_version_resource(std::string_view module, VersionResource version) {
  platform::Lock lock(bitmap_mutex());
  versions()[std::string(module)] = version;
}

std::optional<VersionResource> find_version_resource(std::string_view module) {
  platform::Lock lock(bitmap_mutex());
  auto it = versions().find(module);
  if (it == versions().end()) return std::nullopt;
  return it->second;
}

// resource_id is the number of a numeric name and 0 for a text name. Registering an existing
// module and name replaces the entry and destroys the earlier bitmap.
void register_bitmap(std::string_view module, const ResourceName& name, Bitmap bitmap) {
  bitmap.resource_id = name.is_number() ? static_cast<int>(name.number()) : 0;
  platform::Lock lock(bitmap_mutex());
  bitmaps()[{std::string(module), key_of(name)}] = std::make_unique<Bitmap>(std::move(bitmap));
}

// The returned pointer is owned by the registry and stays valid until the same module and name are
// registered again; the result is nullptr when there is no entry.
const Bitmap* find_bitmap(std::string_view module, const ResourceName& name) {
  platform::Lock lock(bitmap_mutex());
  auto it = bitmaps().find({std::string(module), key_of(name)});
  return it == bitmaps().end() ? nullptr : it->second.get();
}

}  // namespace kelda::ui
