// Key lookups, stores and deletions over lists of key bases, the handler
// lists and the default key-lookup callback.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "frame.h"
#include "key_packet.h"
#include "key_ring.h"
#include "platform/thread_annotations.h"

namespace kelda::sekura32 {
namespace {

// Capacity of each handler list; add drops a handler without error once all five slots are taken,
// and the built-ins already use two lookup, two store and one delete slot.
constexpr std::size_t kMaxHandlers = 5;

// Stores and deletions of this process rewrite rings one at a time, so two
// of them never lose each other's entry.
kelda::platform::AnnotatedMutex rewrite_mutex;

// A handler list: at most five, appended under a lock, read without one
// (slots are atomics and never removed).
template <typename Handler>
struct HandlerList {
  // Slots fill front to back and are never cleared, so a reader that stops at the first null slot
  // sees every handler added so far.
  std::atomic<Handler> slots[kMaxHandlers] = {};
  // Adding a handler that is already present does nothing. The static mutex is per handler type,
  // so adds to different lists do not wait on each other.
  void add(Handler handler) {
    static kelda::platform::AnnotatedMutex add_mutex;
    kelda::platform::Lock lock(add_mutex);
    for (auto& slot : slots) {
      Handler present = slot.load();
      if (present == handler) return;
      if (present == nullptr) {
        slot.store(handler);
        return;
      }
    }
  }
};

// The built-ins are added once, on first use, before any installed handler, so they are always
// asked first, binary before text.
HandlerList<SkKeyBaseLookup>& lookups() {
  static HandlerList<SkKeyBaseLookup> list;
  static std::once_flag built_in;
  std::call_once(built_in, [] {
    list.add(&binary_ring_lookup);
    list.add(&text_ring_lookup);
  });
  return list;
}

HandlerList<SkKeyBaseStore>& stores() {
  static HandlerList<SkKeyBaseStore> list;
  static std::once_flag built_in;
  std::call_once(built_in, [] {
    list.add(&binary_ring_store);
    list.add(&text_ring_store);
  });
  return list;
}

HandlerList<SkKeyBaseDelete>& deletes() {
  static HandlerList<SkKeyBaseDelete> list;
  static std::once_flag built_in;
  // Only one delete handler is built in; a base it declines reaches the "not realized" message in
  // skDelUser unless an installed handler serves it.
  std::call_once(built_in, [] { list.add(&text_ring_delete); });
  return list;
}

// The default ring of a settings slot (skInit first when it is empty).
const char* default_ring(int slot) {
  // Null when there are no settings at all. After skInit the slot is read again and may still be
  // null or empty, which callers must handle.
  if (skSettings == nullptr) return nullptr;
  if (skSettings[slot] == nullptr || skSettings[slot][0] == '\0') skInit(nullptr);
  return skSettings[slot];
}

// Splits "a|b|c" (an empty name ends the list).
std::vector<std::string> split_bases(const char* bases) {
  // Example: "a|b|c" gives a, b, c; "a||b" gives only a; "a|" gives a; "|a" and null give none.
  std::vector<std::string> names;
  for (const char* at = bases; at != nullptr && *at != '\0';) {
    const char* bar = std::strchr(at, '|');
    std::string name = bar != nullptr ? std::string(at, bar) : std::string(at);
    if (name.empty()) break;
    names.push_back(std::move(name));
    at = bar != nullptr ? bar + 1 : nullptr;
  }
  return names;
}

// Null for null input and for a failed allocation; callers tell these apart by checking the input.
// The copy is allocated with skMalloc, so it counts in the library's memory total.
char* copy_text(const char* text) {
  if (text == nullptr) return nullptr;
  std::size_t n = std::strlen(text);
  auto* copy = static_cast<char*>(skMalloc(n + 1));
  if (copy != nullptr) std::memcpy(copy, text, n + 1);
  return copy;
}

// Opens the secret part: asks for the password when the search asks the
// user and the key is protected.
uint32_t open_candidate_secret(SkKeySearch& search, KeyPacketReader& reader, SkStream* packet, UserRecord& user,
                               const char* name) {
  // Codes below 16 mean success throughout this file.
  bool protected_key = false;
  uint32_t result = reader.read_protection(packet, &protected_key);
  if (result >= 16) return result;
  // Mode 0 uses the digest skGetUser precomputed from the caller's password. Mode 1 prompts only
  // for a protected key; mode 2 never reaches here.
  if (!protected_key || search.passwordMode != 1) return reader.open_secret(packet, user, search.passwordDigest);
  char password[256] = {};
  SkPromptOptions options{};
  options.flags = search.promptFlags;
  // The password is wiped even when the prompt fails; its digest is used only if the prompt
  // succeeded.
  result = skAskPwd(&options, password, sizeof password, "Enter password", name);
  uint8_t digest[16];
  password_digest(password, digest);
  wipe(password, sizeof password);
  if (result < 16) result = reader.open_secret(packet, user, digest);
  wipe(digest, sizeof digest);
  return result;
}

}  // namespace
}  // namespace kelda::sekura32

