/*
 * Plays the server's end of the wire on 127.0.0.1. ServerDouble listens, and accept hands each
 * connection to a Session. A Session frames data as blocks behind a length prefix of width_ bytes,
 * where an all-0xFF prefix marks a frame and a zero length a keep-alive. A Session is read either
 * directly (handshake, read_message, wait_closed) or by the thread serve() starts, which records
 * each message for wait_for and recorded and passes it to the handlers set with on(). Sending runs
 * send_message (which may duplicate or hold rows) into send_block (cipher and prefix) into write
 * (optional gathering) into send_all. Test switches stall, hold or pause the answers.
 */
#include "server_double/server_double.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace kelda::server_double {

namespace {

using Clock = std::chrono::steady_clock;

// Big-endian 32-bit read with no bounds check, so the caller must supply four bytes.
uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Exactly four characters, without a terminator.
void put_magic(Bytes& out, const char* magic) { out.insert(out.end(), magic, magic + 4); }

}  // namespace

// Big-endian: 0x1234 gives 12 34.
void put16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// Big-endian, high byte first.
void put32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The id is big-endian and comes before the body. The optional two trailing bytes are the ones
// parse_message strips.
Bytes message_bytes(uint16_t id, std::span<const uint8_t> body, bool with_check_word) {
  Bytes out;
  put16(out, id);
  out.insert(out.end(), body.begin(), body.end());
  if (with_check_word) {
    out.push_back(0x61);
    out.push_back(0x29);
  }
  return out;
}

// A block under two bytes gives a default Message. Any block of four bytes or more that ends in
// the check word's two bytes is read as carrying it.
Message parse_message(std::span<const uint8_t> block) {
  Message m;
  if (block.size() < 2) return m;
  m.id = static_cast<uint16_t>((block[0] << 8) | block[1]);
  std::size_t end = block.size();
  if (block.size() >= 4 && block[end - 2] == 0x61 && block[end - 1] == 0x29) {
    m.has_check_word = true;
    end -= 2;
  }
  m.body.assign(block.begin() + 2, block.begin() + static_cast<std::ptrdiff_t>(end));
  return m;
}

// --- Session ---

Session::Session(int fd, uint32_t width) : fd_(fd), width_(width), buffer_(64 * 1024) {
  // Non-blocking, so recv returns EAGAIN and fill can wait on its own deadline with poll.
  // TCP_NODELAY lets small blocks leave at once.
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// The order matters: shut the socket down, join the serving thread, and only then close the
// descriptor, so that thread never calls recv on a closed or reused number. exchange(-1) makes the
// other loops see the socket as gone.
Session::~Session() {
  drop();
  stop_serving();
  int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

// Consumes exactly out.size() bytes, or nothing when they do not arrive in time.
bool Session::read_exact(std::span<uint8_t> out, int timeout_ms) {
  if (!fill(out.size(), timeout_ms)) return false;
  std::memcpy(out.data(), buffer_.data() + pos_, out.size());
  pos_ += out.size();
  return true;
}

// Unread bytes lie between pos_ and end_. On a time-out nothing is consumed, so a partial block
// stays for the next call.
bool Session::fill(std::size_t n, int timeout_ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (end_ - pos_ < n) {
    if (end_ == buffer_.size()) {
      // No room behind what waits: move it to the front, or make room.
      std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
      // Only when all of the buffer is unread data: a full 64 KiB buffer with n = 100 KiB grows to
      // 128 KiB, and with n = 200 KiB to 200 KiB.
      if (end_ == buffer_.size()) buffer_.resize(std::max(buffer_.size() * 2, n));
    }
    // Reloaded on every pass, so a drop or the destructor from another thread ends the wait.
    const int fd = fd_.load();
    if (fd < 0) return false;
    ssize_t got = ::recv(fd, buffer_.data() + end_, buffer_.size() - end_, 0);
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
      continue;
    }
    // The peer closed its end in order.
    if (got == 0) {
      closed_.store(true);
      return false;
    }
    if (errno == EINTR) continue;
    // Any error other than "no data yet" counts as a closed link.
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      closed_.store(true);
      return false;
    }
    // The poll waits at most 100 ms at a time, so the closed state and fd_ are checked again at
    // least that often.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 100)));
  }
  return true;
}

