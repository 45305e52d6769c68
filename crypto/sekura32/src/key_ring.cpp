// Key ring files: the index cache, reading candidates at their offsets, the
// candidate walk and the whole-file rewrite.
#include "key_ring.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "frame.h"
#include "key_packet.h"
#include "kit/files.h"
#include "kit/paths.h"
#include "packet.h"
#include "platform/thread_annotations.h"

namespace kelda::sekura32 {
namespace {

// The identity of one version of a ring file.
struct FileVersion {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  // A rename onto the path changes the inode, and an in-place write changes the size or the times,
  // so either one misses the cache.
  bool operator==(const FileVersion&) const = default;
};

FileVersion version_of(const struct stat& info) {
  // Times are in nanoseconds: 2 s and 5 ns give 2000000005.
  return {info.st_dev, info.st_ino, info.st_size, int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
          int64_t(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

struct CachedRing {
  FileVersion version;
  // The index is shared and const, so a caller keeps a consistent snapshot even after the cache
  // entry is replaced.
  std::shared_ptr<const RingIndex> index;
};

kelda::platform::AnnotatedMutex cache_mutex;
std::map<std::string, CachedRing>& cache() KELDA_REQUIRES(cache_mutex) {
  // The map is never destroyed, so it stays usable during static destruction at unload.
  static auto* rings = new std::map<std::string, CachedRing>();  // lives to the end of the process
  return *rings;
}

std::string native(const char* path) { return kit::path_from_ansi(path).string(); }

// Opens the ring, asking the retry hook after each failure.
int open_ring(const char* path, uint32_t prompt_flags, bool missing_is_empty, uint32_t* result) {
  std::string name = native(path);
  for (uint32_t attempt = 1;; ++attempt) {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) return fd;
    // A zero errno is mapped to SK_IO_ERROR so that the hook never sees 0 as an error.
    uint32_t error = errno != 0 ? uint32_t(errno) : SK_IO_ERROR;
    if (missing_is_empty && errno == ENOENT) {
      *result = SK_OK;
      return -1;
    }
    SkKeyReadRetryFunction hook = skKeyReadRetry;
    // Attempts count from 1. An answer below 16 retries the open, and 16 or above ends it as the
    // result. Without a hook, skIORet decides.
    uint32_t answer = hook != nullptr ? hook(prompt_flags | 9, error, path, attempt) : skIORet(error);
    if (answer >= 16) {
      *result = answer;
      return -1;
    }
  }
}

bool read_all(int fd, SecretString* bytes, off_t size) {
  bytes->resize(std::size_t(size));
  std::size_t done = 0;
  while (done < bytes->size()) {
    // pread from offset 0 leaves the file position alone. A zero read means the file shrank, and
    // the read fails rather than looping forever.
    ssize_t got = ::pread(fd, bytes->data() + done, bytes->size() - done, off_t(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += std::size_t(got);
  }
  return true;
}

}  // namespace

bool ends_with_suffix(const char* path, const char* suffix) noexcept {
  if (path == nullptr) return false;
  std::size_t length = std::strlen(path), tail = std::strlen(suffix);
  // The comparison ignores case: "a.TXK" matches ".txk".
  return length >= tail && skMemICmp(path + length - tail, suffix, tail) == 0;
}

RingFile::~RingFile() { reset(-1); }

void RingFile::reset(int fd) noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

uint32_t load_ring(const char* path, bool text, uint32_t prompt_flags, bool missing_is_empty,
                   std::shared_ptr<const RingIndex>* index, RingFile* file) noexcept {
  try {
    uint32_t result = SK_OK;
    int fd = open_ring(path, prompt_flags, missing_is_empty, &result);
    if (fd < 0) {
      // Only a missing file with missing_is_empty reaches here below 16, because other failures
      // either retry or end at 16 or above.
      if (result < 16) {
        auto empty = std::make_shared<RingIndex>();
        empty->text = text;
        *index = empty;
      }
      return result;
    }
    // The descriptor stays in file, so later packet reads see this version even if the path is
    // replaced meanwhile.
    file->reset(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return SK_IO_ERROR;
    FileVersion version = version_of(info);
    std::string key = native(path);
    {
      kelda::platform::Lock lock(cache_mutex);
      auto found = cache().find(key);
      // A cached index counts only if it was built in the same text or binary mode.
      if (found != cache().end() && found->second.version == version && found->second.index->text == text) {
        *index = found->second.index;
        return SK_OK;
      }
    }
    SecretString bytes;
    // The raw bytes live in a SecretString, so they are wiped after indexing; only the index is
    // cached.
    if (!read_all(fd, &bytes, info.st_size)) return SK_IO_ERROR;
    auto made = std::make_shared<RingIndex>();
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    result = text ? index_text_ring(data, bytes.size(), made.get()) : index_binary_ring(data, bytes.size(), made.get());
    if (result >= 16) return result;
    // The lock is not held while indexing. Two threads may index the same version, and the later
    // insert wins; both indexes describe the same bytes.
    kelda::platform::Lock lock(cache_mutex);
    cache()[key] = CachedRing{version, made};
    *index = made;
    return SK_OK;
  } catch (const std::bad_alloc&) {
    return SK_NO_MEMORY;
  }
}

uint32_t read_ring_bytes(const RingFile& file, SecretString* bytes) noexcept {
  try {
    bytes->clear();
    // A missing ring reads as empty and succeeds; a failed read leaves nothing partial.
    if (file.fd() < 0) return SK_OK;
    struct stat info {};
    bool ok = ::fstat(file.fd(), &info) == 0 && read_all(file.fd(), bytes, info.st_size);
    if (!ok) bytes->clear();
    return ok ? SK_OK : SK_IO_ERROR;
  } catch (const std::bad_alloc&) {
    return SK_NO_MEMORY;
  }
}

uint32_t write_ring(const char* path, std::string_view bytes) noexcept {
  try {
    std::string key = native(path);
    {
      kelda::platform::Lock lock(cache_mutex);
      // The cache entry is forgotten before writing, and stays forgotten even if the write fails;
      // the version check would miss a changed file anyway.
      cache().erase(key);
    }
    // A ring holds keys: its owner's alone.
    return kit::write_whole_file(kit::path_from_ansi(path), bytes, kit::FileAccess::owner_only) ? SK_OK
                                                                                                : SK_IO_ERROR;
  } catch (const std::bad_alloc&) {
    return SK_NO_MEMORY;
  }
}

uint32_t read_entry_packet(const RingFile& file, const RingIndex& index, const RingEntry& entry,
                           SecretBytes* packet) noexcept {
  try {
    if (file.fd() < 0) return SK_IO_ERROR;
    SecretString raw(entry.key_length, '\0');
    // Exactly key_length bytes are read at key_at; a short read is SK_IO_ERROR.
    ssize_t got = ::pread(file.fd(), raw.data(), raw.size(), off_t(entry.key_at));
    uint32_t result = got == ssize_t(raw.size()) ? SK_OK : SK_IO_ERROR;
    if (result < 16 && !index.text) {
      packet->assign(raw.begin(), raw.end());
    } else if (result < 16) {
      // "KEY=" then hexadecimal pairs after blanks, up to the line's end.
      std::size_t at = raw.find('=');
      result = at == SecretString::npos ? SK_KEY_TOO_LARGE : SK_OK;
      packet->clear();
      // When no '=' was found, result is already 266 and the loop never runs, even though npos + 1
      // wraps to 0. For example, "KEY= 0A ff\n" gives the bytes 0x0A and 0xFF.
      for (at = at + 1; result < 16 && at < raw.size(); ++at) {
        char c = raw[at];
        if (c == ' ' || c == '\t') continue;
        if (c == '\r' || c == '\n') break;
        // OR-ing with 0x20 folds A–F to a–f; any other character gives -1.
        auto digit = [](char h) { return h >= '0' && h <= '9' ? h - '0' : (h | 0x20) >= 'a' && (h | 0x20) <= 'f' ? (h | 0x20) - 'a' + 10 : -1; };
        int high = digit(c), low = at + 1 < raw.size() ? digit(raw[at + 1]) : -1;
        // A non-hex character, or a digit with no partner, refuses the line with SK_KEY_TOO_LARGE.
        if (high < 0 || low < 0) {
          result = SK_KEY_TOO_LARGE;
          break;
        }
        packet->push_back(uint8_t(high << 4 | low));
        // This skips the low digit just used.
        ++at;
      }
    }
    return result;
  } catch (const std::bad_alloc&) {
    return SK_NO_MEMORY;
  }
}

bool is_candidate(const RingEntry& entry, const char* const* texts, uint32_t text_count, const uint8_t* key_id,
                  int32_t user_id, bool text) noexcept {
  for (uint32_t k = 0; k < text_count; ++k)
    if (texts != nullptr && texts[k] != nullptr && entry.name.find(texts[k]) == std::string::npos) return false;
  if (key_id != nullptr && std::memcmp(key_id, entry.key_id, 8) != 0) return false;
  if (text && user_id > 0 && entry.user_id > 0 && user_id != entry.user_id) return false;
  return true;
}

uint32_t offer_candidates(SkKeySearch* search, const RingFile& file, const RingIndex& index, const char* const* texts,
                          uint32_t text_count, const uint8_t* key_id, int32_t user_id) noexcept {
  SkKeyIsFunction callback = search->keyIs != nullptr ? search->keyIs : &skKeyIs;
  for (const RingEntry& entry : index.entries) {
    if (!is_candidate(entry, texts, text_count, key_id, user_id, index.text)) continue;
    SecretBytes packet;
    // A candidate whose packet cannot be read ends the whole walk with that result.
    uint32_t result = read_entry_packet(file, index, entry, &packet);
    if (result >= 16) return result;
    SkStream* stream = skMemStream(packet.data(), uint32_t(packet.size()), uint32_t(packet.size()), nullptr);
    if (stream == nullptr) return SK_NO_MEMORY;
    ++search->candidates;
    // The offset of the first candidate is kept only once across rings, because it is set only
    // while it is still negative.
    if (search->firstCandidateAt < 0) search->firstCandidateAt = int64_t(entry.start);
    uint32_t counted = search->candidates;
    result = callback(search, entry.name.c_str(), entry.key_id, entry.user_id, entry.time, entry.secret ? 1 : 0,
                      entry.bits, stream, uint32_t(packet.size()));
    stream->close(stream);
    // The first match is recorded when the callback left the candidate count unchanged and the
    // search's result is below 16. The packet is wiped when it leaves scope.
    if (search->firstMatchAt < 0 && search->candidates == counted && search->result < 16)
      search->firstMatchAt = int64_t(entry.start);
    if (result == SK_STOP_SEARCH) return SK_STOP_SEARCH;
  }
  return SK_OK;
}

uint32_t check_stored_packet(const uint8_t* packet, uint32_t length, uint32_t max_length) noexcept {
  if (packet == nullptr || length == 0 || length > max_length) return SK_KEY_TOO_LARGE;
  SkStream* stream = skMemStream(const_cast<uint8_t*>(packet), length, length, nullptr);
  if (stream == nullptr) return SK_NO_MEMORY;
  uint32_t saved = thread_status();
  // The thread's status word is 266 only during the header read and is then restored, so the
  // caller's status is left unchanged.
  thread_status() = SK_KEY_TOO_LARGE;
  uint32_t type = 0, header = 0;
  int32_t body = 0;
  uint32_t result = read_packet_header(stream, &type, &body, &header);
  thread_status() = saved;
  stream->close(stream);
  // The header and body must cover the packet exactly: a 3-byte header with a 137-byte body needs
  // a length of 140. The 64-bit sum cannot overflow, and a to-the-end length is refused.
  if (result >= 16 || body == kLengthToEnd || uint64_t(header) + uint32_t(body) != length) return SK_KEY_TOO_LARGE;
  return SK_OK;
}

uint32_t check_existing(const RingIndex& index, const RingFile& file, const char* name, const uint8_t* key_id,
                        bool secret, const uint8_t* packet, uint32_t length, const RingEntry** found) noexcept {
  *found = nullptr;
  UserRecord fresh;
  skIniUser(&fresh);
  uint32_t result = read_key_packet(packet, length, fresh, nullptr, false);
  if (result >= 16) {
    skBurnUser(&fresh);
    // SK_BAD_KEY_VERSION passes through, and every other parse failure becomes 266.
    return result == SK_BAD_KEY_VERSION ? result : SK_KEY_TOO_LARGE;
  }
  for (const RingEntry& entry : index.entries) {
    // Without a key_id, the id parsed from the new packet is used.
    if (entry.name != name || std::memcmp(entry.key_id, key_id != nullptr ? key_id : fresh.keyId, 8) != 0) continue;
    SecretBytes stored;
    UserRecord old;
    skIniUser(&old);
    result = read_entry_packet(file, index, entry, &stored);
    if (result < 16) result = read_key_packet(stored.data(), uint32_t(stored.size()), old, nullptr, false);
    // n and e are compared over SK_USER_WORDS(bits) words of 4 bytes, along with the secret flag,
    // bits, time and both key ids.
    uint32_t words = SK_USER_WORDS(fresh.bits);
    bool same = result < 16 && entry.secret == secret && old.bits == fresh.bits && old.time == fresh.time &&
                std::memcmp(old.keyId, fresh.keyId, 8) == 0 && std::memcmp(entry.key_id, fresh.keyId, 8) == 0 &&
                std::memcmp(old.n, fresh.n, words * 4) == 0 && std::memcmp(old.e, fresh.e, words * 4) == 0;
    skBurnUser(&old);
    // A stored packet that cannot be read or parsed ends the check with that result.
    if (result >= 16) break;
    if (!same) {
      skMessage(9, "Attention!",
                "ANOTHER key %s is registered with the same name and identification code\n%s\n"
                "Contact with technical support service",
                secret ? "secret" : "public", name);
      result = SK_ANOTHER_KEY;
      break;
    }
    skMessage(0, "Attention", "This key is being registered repeatedly: %s\n", name);
    // Every identical entry is reported, but only the first is returned in found.
    if (*found == nullptr) *found = &entry;
  }
  skBurnUser(&fresh);
  return result;
}

}  // namespace kelda::sekura32
