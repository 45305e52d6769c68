// One running copy per work folder and user through an abstract Unix socket.
#include "terminal/single_instance.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/paths.h"
#include "platform/number_text.h"
#include "platform/thread.h"
#include "terminal/text_log.h"
#include "ui/window.h"

namespace kelda::terminal {
namespace {

constexpr int kTries = 3;
constexpr uint32_t kTryPauseMs = 1000;
// A copy that ends is waited for this many pauses (a minute) at most.
constexpr int kEndingWaits = 120;
constexpr uint32_t kEndingPauseMs = 500;
// Names tried for one folder when strangers hold the first ones.
constexpr int kNames = 4;
// How long a knock waits for the answer, and the answer for the knock's word.
constexpr int kAnswerMs = 5000;
constexpr UINT kPollMs = 500;

constexpr std::string_view kKnockWord = "KeldaMobile knock\n";
constexpr std::string_view kRunningWord = "KeldaMobile running\n";
constexpr std::string_view kEndingWord = "KeldaMobile ending\n";

// What names the folder itself, whatever text reached it ("W", "W/", a
// symbolic link to W, a path through ".."): its device and inode, or, for a
// folder that cannot be looked at, the hash of its canonical path.
std::string folder_identity(const std::string& folder) {
  const std::filesystem::path path = kit::path_from_ansi(folder.c_str());
  char text[64];
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    std::snprintf(text, sizeof text, "%jx-%jx", static_cast<uintmax_t>(st.st_dev), static_cast<uintmax_t>(st.st_ino));
    return text;
  }
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  if (ec) canonical = path.lexically_normal();
  std::string name = canonical.string();
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  std::snprintf(text, sizeof text, "p%016zx", std::hash<std::string>{}(name));
  return text;
}

sockaddr_un instance_address(const std::string& name, socklen_t& length) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::size_t n = std::min(name.size(), sizeof a.sun_path);
  std::memcpy(a.sun_path, name.data(), n);
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n);
  return a;
}

int make_socket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

// Reads one line of at most 64 bytes from `fd` within kAnswerMs; empty when
// none came whole.
std::string read_word_line(int fd) {
  std::string line;
  pollfd p{fd, POLLIN, 0};
  for (int waited = 0; waited < kAnswerMs;) {
    const int ready = ::poll(&p, 1, 100);
    if (ready < 0 && errno != EINTR) return {};
    if (ready <= 0) {
      waited += 100;
      continue;
    }
    char c = 0;
    const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return {};
    line += c;
    if (c == '\n') return line;
    if (line.size() >= 64) return {};
  }
  return {};
}

bool send_word(int fd, std::string_view text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// What a knock on a taken name found.
struct KnockAnswer {
  enum class Kind {
    running,   // this user's terminal, running: it brings its window forward
    ending,    // this user's terminal, ending: it is waited for
    stranger,  // another user's listener, or one that does not answer as the terminal
    gone,      // nobody listens any more: the name may be free now
    silent,    // no answer (a full queue, no word in time)
  };
  Kind kind = Kind::silent;
  pid_t pid = 0;
  uid_t uid = 0;
  int error = 0;
};

KnockAnswer knock_on(const std::string& name) {
  KnockAnswer k;
  socklen_t length = 0;
  const sockaddr_un address = instance_address(name, length);
  const int fd = make_socket();
  if (fd < 0) {
    k.error = errno;
    return k;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    // A full queue (EAGAIN) is a listener that does not take its knocks.
    k.error = errno;
    if (errno == ECONNREFUSED || errno == ENOENT) k.kind = KnockAnswer::Kind::gone;
    ::close(fd);
    return k;
  }
  ucred peer{};
  socklen_t peer_size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) != 0 || peer_size != sizeof peer) {
    k.error = errno;
    ::close(fd);
    return k;
  }
  k.pid = peer.pid;
  k.uid = peer.uid;
  if (peer.uid != ::geteuid()) {
    k.kind = KnockAnswer::Kind::stranger;
    ::close(fd);
    return k;
  }
  if (!send_word(fd, kKnockWord)) {
    k.error = errno;
    k.kind = KnockAnswer::Kind::gone;
    ::close(fd);
    return k;
  }
  pollfd p{fd, POLLIN, 0};
  const std::string answer = read_word_line(fd);
  if (answer == kRunningWord) {
    k.kind = KnockAnswer::Kind::running;
  } else if (answer == kEndingWord) {
    k.kind = KnockAnswer::Kind::ending;
  } else if (!answer.empty()) {
    k.kind = KnockAnswer::Kind::stranger;
  } else if (::poll(&p, 1, 0) > 0) {
    k.kind = KnockAnswer::Kind::gone;  // it closed without a word (a copy that went meanwhile)
  }
  ::close(fd);
  return k;
}