// While gathering, bytes are only appended and go out once kGatherLimit is reached, so true can
// mean "buffered".
bool Session::write(std::span<const uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(write_mutex_);
  if (gathering_) {
    gathered_.insert(gathered_.end(), bytes.begin(), bytes.end());
    return gathered_.size() < kGatherLimit || flush_locked();
  }
  return send_all(bytes);
}

// MSG_NOSIGNAL turns a send to a closed peer into an error in place of SIGPIPE. A full socket
// buffer is waited out in 100 ms polls with no overall deadline, and a send that returns 0 stops
// with false.
bool Session::send_all(std::span<const uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const int fd = fd_.load();
    if (fd < 0) return false;
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    return false;
  }
  return true;
}

// The caller holds write_mutex_. The gathered bytes are dropped even when the send fails.
bool Session::flush_locked() {
  const bool sent = send_all(gathered_);
  gathered_.clear();
  return sent;
}

// Switching off sends what was gathered first. Switching on only starts collecting.
void Session::gather_writes(bool on) {
  std::lock_guard<std::mutex> lock(write_mutex_);
  if (!on) flush_locked();
  gathering_ = on;
}

bool Session::flush() {
  std::lock_guard<std::mutex> lock(write_mutex_);
  return flush_locked();
}

void Session::write_locked(std::span<const uint8_t> bytes) { write(bytes); }

// Any data read meanwhile is discarded, not recorded. A frame marker or a keep-alive just loops
// on.
bool Session::wait_closed(int timeout_ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (closed_.load()) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    Received r = read_block(static_cast<int>(left.count()));
    if (r.kind == Kind::closed) return true;
    if (r.kind == Kind::timeout) return false;
  }
}

std::optional<uint32_t> Session::read_provider_request(int timeout_ms) {
  // marker, processing 1, "RSTA", request 1, provider id, "RFIN"
  std::vector<uint8_t> b(width_ + 20);
  if (!read_exact(b, timeout_ms)) return std::nullopt;
  // The frame's words start after the width_ prefix bytes. The provider id is the word at offset
  // 12.
  const uint8_t* p = b.data() + width_;
  if (be32(p) != 1 || std::memcmp(p + 4, "RSTA", 4) != 0 || be32(p + 8) != 1 ||
      std::memcmp(p + 16, "RFIN", 4) != 0) {
    return std::nullopt;
  }
  // The prefix must be all 0xFF, the same marker read_block takes for a frame.
  for (uint32_t i = 0; i < width_; ++i) {
    if (b[i] != 0xFF) return std::nullopt;
  }
  return be32(p + 12);
}

// The answer goes through write directly, so it has no length prefix and no cipher, only the 0xFF
// prefix.
void Session::answer_provider(uint32_t provider_id, bool accepted) {
  Bytes out(width_, 0xFF);
  put32(out, 1);
  put_magic(out, "ASTA");
  put32(out, 1);
  put32(out, provider_id);
  put32(out, accepted ? 1 : 0);
  put_magic(out, "AFIN");
  write(out);
}

// Three words at offsets 12, 16 and 20, between "RSTA" with request 2 and "RFIN".
std::optional<std::array<uint32_t, 3>> Session::read_locale_request(int timeout_ms) {
  std::vector<uint8_t> b(width_ + 28);
  if (!read_exact(b, timeout_ms)) return std::nullopt;
  const uint8_t* p = b.data() + width_;
  if (be32(p) != 1 || std::memcmp(p + 4, "RSTA", 4) != 0 || be32(p + 8) != 2 ||
      std::memcmp(p + 24, "RFIN", 4) != 0) {
    return std::nullopt;
  }
  return std::array<uint32_t, 3>{be32(p + 12), be32(p + 16), be32(p + 20)};
}

