/*
 * Reads and writes the framed byte stream of a connection: data blocks behind a big-endian length
 * prefix of `width` bytes (2 or 4), request frames between "RSTA" and "RFIN", and server answers
 * between "ASTA" and "AFIN". A block is taken from the link's read-ahead when all of it is already
 * buffered, and otherwise received exactly into the caller's buffer. An all-ones prefix (length
 * -1) marks an answer rather than data; the caller then reads it through AnswerReader.
 * AnswerReader::header reads the processing word from the socket and, for an encrypted answer,
 * receives and decrypts the whole body at once, so that word, bytes and trailer later read either
 * the socket or that body. read_server_message uses it for error (3) and info (4) messages and
 * raises an event with their text.
 */
#include "frames.h"

#include <cstring>

#include "texts.h"

namespace kelda::dtcp {

namespace {

// Formats exactly four bytes as quoted characters for error texts; the caller must pass at least
// four readable bytes.
std::string four_chars(const uint8_t* b) {
  return format("\"%c%c%c%c\"", b[0], b[1], b[2], b[3]);
}

}  // namespace

// The caller's hold comes by pointer and only sometimes, which the lock
// analysis cannot follow; it is let go and taken again around the event alone.
int32_t Connection::raise_letting_go(Lock<AnnotatedMutex>* reading, int32_t event,
                                     int32_t* result, void* event_data, const void* block,
                                     uint32_t size) KELDA_NO_THREAD_SAFETY_ANALYSIS {
  if (reading != nullptr) reading->unlock();
  const int32_t answer = raise(event, result, event_data, block, size);
  // Taken again before returning, so the caller's Lock is held once more when its own scope ends.
  if (reading != nullptr) reading->lock();
  return answer;
}

// Yields the prefix as -1 for the all-ones marker and otherwise as the decoded length; `code`
// receives the socket error of a failed receive.
int Connection::read_block_length(int64_t& length, uint32_t& code) {
  uint8_t copy[4] = {};
  const uint8_t* b = link.read_ahead(width);
  if (b != nullptr) {
    link.skip_read_ahead(width);
  } else {
    // A prefix only partly in the read-ahead is received whole into the local 4-byte copy, which
    // is large enough for either width.
    int r = link.recv_exact({copy, width}, code);
    if (r != kOk) return r;
    b = copy;
  }
  if (width == 2) {
    uint32_t v = (uint32_t{b[0]} << 8) | b[1];
    // Two-byte prefix: 0xFFFF is the marker, anything else is 0..65534; for example bytes 0x01
    // 0x00 give 256.
    length = v == 0xFFFF ? -1 : static_cast<int64_t>(v);
  } else {
    uint32_t v = load_be32(b);
    // Four-byte prefix: values pass through int32_t, so 0x80000000 becomes -2147483648, a negative
    // length that check_block_length later refuses.
    length = v == 0xFFFFFFFFu ? -1 : static_cast<int64_t>(static_cast<int32_t>(v));
  }
  return kOk;
}

namespace {

// A length the connection cannot hold is refused before anything is
// allocated (4-byte prefixes could ask for gigabytes).
int check_block_length(int64_t length, std::string& error) {
  // -1 never reaches here, because read_block_view returns before this check for it, so any
  // negative value is a wrapped four-byte prefix.
  if (length < 0 || length > static_cast<int64_t>(kMaxBlock)) {
    error = format("Wrong data size was received: %d", static_cast<int32_t>(length));
    return kApplicationError;
  }
  return kOk;
}

}  // namespace

// Same result as read_block_view, except that the data always ends up at the start of `buffer`;
// the buffer is only ever grown, so callers must go by `length`, not by buffer.size().
int Connection::read_block(std::vector<uint8_t>& buffer, int64_t& length, std::string& error) {
  std::span<const uint8_t> block;
  const int r = read_block_view(buffer, block, length, error);
  // The bytes read ahead are copied: the caller reads the buffer.
  if (r == kOk && length > 0 && block.data() != buffer.data()) {
    if (buffer.size() < block.size()) buffer.resize(block.size());
    std::memcpy(buffer.data(), block.data(), block.size());
  }
  return r;
}

int Connection::read_block_view(std::vector<uint8_t>& buffer, std::span<const uint8_t>& block,
                                int64_t& length, std::string& error) {
  // A block that data_block_read_ahead already holds is returned as is, with no prefix read here.
  if (data_block_read_ahead(block)) {
    length = static_cast<int64_t>(block.size());
    return kOk;
  }
  uint32_t code = 0;
  int r = read_block_length(length, code);
  if (r != kOk) {
    error = "Can't get message size from net";
    return r;
  }
  // Marker and empty block both return kOk with `block` untouched; callers must tell them apart by
  // `length`.
  if (length == -1 || length == 0) return kOk;
  r = check_block_length(length, error);
  if (r != kOk) return r;
  const auto n = static_cast<std::size_t>(length);
  // When the whole body is buffered, the view points into the link's read-ahead and not into
  // `buffer`.
  if (const uint8_t* ahead = link.read_ahead(n)) {
    link.skip_read_ahead(n);
    block = {ahead, n};
    return kOk;
  }
  if (buffer.size() < n) buffer.resize(n);
  r = link.recv_exact({buffer.data(), n}, code);
  if (r != kOk) {
    error = "Can't get data from net";
    return r;
  }
  block = {buffer.data(), n};
  return kOk;
}

// In two-byte mode only the low 16 bits of `n` are sent, so callers keep blocks within
// largest_block().
int Connection::write_block_length(uint32_t n, uint32_t& code) {
  uint8_t b[4];
  if (width == 2) {
    b[0] = static_cast<uint8_t>(n >> 8);
    b[1] = static_cast<uint8_t>(n);
  } else {
    store_be32(b, n);
  }
  return link.send_all({b, width}, code);
}

// Frame layout: `width` bytes of 0xFF (the marker), the plain processing word, "RSTA", the request
// id, each payload word, then "RFIN", all words big-endian. With width 2 and one payload word that
// is 2+4+4+4+4+4 = 22 bytes.
int Connection::write_request(uint32_t request_id, std::span<const uint32_t> payload,
                              std::string& error) {
  std::vector<uint8_t> frame(width, 0xFF);
  auto put = [&frame](uint32_t v) {
    uint8_t b[4];
    store_be32(b, v);
    frame.insert(frame.end(), b, b + 4);
  };
  put(kProcessingPlain);
  frame.insert(frame.end(), {'R', 'S', 'T', 'A'});
  put(request_id);
  for (uint32_t v : payload) put(v);
  frame.insert(frame.end(), {'R', 'F', 'I', 'N'});
  uint32_t code = 0;
  // send_mutex covers the single send_all only, so the frame cannot interleave with another sender
  // holding the same mutex, such as the key exchange.
  Lock<AnnotatedMutex> lock(send_mutex);
  int r = link.send_all(frame, code);
  if (r != kOk) error = format("Can't send request %u to server", request_id);
  return r;
}

int Connection::AnswerReader::read(std::span<uint8_t> out) {
  // Plain answers are read straight from the socket, setting `code_` on failure.
  if (!encrypted_) return c_.link.recv_exact(out, code_);
  // An encrypted body that has fewer bytes left than asked for yields kApplicationError and copies
  // nothing.
  if (body_.size() - pos_ < out.size()) return kApplicationError;
  std::memcpy(out.data(), body_.data() + pos_, out.size());
  pos_ += out.size();
  return kOk;
}

int Connection::AnswerReader::word(uint32_t& value, const char* what, std::string& error) {
  uint8_t b[4];
  int r = read(b);
  if (r != kOk) {
    // In encrypted mode kApplicationError can only mean a short body, so it gets the size text;
    // every other failure gets the caller's `what`.
    error = encrypted_ && r == kApplicationError ? "Wrong size for request answer was received"
                                                  : what;
    return r;
  }
  value = load_be32(b);
  return kOk;
}

int Connection::AnswerReader::bytes(std::span<uint8_t> out, const char* what,
                                    std::string& error) {
  int r = read(out);
  if (r != kOk) {
    error = encrypted_ && r == kApplicationError ? "Wrong size for request answer was received"
                                                  : what;
  }
  return r;
}

int Connection::AnswerReader::header(int32_t& answer_id, std::string& error) {
  uint8_t b[4];
  // The processing word is always plain and read from the socket, even for an encrypted answer.
  int r = c_.link.recv_exact(b, code_);
  if (r != kOk) {
    error = "Read request answer: Wait for request answer processing identifier";
    return r;
  }
  uint32_t processing = load_be32(b);
  if (processing != kProcessingPlain && processing != kProcessingEncrypted) {
    error = format("Read request answer: Wait for request answer processing identifier but "
                   "received wrong value - %ld",
                   static_cast<long>(static_cast<int32_t>(processing)));
    return kApplicationError;
  }
  // Encrypted: a length prefix, then that many ciphertext bytes, decrypted into body_; every read
  // after this comes from body_, starting at offset 0.
  if (processing == kProcessingEncrypted) {
    int64_t size = 0;
    r = c_.read_block_length(size, code_);
    if (r != kOk) {
      error = "Read request answer: Wait for request answer encrypted size ";
      return r;
    }
    // Unlike data blocks, an empty or marker size is refused here.
    if (size <= 0 || size > static_cast<int64_t>(kMaxBlock)) {
      error = format("Read request answer: Wait for request answer encrypted size but received "
                     "wrong value - %ld",
                     static_cast<long>(size));
      return kApplicationError;
    }
    std::vector<uint8_t> cipher;
    // A size of up to kMaxBlock may still fail to allocate; that is reported as kSystemError
    // instead of throwing.
    try {
      cipher.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
      error = "Read request answer: Memory allocation error.";
      return kSystemError;
    }
    r = c_.link.recv_exact(cipher, code_);
    if (r != kOk) {
      error = "Read request answer: Read encrypted request answer body ";
      return r;
    }
    std::string crypto_error;
    if (!crypto_port().decrypt(c_.crypto, cipher, body_, crypto_error)) {
      error = crypto_error;
      return kCryptoError;
    }
    encrypted_ = true;
    pos_ = 0;
  }
  r = bytes(b, "Read request answer: Wait for ZN_START_REQUEST_ANSWER_MAGIC ", error);
  if (r != kOk) return r;
  if (std::memcmp(b, "ASTA", 4) != 0) {
    error = "Read request answer: Wait for ZN_START_REQUEST_ANSWER_MAGIC, but received wrong "
            "value - " + four_chars(b);
    return kApplicationError;
  }
  uint32_t id = 0;
  r = word(id, "Read request answer: Wait for request answer identifier ", error);
  if (r != kOk) return r;
  // The id word is reinterpreted as signed.
  answer_id = static_cast<int32_t>(id);
  return kOk;
}

int Connection::AnswerReader::trailer(std::string& error) {
  uint8_t b[4];
  int r = bytes(b, "Read request answer: Wait for ZN_END_REQUEST_ANSWER_MAGIC ", error);
  if (r != kOk) return r;
  if (std::memcmp(b, "AFIN", 4) != 0) {
    error = "Read request answer: Wait for ZN_END_REQUEST_ANSWER_MAGIC but wrong data was "
            "received from server - " + four_chars(b) + ".";
    return kApplicationError;
  }
  // Every byte of a decrypted body must be consumed by the time "AFIN" is read; bytes left over
  // are refused.
  if (encrypted_ && pos_ != body_.size()) {
    error = "Wrong size for request answer was received";
    return kApplicationError;
  }
  return kOk;
}

// Called after a marker prefix has been read; only error (3) and info (4) answers are accepted.
int Connection::read_server_message(int32_t& answer_id, std::string& error,
                                    Lock<AnnotatedMutex>* reading) {
  AnswerReader reader(*this);
  int r = reader.header(answer_id, error);
  if (r != kOk) return r;
  if (answer_id != 3 && answer_id != 4) {
    error = format("Read request answer: Wait for request answer identifier but wrong value "
                   "received - %ld",
                   static_cast<long>(answer_id));
    return kApplicationError;
  }
  const bool is_error = answer_id == 3;
  // Cleared first, so a message without text leaves no earlier text behind.
  last_server_text.clear();
  uint32_t code = 0;
  uint32_t size = 0;
  r = reader.word(code, is_error ? "Read error message: Wait for error message code "
                                 : "Read message info: Wait for message code ",
                  error);
  if (r != kOk) return r;
  r = reader.word(size, is_error ? "Read error message: Wait for error message size "
                                 : "Read message info: Wait for message size ",
                  error);
  if (r != kOk) return r;
  // The size is reinterpreted as signed; a value at or above 0x80000000 becomes negative, passes
  // the upper check and reads no text.
  const int32_t text_size = static_cast<int32_t>(size);
  if (text_size > static_cast<int32_t>(kMaxServerText)) {
    // The peer's size is never trusted for an allocation.
    error = format(is_error ? "Read error message: Wait for error message size but received "
                              "wrong value - %ld"
                            : "Read message info: Wait for message size but received wrong "
                              "value - %ld",
                   static_cast<long>(text_size));
    return kApplicationError;
  }
  if (text_size > 0) {
    // One extra zero byte is allocated past the received text.
    std::vector<char> text(static_cast<std::size_t>(text_size) + 1, '\0');
    r = reader.bytes({reinterpret_cast<uint8_t*>(text.data()), static_cast<std::size_t>(text_size)},
                     is_error ? "Read error message: Wait for error message text "
                              : "Read message info: Wait for message text ",
                     error);
    if (r != kOk) return r;
    // The last received byte is forced to '\0', so a size of 5 yields at most 4 characters.
    text[static_cast<std::size_t>(text_size) - 1] = '\0';
    last_server_text = text.data();
    // The callback may change `result` and `event_code` through the pointers; both are read back
    // below.
    int32_t result = ZN_KEEP_BLOCK;
    int32_t event_code = static_cast<int32_t>(code);
    int32_t answer = raise_letting_go(reading, is_error ? ZN_TCP_EVENT_SERVER_ERROR
                                                        : ZN_TCP_EVENT_SERVER_INFO,
                                      &result, &event_code, text.data(), size + 1);
    if (answer < 0) {
      error = is_error ? "Read error message: When notify about receiving error message from "
                         "server, TCP callback return negative value."
                       : "Read message info: When notify about receiving error message from "
                         "server, TCP callback return negative value.";
      return kApplicationError;
    }
    // Only error messages are recorded, and only when the callback left `result` at ZN_KEEP_BLOCK;
    // the code recorded is the one the callback may have rewritten.
    if (is_error && result == ZN_KEEP_BLOCK) record_server_error(event_code, text.data());
  }
  // The trailer is read whether or not there was text, so the answer is consumed to its end.
  return reader.trailer(error);
}

}  // namespace kelda::dtcp