// Says a line on stderr and in the log.
void tell_why(const std::string& text) {
  std::fprintf(stderr, "KeldaMobile: %s\n", text.c_str());
  std::fflush(stderr);
  log_line("%s", text.c_str());
}

__attribute__((format(printf, 1, 2))) std::string instance_text(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  platform::c_vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

SingleInstance* watched = nullptr;
ui::Hwnd watched_frame;
std::function<void()> watched_bring_forward;
uintptr_t poll_timer = 0;

void poll_knocks(ui::Hwnd, UINT, uintptr_t, DWORD) {
  if (watched != nullptr && watched->take_knocks() && watched_frame) {
    ui::show_window(watched_frame, ui::sw::show);
    ui::set_foreground_window(watched_frame);
    if (watched_bring_forward) watched_bring_forward();
  }
}

}  // namespace

std::string SingleInstance::socket_name(const std::string& folder, uid_t uid, int index) {
  std::string name(1, '\0');
  name += "KeldaMobile-u" + std::to_string(uid) + "-" + folder_identity(folder);
  if (index > 0) name += "-" + std::to_string(index);
  return name;
}

std::unique_ptr<SingleInstance> SingleInstance::start(const std::string& folder, Outcome& outcome,
                                                      const std::function<void(uint32_t)>& pause) {
  const auto wait = [&pause](uint32_t ms) { pause ? pause(ms) : platform::sleep_ms(ms); };
  // Said once the outcome is known: a copy that starts says it in its own
  // new log, a copy that gives way in the running copy's log.
  std::vector<std::string> notes;
  int error = 0;
  for (int index = 0; index < kNames; ++index) {
    const std::string name = socket_name(folder, ::geteuid(), index);
    socklen_t length = 0;
    const sockaddr_un address = instance_address(name, length);
    int unanswered = 0;
    int ending_waits = 0;
    pid_t ending_pid = 0;
    for (;;) {
      const int fd = make_socket();
      if (fd < 0) {
        error = errno;
        break;
      }
      if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && ::listen(fd, 16) == 0) {
        outcome = Outcome::first;
        if (ending_pid != 0) {
          notes.push_back(instance_text(
              "Started after the copy of the terminal that was ending on this folder (process %ld) had gone.",
              static_cast<long>(ending_pid)));
        }
        for (const std::string& note : notes) tell_why(note);
        return std::make_unique<SingleInstance>(Key{}, fd);
      }
      error = errno;
      ::close(fd);
      if (error != EADDRINUSE) break;
      const KnockAnswer k = knock_on(name);
      if (k.kind == KnockAnswer::Kind::running) {
        outcome = Outcome::other_running;
        // Into the running copy's log: a first line of this run would
        // start the log anew and empty it.
        continue_log();
        for (const std::string& note : notes) tell_why(note);
        tell_why(instance_text("The terminal already runs on this folder (process %ld): its window is brought "
                               "forward and this copy (process %ld) ends.",
                               static_cast<long>(k.pid), static_cast<long>(::getpid())));
        return nullptr;
      }
      if (k.kind == KnockAnswer::Kind::stranger) {
        notes.push_back(k.uid == ::geteuid()
                            ? instance_text("Process %ld holds the socket name of this folder and does not answer "
                                            "as the terminal: another name is taken.",
                                            static_cast<long>(k.pid))
                            : instance_text("Process %ld of user %ld holds the socket name of this folder: another "
                                            "name is taken.",
                                            static_cast<long>(k.pid), static_cast<long>(k.uid)));
        error = EADDRINUSE;
        break;  // the next name
      }
      if (k.kind == KnockAnswer::Kind::ending) {
        if (ending_pid == 0) {
          std::fprintf(stderr, "KeldaMobile: waiting for the copy of the terminal that is ending on this folder "
                       "(process %ld).\n", static_cast<long>(k.pid));
        }
        ending_pid = k.pid;
        if (++ending_waits <= kEndingWaits) {
          wait(kEndingPauseMs);
          continue;
        }
        notes.push_back(
            instance_text("The copy of the terminal on this folder (process %ld) has been ending for a minute.",
                          static_cast<long>(k.pid)));
        error = EBUSY;
        break;
      }
      // Gone or silent: a copy that is just starting or ending, or a
      // listener that does not take its knocks.
      if (++unanswered < kTries) {
        wait(kTryPauseMs);
        continue;
      }
      notes.push_back(instance_text("Process %ld holds the socket name of this folder and does not answer.",
                                      static_cast<long>(k.pid)));
      error = k.error != 0 ? k.error : ETIMEDOUT;
      break;
    }
    if (error != EADDRINUSE) break;  // nothing to gain from the next name
  }
  outcome = Outcome::unchecked;
    for (const std::string& note : notes) tell_why(note);
  tell_why(instance_text("ERROR: Can not check for another copy of the program (%ld); starting anyway.",
                         static_cast<long>(error)));
  return nullptr;
}

