// Context creation: the user, password and target server by initialisation
// mode, the two sessions in the order the usage asks, and the registry.
#include "context.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "cipherhub/live_contexts.h"
#include "dialogs.h"
#include "kit/codepage.h"
#include "kit/ini.h"
#include "kit/paths.h"
#include "kit/wipe.h"
#include "provider.h"

namespace kelda::sekura32_pr {

namespace {

using Registry = cpapi::LiveContexts<Context, SEKURA32_PR_CONTEXT_TAG>;
// Builds and frees the provider's crypto contexts. create_context accepts usage 3 or 4 only. It
// gets the user, password and target server for the request's initialisation mode through
// identity, opens the two library sessions with open_sessions, fills a Context and adds it to the
// registry, which hands back the handle; context_of and free_context look handles up there. The
// registry is created on first use and never destroyed. Identity, ini_text and open_sessions wipe
// the password copies they drop, and each failure writes its reason into the caller's error
// buffer.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

// At most this many characters are read from one ini key, plus room for the terminator.
constexpr std::size_t kSettingChars = 1023;
// Each field of the user dialog takes at most this many characters.
constexpr std::size_t kDialogChars = 511;

// The password is wiped when the identity goes, on every road.
struct Identity {
  std::string user, password, target;
  Identity() = default;
  Identity(std::string u, std::string p, std::string t)
      : user(std::move(u)), password(std::move(p)), target(std::move(t)) {}
  Identity(const Identity&) = delete;
  Identity& operator=(const Identity&) = delete;
  // Only move-assignment is allowed: the current password is wiped first and then swapped with the
  // source's, so the source ends up holding the wiped bytes instead of a second live copy.
  Identity& operator=(Identity&& other) noexcept {
    kit::wipe(password);
    user = std::move(other.user);
    password.swap(other.password);
    target = std::move(other.target);
    return *this;
  }
  ~Identity() { kit::wipe(password); }
};

std::string narrow(const std::u16string& text) { return kit::encode(kit::CodePage::cp1251, text); }

// Every copy on the way is wiped: the value may be a password.
std::string ini_text(const std::u16string& path, const char16_t* key) {
  std::u16string value(kSettingChars + 1, u'\0');
  const int n = kit::ini_read_string(u"connect", key, u"", value.data(), value.size(), path.c_str());
  // A non-positive count from the read gives an empty value.
  value.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  std::string text = narrow(value);
  kit::wipe(value);
  return text;
}

bool read_params(const void* params, Identity& who) {
  if (params == nullptr) return false;
  const auto* p = static_cast<const Sekura32ConnectParams*>(params);
  // Only the first layout of the parameter block is accepted; any other version is refused.
  if (p->version != SEKURA32_PR_CONNECT_PARAMS_V1) return false;
  who = {field_text(p->user_name), field_text(p->password), field_text(p->target_server)};
  return true;
}

// The user, password and target server by initialisation mode; false with
// the text written.
bool identity(const CreateRequest& r, Identity& who, char* error, uint32_t size) {
  switch (r.init_mode) {
    case 2: {
      // Without an ini path, the keys are read with an empty path.
      const std::u16string path = kit::wide_path(r.ini_path != nullptr ? r.ini_path : "");
      who = {ini_text(path, u"user-name"), ini_text(path, u"user-password"), ini_text(path, u"auth-name")};
      return true;
    }
    case 3: {
      std::u16string user, password, target;
      const int32_t chosen = choose_user_dialog(r.owner, user, password, target, kDialogChars);
      // The password is narrowed before the wide copy is wiped, so only one copy remains, and that
      // copy is wiped on cancel.
      std::string typed = narrow(password);
      kit::wipe(password);
      // Any result but OK, Cancel included, is reported as a missing password.
      if (chosen != 1) {
        kit::wipe(typed);
        write_error(error, size, "Not defined user password");
        return false;
      }
      who = {narrow(user), std::move(typed), narrow(target)};
      return true;
    }
    case 4:
      if (read_params(r.params, who)) return true;
      write_error(error, size, "Wrong initialization params for chiper crypto context was set");
      return false;
    case 5: {
      if (!is_code_address(reinterpret_cast<const void*>(r.callback))) {
        write_error(error, size, "Wrong callback function address was set");
        return false;
      }
      void* out = nullptr;
      uint32_t value = 0;
      // When the callback returns 0, the error text it wrote is kept as the reason.
      if (r.callback(r.provider, r.callback_value, 0, 0, &out, &value, error, size) == 0) return false;
      if (read_params(out, who)) return true;
      write_error(error, size, "Wrong output params in callback function was set");
      return false;
    }
    default:
      write_error(error, size, "Crypto context initialization mode '%ld' not supported", static_cast<long>(r.init_mode));
      return false;
  }
}

// The key base keeps names and passwords in code page 866.
std::string cp866(const std::string& text) {
  // One extra byte holds the terminator the conversion writes; the resize drops it, since both
  // single-byte code pages keep the length.
  std::string converted(text.size() + 1, '\0');
  kit::mbs_cp1251_to_cp866_z(text.c_str(), converted.data());
  converted.resize(text.size());
  return converted;
}

void close_sessions(SkSession*& own, SkSession*& partner) {
  LogOut(own);
  LogOut(partner);
  own = partner = nullptr;
}

// Opens the pair: with usage 4 the peer's session first (this side answers
// the exchange), with usage 3 the user's first (this side opens it).
bool open_sessions(int32_t usage, const Identity& who, SkSession*& own, SkSession*& partner, char* error,
                   uint32_t size) {
  const std::string user = cp866(who.user), target = cp866(who.target);
  std::string password = cp866(who.password);
  const kit::WipedOnExit wipe_password(password);
  uint32_t result;
  // A result below 16 lets the second session open; library_failed then judges the last result,
  // and on failure both sessions are logged out and cleared, including one that did open.
  if (usage == 4) {
    result = LogMan(&partner, target.c_str(), nullptr, nullptr);
    if (result < 16) result = LogMan(&own, user.c_str(), partner, password.c_str());
  } else {
    result = LogMan(&own, user.c_str(), nullptr, password.c_str());
    if (result < 16) result = Login(&partner, own);
  }
  if (!library_failed(result, error, size)) return true;
  close_sessions(own, partner);
  return false;
}

}  // namespace

Context* context_of(CpapiContext* handle) { return registry().find(handle); }

CpapiContext* create_context(const CreateRequest& r, char* error, uint32_t size) {
  // The buffer starts empty, so a success leaves no stale text behind.
  if (error != nullptr && size > 0) error[0] = '\0';
  if (r.usage != 3 && r.usage != 4) {
    write_error(error, size, "Crypto context usage mode '%ld' not supported", static_cast<long>(r.usage));
    return nullptr;
  }
  Identity who;
  if (!identity(r, who, error, size)) return nullptr;
  auto context = std::make_unique<Context>();
  // On failure the unique_ptr frees the record, and open_sessions has already closed the sessions.
  if (!open_sessions(r.usage, who, context->own, context->partner, error, size)) return nullptr;
  // The session pointers are copied out because the record is moved into the registry and may be
  // gone by the time bad_alloc is caught.
  SkSession* own = context->own;
  SkSession* partner = context->partner;
  try {
    context->usage = r.usage;
    context->provider_id = kProviderId;
    context->provider_name = kProviderName;
    context->locale = kit::current_locale();
    context->owner = r.owner;
    // The ini path is copied up to 511 characters.
    if (r.ini_path != nullptr) context->ini_path.assign(r.ini_path, strnlen(r.ini_path, 511));
    return registry().add(std::move(context));
  } catch (const std::bad_alloc&) {
    // The record is released (by the registry, or here); its sessions are
    // still open.
    close_sessions(own, partner);
    write_error(error, size, kNoMemory);
    return nullptr;
  }
}

int32_t free_context(CpapiContext* handle) {
  std::unique_ptr<Context> context = registry().take(handle);
  if (context == nullptr) return 0;
  context->tag = 0;
  // The record has already left the registry when its sessions close, and it is destroyed on
  // return.
  close_sessions(context->own, context->partner);
  return 1;
}

}  // namespace kelda::sekura32_pr