void Session::answer_locale(bool accepted) {
  Bytes out(width_, 0xFF);
  put32(out, 1);
  put_magic(out, "ASTA");
  put32(out, 2);
  put32(out, accepted ? 1 : 0);
  put_magic(out, "AFIN");
  write(out);
}

// Two raw big-endian bytes, without any block framing.
std::optional<uint16_t> Session::read_check_timeout(int timeout_ms) {
  uint8_t b[2];
  if (!read_exact(b, timeout_ms)) return std::nullopt;
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

// The fixed order is provider, locale, check time-out, optional key exchange, layout check and
// permissions. A refused step returns the result gathered so far, and a failed read gives nullopt.
std::optional<HandshakeResult> Session::handshake(const HandshakeScript& script) {
  HandshakeResult result;
  std::optional<uint32_t> provider = read_provider_request();
  if (!provider) return std::nullopt;
  result.provider_id = *provider;
  // answered_provider_id lets a test answer with an id other than the one asked for.
  answer_provider(script.answered_provider_id.value_or(*provider), script.accept_provider);
  if (!script.accept_provider) return result;
  std::optional<std::array<uint32_t, 3>> locale = read_locale_request();
  if (!locale) return std::nullopt;
  result.locale = *locale;
  answer_locale(script.accept_locale);
  if (!script.accept_locale) return result;
  std::optional<uint16_t> timeout = read_check_timeout();
  if (!timeout) return std::nullopt;
  result.check_timeout = *timeout;
  // It runs before any message is read, so a cipher it sets with set_cipher already applies to the
  // layout check below.
  if (script.key_exchange && !script.key_exchange(*this)) return std::nullopt;
  if (script.expect_layout_check) {
    std::optional<Message> check = read_message();
    if (!check || check->id != kLayoutCheck) return std::nullopt;
    result.layout_check = *check;
  }
  if (script.permissions) send_permissions(*script.permissions);
  return result;
}

Session::Received Session::read_block(int timeout_ms) {
  // A block is taken whole or not at all: a part that came before the
  // time-out stays for the next read, which goes on from the block's start.
  Received r;
  // First the prefix: 2 bytes as a 16-bit length, or 4 bytes as a 32-bit one.
  if (!fill(width_, timeout_ms)) {
    r.kind = closed_.load() ? Kind::closed : Kind::timeout;
    return r;
  }
  const uint8_t* prefix = buffer_.data() + pos_;
  uint32_t n = width_ == 2 ? static_cast<uint32_t>((prefix[0] << 8) | prefix[1]) : be32(prefix);
  // Only the prefix is consumed, and the frame's words are left for the negotiation readers.
  if ((width_ == 2 && n == 0xFFFF) || (width_ == 4 && n == 0xFFFFFFFFu)) {
    pos_ += width_;
    r.kind = Kind::frame_marker;
    return r;
  }
  // The zero-length keep-alive is counted in keep_alives_ and carries no data.
  if (n == 0) {
    pos_ += width_;
    keep_alives_.fetch_add(1);
    r.kind = Kind::keep_alive;
    return r;
  }
  // Reported as closed without consuming anything, and the socket stays open.
  if (n > 16 * 1024 * 1024) {
    r.kind = Kind::closed;
    return r;
  }
  if (!fill(width_ + n, timeout_ms)) {
    r.kind = closed_.load() ? Kind::closed : Kind::timeout;
    return r;
  }
  Bytes raw(buffer_.begin() + static_cast<std::ptrdiff_t>(pos_ + width_),
            buffer_.begin() + static_cast<std::ptrdiff_t>(pos_ + width_ + n));
  pos_ += width_ + n;
  r.kind = Kind::data;
  // The deciphering sees the block without its prefix.
  r.bytes = decrypt_ ? decrypt_(raw) : std::move(raw);
  return r;
}

// The one deadline covers all the keep-alives skipped. A frame marker, a close or a time-out gives
// nullopt.
std::optional<Bytes> Session::read_data_block(int timeout_ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    Received r = read_block(static_cast<int>(left.count()));
    if (r.kind == Kind::keep_alive) continue;
    if (r.kind != Kind::data) return std::nullopt;
    return std::move(r.bytes);
  }
}