using namespace kelda::sekura32;

// Null arguments are skipped, and the call reports SK_OK even when a list was full and the handler
// was dropped.
SK_API uint32_t skInstallKeyBase(SkKeyBaseLookup lookup, SkKeyBaseStore store, SkKeyBaseDelete remove) {
  if (lookup != nullptr) lookups().add(lookup);
  if (store != nullptr) stores().add(store);
  if (remove != nullptr) deletes().add(remove);
  return SK_OK;
}

// skGetUser copies the callback when a search starts, so a running search keeps the callback it
// started with.
SK_API SkKeyIsFunction StoreKeyIsCallback(SkKeyIsFunction callback) {
  SkKeyIsFunction previous = skVarKeyIs;
  skVarKeyIs = callback;
  return previous;
}

SK_API uint32_t skKeyIs(void* search_handle, const char* name, const uint8_t*, int32_t user_id, uint32_t time,
                        int32_t, uint32_t, SkStream* packet, uint32_t) {
  auto* search = static_cast<SkKeySearch*>(search_handle);
  if (search == nullptr || search->tag != SK_KEY_SEARCH_TAG || search->target == nullptr || packet == nullptr)
    return SK_BAD_ARGUMENT;
  UserRecord& target = *search->target;
  // Example: with a target time of 100, a candidate at 100 is ignored and one at 101 replaces it.
  // Time 0 means no key has been taken yet.
  if (target.time != 0 && time <= target.time) return SK_OK;  // the newest key wins
  UserRecord user;
  skIniUser(&user);
  // The thread status is set to SK_BAD_FORMAT while the packet is read and restored afterwards, so
  // the caller's status is unchanged.
  uint32_t saved = thread_status();
  thread_status() = SK_BAD_FORMAT;
  KeyPacketReader reader;
  uint32_t result = reader.read_public(packet, user);
  // Mode 2 takes the public part only; otherwise a key with no secret part fails with
  // SK_NO_SECRET_PART.
  if (result < 16 && search->passwordMode != 2) {
    result = reader.secret() ? open_candidate_secret(*search, reader, packet, user, name) : SK_NO_SECRET_PART;
  }
  thread_status() = saved;
  if (result < 16) {
    user.userId = user_id;
    user.name = copy_text(name);
    // search->base points into a string that lives only for one loop step, so the record keeps its
    // own copy.
    user.extra = copy_text(search->base);
    if ((name != nullptr && user.name == nullptr) || (search->base != nullptr && user.extra == nullptr))
      result = SK_NO_MEMORY;
  }
  // A failed candidate is burned and taken back out of the candidate count. Its code stays as the
  // search result, and the handler is still answered SK_OK so it goes on to the next key.
  if (result >= 16) {
    skBurnUser(&user);
    --search->candidates;  // this candidate does not count
    search->result = result;
    return SK_OK;
  }
  // The record moves into the caller's target, so user is not burned here.
  skBurnUser(&target);
  target = user;
  search->result = SK_OK;
  return SK_OK;
}

