/*
 * Turns result codes into English texts, from a table indexed by code for the library's contiguous
 * range and single texts for three codes outside it. KELAPI_E_INIT_ENVIRONMENT reads instead as
 * the last initialise refusal while one is set. The refusal is held in a fixed buffer under its
 * own mutex, so reading it allocates nothing. write_result_text is the single writer of text, and
 * result_text wraps it into a std::string.
 */
#include "core/result_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace kelda::kelapi {
namespace {

constexpr std::array<const char*, 20> kOwnTexts = {
    "KeldaApi library not initialized.",
    "KeldaApi library already initialized.",
    "KeldaApi not connected to server.",
    "KeldaApi already connected to server.",
    "Start event not fired.",
    "Connection attempt failed.",
    "Already booked.",
    "Can not work with futures limits.",
    "Transaction not available.",
    "Parameter has invalid length.",
    "Not booked.",
    "Not supported.",
    "Can not init environment.",
    "Parameter has invalid scale.",
    "Object is not exist.",
    "The size of structure is incorrect.",
    "Non optional transaction field not found.",
    "Invalid class identifier.",
    "Failed to make digital signatury for transaction.",
    "Value overflow.",
};
// Ties the table to the code range: a code added inside the range without a text here fails to
// compile.
static_assert(KELAPI_E_NOT_INITIALIZED + kOwnTexts.size() - 1 == KELAPI_E_OVERFLOW);

constexpr const char* kSendQueueFullText = "Send queue is full: the server does not take the data sent.";
constexpr const char* kLinkEndingText = "The link to the server is ending: nothing more is sent on it.";
constexpr const char* kValuesPushedText = "Values are pushed (KELAPI_INIT_PUSH_VALUES): none is kept.";

// The refusal of the last initialise: a fixed buffer, so that reading it
// allocates nothing.
std::mutex g_refusal_mutex;
// An empty string means no refusal is set; write_refusal then returns false and the code's table
// text is used.
char g_refusal[512] = "";

// Writes the refusal into the buffer: whole when it fits, else its head up
// to ": " and as much of its end as fits after "...".
bool write_refusal(char* buffer, std::size_t size) noexcept {
  std::lock_guard lock(g_refusal_mutex);
  const std::size_t n = std::strlen(g_refusal);
  if (n == 0) return false;
  if (n < size) {
    std::memcpy(buffer, g_refusal, n + 1);
    return true;
  }
  const char* colon = std::strstr(g_refusal, ": ");
  std::size_t head = colon == nullptr ? 0 : static_cast<std::size_t>(colon - g_refusal) + 2;
  constexpr std::size_t kDots = 3;
  // The head is dropped when head, dots and terminator cannot fit. For size 20 and a 35-character
  // refusal whose ": " ends at 15, 15 + 4 < 20, so the head is kept and tail = 20 - 1 - 15 - 3 =
  // 1.
  if (head + kDots + 1 >= size) head = 0;
  // With room for at most three characters, no "..." fits, so the refusal is simply cut.
  if (kDots + 1 >= size) {
    std::memcpy(buffer, g_refusal, size - 1);
    buffer[size - 1] = '\0';
    return true;
  }
  const std::size_t tail = size - 1 - head - kDots;
  std::memcpy(buffer, g_refusal, head);
  std::memcpy(buffer + head, "...", kDots);
  // Copies tail + 1 bytes so the refusal's own terminator ends the buffer.
  std::memcpy(buffer + head + kDots, g_refusal + n - tail, tail + 1);
  return true;
}

}  // namespace

void set_init_refusal(std::string_view text) {
  std::lock_guard lock(g_refusal_mutex);
  // A text longer than 511 bytes is kept cut; no error is raised.
  const std::size_t n = std::min(text.size(), sizeof g_refusal - 1);
  std::memcpy(g_refusal, text.data(), n);
  g_refusal[n] = '\0';
}

void clear_init_refusal() noexcept {
  std::lock_guard lock(g_refusal_mutex);
  g_refusal[0] = '\0';
}

void write_result_text(KelapiResult code, char* buffer, std::size_t size) noexcept {
  if (buffer == nullptr || size == 0) return;
  // Falls through to "Can not init environment." when no refusal is set.
  if (code == KELAPI_E_INIT_ENVIRONMENT && write_refusal(buffer, size)) return;
  const char* own = nullptr;
  if (code == KELAPI_OK) {
    own = "Ok.";
  } else if (code >= KELAPI_E_NOT_INITIALIZED && code <= KELAPI_E_OVERFLOW) {
    own = kOwnTexts[code - KELAPI_E_NOT_INITIALIZED];
  } else if (code == KELAPI_E_SEND_QUEUE_FULL) {
    own = kSendQueueFullText;
  } else if (code == KELAPI_E_LINK_ENDING) {
    own = kLinkEndingText;
  } else if (code == KELAPI_E_VALUES_PUSHED) {
    own = kValuesPushedText;
  }
  if (own != nullptr) {
    std::snprintf(buffer, size, "%s", own);
  } else {
    // Any other code, including one inside no known range, is printed as a signed decimal.
    std::snprintf(buffer, size, "Error with code %d.", static_cast<int32_t>(code));
  }
}

std::string result_text(KelapiResult code) {
  // Every fixed text fits in 64 bytes; a longer refusal comes back in write_refusal's shortened
  // head...tail form.
  char text[64];
  write_result_text(code, text, sizeof text);
  return text;
}

}  // namespace kelda::kelapi