std::optional<Message> Session::read_message(int timeout_ms) {
  std::optional<Bytes> block = read_data_block(timeout_ms);
  if (!block) return std::nullopt;
  // Recorded, so a message read directly also reaches wait_for and recorded().
  Message m = parse_message(*block);
  record(m);
  return m;
}

void Session::send_block(std::span<const uint8_t> bytes) {
  // A channel cipher runs on: blocks leave in the order they were enciphered.
  std::lock_guard<std::mutex> order(send_order_mutex_);
  // The prefix gives the enciphered size, which with width 2 is cut to 16 bits.
  Bytes data = encrypt_ ? encrypt_(bytes) : Bytes(bytes.begin(), bytes.end());
  Bytes out;
  if (width_ == 2) {
    put16(out, static_cast<uint16_t>(data.size()));
  } else {
    put32(out, static_cast<uint32_t>(data.size()));
  }
  out.insert(out.end(), data.begin(), data.end());
  write(out);
}

void Session::send_keep_alive() {
  Bytes out(width_, 0);
  write(out);
}

// Counted before any duplication or holding, so each call counts once.
void Session::send_message(uint16_t id, std::span<const uint8_t> body, bool with_check_word) {
  messages_sent_.fetch_add(1, std::memory_order_relaxed);
  int copies = 1;
  {
    std::lock_guard<std::mutex> lock(shuffle_mutex_);
    // Xorshift on twice_state_: when the state is a multiple of 3, this message goes twice, which
    // for a spread state is about one in three.
    if (std::find(twice_ids_.begin(), twice_ids_.end(), id) != twice_ids_.end()) {
      twice_state_ ^= twice_state_ << 13;
      twice_state_ ^= twice_state_ >> 17;
      twice_state_ ^= twice_state_ << 5;
      copies = twice_state_ % 3 == 0 ? 2 : 1;
    }
    // A held row keeps its duplicate, and both leave at the next release.
    if (shuffling_ && std::find(shuffled_ids_.begin(), shuffled_ids_.end(), id) != shuffled_ids_.end()) {
      for (int i = 0; i < copies; ++i) shuffled_.emplace_back(id, message_bytes(id, body, with_check_word));
      return;
    }
    if (copies == 2) {
      // Both copies leave before another thread's send of the same row.
      const Bytes bytes = message_bytes(id, body, with_check_word);
      send_block(bytes);
      send_block(bytes);
      return;
    }
  }
  send_block(message_bytes(id, body, with_check_word));
}

// The seed 0 becomes 1, because xorshift from 0 stays 0 forever.
void Session::send_twice(std::vector<uint16_t> ids, uint32_t seed) {
  std::lock_guard<std::mutex> lock(shuffle_mutex_);
  twice_ids_ = std::move(ids);
  twice_state_ = seed == 0 ? 1 : seed;
}

void Session::shuffle_rows(bool on, std::vector<uint16_t> ids, uint32_t seed) {
  // Ended in one step with the release of what is held: a row another
  // thread sends meanwhile is either held and released here or sent after.
  std::lock_guard<std::mutex> lock(shuffle_mutex_);
  if (!on) release_shuffled_locked();
  shuffling_ = on;
  if (on) {
    shuffled_ids_ = std::move(ids);
    // The same rule applies: 0 becomes 1.
    shuffle_state_ = seed == 0 ? 1 : seed;
  }
}

void Session::release_shuffled() {
  std::lock_guard<std::mutex> lock(shuffle_mutex_);
  release_shuffled_locked();
}