SK_API uint32_t skGetUser(const char* bases, const char* const* texts, uint32_t text_count, const uint8_t* key_id,
                          UserRecord* user, uint32_t flags, const char* password, uint32_t prompt_flags) {
  if (user == nullptr || (text_count > 0 && texts == nullptr)) return SK_BAD_ARGUMENT;
  // The record is cleared first, so on every failure the caller gets an empty, initialised record.
  skBurnUser(user);
  skIniUser(user);
  // Any non-null password, including skAskWhenNeed, selects the secret ring.
  if (bases == nullptr) bases = default_ring(password != nullptr ? SK_SETTING_SECRET_RING : SK_SETTING_PUBLIC_RING);
  SkKeySearch search{};
  search.tag = SK_KEY_SEARCH_TAG;
  search.target = user;
  // skAskWhenNeed is matched by pointer identity, not by its text.
  search.passwordMode = password == nullptr ? 2 : password == skAskWhenNeed ? 1 : 0;
  if (search.passwordMode == 0) password_digest(password, search.passwordDigest);
  search.result = SK_NOT_FOUND;
  search.flags = flags;
  search.promptFlags = prompt_flags;
  search.keyIs = skVarKeyIs;
  search.firstCandidateAt = search.firstMatchAt = -1;
  uint32_t last = SK_OK;
  try {
    for (const std::string& base : split_bases(bases)) {
      search.base = base.c_str();
      // For each base, handlers are asked in turn until one does not answer SK_NOT_MY_BASE. After
      // a successful base the loop goes on, so a newer key in a later base can still replace the
      // one found.
      uint32_t answer = SK_BAD_PROTECTION;  // no handler serves this base
      for (auto& slot : lookups().slots) {
        SkKeyBaseLookup handler = slot.load();
        if (handler == nullptr) break;
        answer = handler(&search, search.base, texts, text_count, key_id, -1);
        if (answer != SK_NOT_MY_BASE) break;
      }
      if (answer == SK_NOT_MY_BASE) answer = SK_BAD_PROTECTION;
      last = answer;
      if (answer >= 16) break;
    }
  } catch (const std::bad_alloc&) {
    last = SK_NO_MEMORY;
  }
  // The string this pointed into is gone once the loop ends.
  search.base = nullptr;
  wipe(search.passwordDigest, sizeof search.passwordDigest);
  // With no candidate that counts, the search's own result: "not found"
  // whatever the bases answered (none served, unreadable, damaged), unless
  // the callback set another. With one, the last handler's answer. Running
  // out of memory is never reported as "not found".
  uint32_t chosen = search.candidates == 0 ? (search.result < 16 ? SK_NOT_FOUND : search.result) : last;
  if (last >= 16 && chosen < 16) chosen = last;
  if (last == SK_NO_MEMORY) chosen = SK_NO_MEMORY;
  // Whatever key a failing search held is burned, so a failure never hands a key back.
  if (chosen >= 16) {
    skBurnUser(user);
    skIniUser(user);
  }
  return chosen;
}

// Only the first name of a list is written, for example "a" for "a|b".
SK_API uint32_t skPutUser(const char* base, const char* name, const uint8_t* key_id, int32_t user_id, uint32_t time,
                          int32_t secret, uint32_t bits, const uint8_t* packet, uint32_t length) {
  if (name == nullptr || packet == nullptr || length == 0) return SK_BAD_ARGUMENT;
  if (base == nullptr) base = default_ring(secret != 0 ? SK_SETTING_SECRET_RING : SK_SETTING_PUBLIC_RING);
  if (base == nullptr) return SK_NOT_FOUND;
  try {
    std::string first(base, std::strcspn(base, "|"));
    // Held across the handler call, so stores and deletes in this process rewrite one ring at a
    // time.
    kelda::platform::Lock lock(rewrite_mutex);
    uint32_t answer = SK_BAD_PROTECTION;
    for (auto& slot : stores().slots) {
      SkKeyBaseStore handler = slot.load();
      if (handler == nullptr) break;
      answer = handler(first.c_str(), name, key_id, user_id, time, secret, bits, packet, length);
      if (answer != SK_NOT_MY_BASE) break;
    }
    return answer == SK_NOT_MY_BASE ? SK_BAD_PROTECTION : answer;
  } catch (const std::bad_alloc&) {
    return SK_NO_MEMORY;
  }
}

// Every base is tried while one lock is held. SK_STOP_SEARCH counts as a deletion, and other
// answers below 16 are passed over, so with "a|b" a deletion in a alone still gives SK_OK.
SK_API uint32_t skDelUser(const char* bases, const char* name, int32_t user_id, const uint8_t* key_id,
                          int32_t secret) {
  if (name == nullptr) return SK_BAD_ARGUMENT;
  if (bases == nullptr) bases = default_ring(secret != 0 ? SK_SETTING_SECRET_RING : SK_SETTING_PUBLIC_RING);
  if (bases == nullptr || bases[0] == '\0') return SK_NOT_FOUND;
  uint32_t deleted = 0;
  try {
    kelda::platform::Lock lock(rewrite_mutex);
    for (const std::string& base : split_bases(bases)) {
      uint32_t answer = SK_NOT_MY_BASE;
      for (auto& slot : deletes().slots) {
        SkKeyBaseDelete handler = slot.load();
        if (handler == nullptr) break;
        answer = handler(base.c_str(), name, user_id, key_id, secret);
        if (answer != SK_NOT_MY_BASE) break;
      }
      if (answer == SK_NOT_MY_BASE) {
        // A base that no handler serves is only reported through the message; the search ends
        // there only if the message call itself fails.
        answer = skMessage(9, "Sorry...", "Deletion keys from base %s not realized", base.c_str());
        if (answer >= 16) return answer;
        continue;
      }
      if (answer == SK_STOP_SEARCH)
        ++deleted;
      else if (answer >= 16)
        return answer;
    }
  } catch (const std::bad_alloc&) {
    return SK_NO_MEMORY;
  }
  return deleted > 0 ? SK_OK : SK_NOT_FOUND;
}