SingleInstance::SingleInstance(Key, int fd) : fd_(fd), wake_(::eventfd(0, EFD_CLOEXEC)) {
  answerer_ = std::thread([this] { answer_knocks(); });
}

SingleInstance::~SingleInstance() {
  if (watched == this) {
    ui::kill_timer(ui::Hwnd{}, poll_timer);
    watched = nullptr;
    watched_bring_forward = nullptr;
  }
  const uint64_t one = 1;
  if (wake_ >= 0) {
    while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
  if (answerer_.joinable()) answerer_.join();
  ::close(fd_);
  if (wake_ >= 0) ::close(wake_);
}

void SingleInstance::answer_knocks() {
  pollfd ready[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
  for (;;) {
    if (::poll(ready, wake_ >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready[1].revents != 0) return;
    for (;;) {
      const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) break;
      answer(peer);
      ::close(peer);
    }
  }
}

// Answers a knock of this user that says the knock's word; anything else is
// not a start of the terminal and gets no word.
void SingleInstance::answer(int peer) {
  ucred who{};
  socklen_t size = sizeof who;
  if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &who, &size) != 0 || size != sizeof who || who.uid != ::geteuid())
    return;
  if (read_word_line(peer) != kKnockWord) return;
  // Counted before the answer: once answered, the knock is seen.
  const bool ending = ending_.load();
  if (!ending) knocks_.fetch_add(1);
  send_word(peer, ending ? kEndingWord : kRunningWord);
}

bool SingleInstance::take_knocks() { return knocks_.exchange(0) > 0; }

void SingleInstance::watch(ui::Hwnd frame, std::function<void()> bring_forward) {
  watched = this;
  watched_frame = frame;
  watched_bring_forward = std::move(bring_forward);
  poll_timer = ui::set_timer(ui::Hwnd{}, 0, kPollMs, &poll_knocks);
}

void SingleInstance::begin_ending() { ending_.store(true); }

void SingleInstance::watched_copy_ending() {
  if (watched != nullptr) watched->begin_ending();
}

}  // namespace kelda::terminal