void Session::release_shuffled_locked() {
  std::vector<std::pair<uint16_t, Bytes>> held;
  held.swap(shuffled_);
  // Each row gets a rank drawn at random (xorshift); a stable sort by rank
  // interleaves the rows and keeps the order of one row's messages.
  std::map<std::pair<uint16_t, uint32_t>, uint32_t> rank;
  std::vector<std::pair<uint32_t, std::size_t>> order;
  for (std::size_t i = 0; i < held.size(); ++i) {
    const Bytes& b = held[i].second;
    // The row is the word after the 16-bit id, and a message under 6 bytes counts as row 0.
    const uint32_t row = b.size() >= 6 ? be32(b.data() + 2) : 0;
    // Only the first message of an (id, row) pair draws a rank. With A1 (row 7), B (row 9) and A2
    // (row 7), where row 9 draws the smaller rank, the order becomes B, A1, A2.
    auto [it, added] = rank.emplace(std::make_pair(held[i].first, row), 0u);
    if (added) {
      shuffle_state_ ^= shuffle_state_ << 13;
      shuffle_state_ ^= shuffle_state_ >> 17;
      shuffle_state_ ^= shuffle_state_ << 5;
      it->second = shuffle_state_;
    }
    order.emplace_back(it->second, i);
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Sent under the lock: a row's later message, held by the next release or
  // sent once the shuffling has ended, leaves after these.
  for (const auto& [r, i] : order) send_block(held[i].second);
}

// The permissions go out as one 32-bit body word.
void Session::send_permissions(uint32_t permissions) {
  Bytes body;
  put32(body, permissions);
  send_message(kPermissions, body);
}

void Session::send_ping() { send_message(kPing, {}); }

// Sent raw through write, with the 0xFF prefix and no length prefix or cipher, like the
// negotiation answers.
void Session::send_server_frame(uint32_t processing, uint32_t answer_id, uint32_t code,
                                uint32_t size_field, std::span<const uint8_t> text,
                                std::string_view end_magic) {
  Bytes out(width_, 0xFF);
  put32(out, processing);
  put_magic(out, "ASTA");
  put32(out, answer_id);
  put32(out, code);
  put32(out, size_field);
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), end_magic.begin(), end_magic.end());
  write(out);
}

// Answer id 3 for errors and 4 for information in send_info_frame. The size counts the zero byte,
// so "abc" gives 4.
void Session::send_error_frame(uint32_t code, std::string_view text) {
  Bytes t(text.begin(), text.end());
  t.push_back(0);
  send_server_frame(1, 3, code, static_cast<uint32_t>(t.size()), t);
}

void Session::send_info_frame(uint32_t code, std::string_view text) {
  Bytes t(text.begin(), text.end());
  t.push_back(0);
  send_server_frame(1, 4, code, static_cast<uint32_t>(t.size()), t);
}

void Session::drop() {
  // Shut down only: a serving thread may be inside recv() on the socket; the
  // descriptor is closed by the destructor once that thread has ended.
  int fd = fd_.load();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  {
    // Set under record_mutex_, so a wait_for that checks its condition cannot miss the notify.
    std::lock_guard<std::mutex> lock(record_mutex_);
    closed_.store(true);
  }
  record_cv_.notify_all();
}

void Session::stall_sending(bool on) { stalled_.store(on); }

void Session::limit_receive_buffer(int bytes) {
  ::setsockopt(fd_.load(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}
void Session::hold_answers(bool on) { holding_.store(on); }

namespace {
int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}
}  // namespace

// INT64_MAX pauses reading until stop_reading(false) sets 0.
void Session::stop_reading(bool on) { reading_stopped_until_.store(on ? INT64_MAX : 0); }

void Session::stop_reading_for(int ms) {
  // The pause ends ms milliseconds after this call.
  reading_stopped_until_.store(steady_ns() + int64_t{ms} * 1000000);
}

bool Session::reading_stopped() const { return steady_ns() < reading_stopped_until_.load(); }

void Session::set_cipher(Transform encrypt, Transform decrypt) {
  encrypt_ = std::move(encrypt);
  decrypt_ = std::move(decrypt);
}

// handlers_ is read by the serving thread without a lock, so handlers are set before serve().
void Session::on(uint16_t id, Handler handler) { handlers_[id] = std::move(handler); }

void Session::record(const Message& m) {
  {
    std::lock_guard<std::mutex> lock(record_mutex_);
    recorded_.push_back(m);
  }
  record_cv_.notify_all();
}

void Session::serve() {
  // A second call while the thread runs does nothing.
  if (serve_thread_.joinable()) return;
  serving_.store(true);
  serve_thread_ = std::thread([this] {
    const auto answer = [this](const Message& m) {
      auto it = handlers_.find(m.id);
      if (it != handlers_.end()) it->second(*this, m);
    };
    while (serving_.load()) {
      if (reading_stopped()) {
        // Nothing is read: the client's bytes stay in the socket's buffers.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      Received r = read_block(100);
      // Checked after every read of at most 100 ms, so held messages are answered soon after
      // hold_answers(false).
      if (!holding_.load() && !held_.empty()) {
        for (const Message& m : held_) answer(m);
        held_.clear();
      }
      if (r.kind == Kind::timeout || r.kind == Kind::keep_alive) continue;
      if (r.kind == Kind::closed) break;
      if (r.kind == Kind::frame_marker) break;  // clients send no frames in data mode
      Message m = parse_message(r.bytes);
      record(m);
      // A stalled message is recorded but neither answered nor held.
      if (stalled_.load()) continue;
      if (holding_.load()) {
        held_.push_back(std::move(m));
        continue;
      }
      answer(m);
    }
    // Wakes waiters in wait_for, which then re-check their condition.
    record_cv_.notify_all();
  });
}

void Session::stop_serving() {
  serving_.store(false);
  // It skips the join when called from the serving thread itself (a handler), where it would
  // deadlock. Otherwise the loop ends within one 100 ms read.
  if (serve_thread_.joinable() && serve_thread_.get_id() != std::this_thread::get_id()) {
    serve_thread_.join();
  }
}

std::optional<Message> Session::wait_for(uint16_t id, int timeout_ms, std::size_t after) {
  std::unique_lock<std::mutex> lock(record_mutex_);
  std::optional<Message> found;
  record_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    std::size_t seen = 0;
    for (const Message& m : recorded_) {
      // after counts matching messages to skip: after = 1 gives the second message with that id.
      if (m.id == id && seen++ == after) {
        found = m;
        return true;
      }
    }
    // Closed ends the wait, but a message already recorded is still returned.
    return closed_.load();
  });
  return found;
}

// A copy, taken under the lock.
std::vector<Message> Session::recorded() const {
  std::lock_guard<std::mutex> lock(record_mutex_);
  return recorded_;
}

std::size_t Session::recorded_count() const {
  std::lock_guard<std::mutex> lock(record_mutex_);
  return recorded_.size();
}

// --- ServerDouble ---

ServerDouble::ServerDouble(uint16_t port, uint32_t width) : width_(width) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("server double: socket failed");
  // Lets a restarted server bind a port still in TIME_WAIT.
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  // Only the loopback address accepts connections.
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(listen_fd_, 16) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("server double: cannot listen on the port");
  }
  socklen_t len = sizeof sa;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
}

ServerDouble::~ServerDouble() {
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

uint32_t ServerDouble::address() { return htonl(INADDR_LOOPBACK); }

// nullptr on a time-out or a failed accept. The Session owns the descriptor from then on.
std::unique_ptr<Session> ServerDouble::accept(int timeout_ms) {
  pollfd p{listen_fd_, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return nullptr;
  int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<Session>(fd, width_);
}

}  // namespace kelda::server_double
