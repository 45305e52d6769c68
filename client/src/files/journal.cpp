/*
 * Writes and replays the tagged-record files. RecordFile appends records to a framed file, either
 * one write per record or through a buffer written out in batches. JournalReaders maps each of the
 * 256 tag bytes to how its record is read, and replay_journal checks the journal frame and then
 * walks the records through those readers. The all-trades file needs no readers:
 * read_all_trades_batch takes only tags 22 and 53, each length-prefixed, and can stop after a
 * count of records or at a byte offset. Each replay result records where the last whole record
 * ended, which is the length a writer later hands to open_at.
 */
#include "files/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kelda::kelapi {
namespace {

constexpr char kJournalTag[4] = {'D', 'A', 'T', 'A'};
constexpr char kAllTradesTag[4] = {'A', 'L', 'L', 'T'};
// Written into the journal frame and checked by read_frame on replay; the records themselves vary
// in length.
constexpr uint32_t kJournalRecordSize = 32;

// Reads a length-prefixed payload into `payload`; false when it cannot.
bool read_table_payload(InputFile& file, std::vector<uint8_t>& payload) {
  // A missing length (the file ends) or one above kMaxJournalPayload makes the record unreadable,
  // and replay then reports damage.
  const auto length = file.read_u16();
  if (!length || *length > kMaxJournalPayload) return false;
  payload.resize(*length);
  return file.read(payload);
}

}  // namespace

// O_TRUNC drops any earlier content, so the new file holds exactly the frame; on a failed frame
// write the descriptor is closed and is_open() is false.
bool RecordFile::create(std::string_view path, const FileFrame& frame) {
  close();
  fd_ = ::open(os_path(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) return false;
  if (!write_all(fd_, &frame, sizeof frame)) {
    close();
    return false;
  }
  return true;
}

bool RecordFile::open_at(std::string_view path, uint64_t length) {
  close();
  fd_ = ::open(os_path(path).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  // ftruncate drops everything after `length` (the damaged tail found by replay), and lseek puts
  // the next write there; a length beyond the file's end extends it with zero bytes.
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0 ||
      ::lseek(fd_, static_cast<off_t>(length), SEEK_SET) < 0) {
    close();
    return false;
  }
  return true;
}

void RecordFile::close() noexcept {
  if (fd_ >= 0) {
    // The buffered records are written out before closing, but a failed write here is not
    // reported; the buffer is emptied either way.
    if (!buffer_.empty()) write_all(fd_, buffer_.data(), buffer_.size());
    ::close(fd_);
  }
  buffer_.clear();
  fd_ = -1;
}

bool RecordFile::write_buffered(uint8_t tag, std::span<const uint8_t> payload, bool with_length) {
  // Worked example: with 65000 bytes buffered, a record with a 1000-byte payload adds 1003 bytes,
  // giving 66003, which is at least 65536, so the buffer is written out at once.
  constexpr std::size_t kFlushAt = 64 * 1024;
  // A refused record leaves the file open and the buffer untouched.
  if (fd_ < 0 || (with_length && payload.size() > kMaxJournalPayload)) return false;
  const std::size_t head = with_length ? 3 : 1;
  // Reserved once: room for a buffer just under the threshold plus the largest length-prefixed
  // record, 65536 + 3 + 2000 bytes.
  if (buffer_.capacity() == 0) buffer_.reserve(kFlushAt + 3 + kMaxJournalPayload);
  const std::size_t at = buffer_.size();
  buffer_.resize(at + head + payload.size());
  uint8_t* out = buffer_.data() + at;
  out[0] = tag;
  if (with_length) {
    const auto n = static_cast<uint16_t>(payload.size());
    // The length is stored low byte first, whatever the host's byte order.
    out[1] = static_cast<uint8_t>(n & 0xFF);
    out[2] = static_cast<uint8_t>(n >> 8);
  }
  if (!payload.empty()) std::memcpy(out + head, payload.data(), payload.size());
  // Below the threshold the record only sits in memory and true is returned; otherwise the result
  // is that of flush().
  return buffer_.size() < kFlushAt || flush();
}

bool RecordFile::flush() {
  if (fd_ < 0) return false;
  if (buffer_.empty()) return true;
  // The buffer is emptied even when the write fails, so its records are lost and the file is
  // closed.
  const bool ok = write_all(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
  if (!ok) close();
  return ok;
}

bool RecordFile::write(uint8_t tag, std::span<const uint8_t> payload, bool with_length) {
  // This path goes straight to the descriptor and does not write buffer_ first, so records still
  // buffered land after this one.
  if (fd_ < 0) return false;
  if (with_length && payload.size() > kMaxJournalPayload) return false;
  uint8_t head[3] = {tag, 0, 0};
  std::size_t head_size = 1;
  if (with_length) {
    const auto n = static_cast<uint16_t>(payload.size());
    std::memcpy(head + 1, &n, 2);
    head_size = 3;
  }
  // One write per record keeps a record whole when the process ends between
  // two of them.
  uint8_t small[3 + kMaxJournalPayload];
  bool ok;
  // Every length-prefixed payload fits, because larger ones were refused above; only a payload
  // over 2000 bytes without a length takes two writes.
  if (payload.size() <= kMaxJournalPayload) {
    std::memcpy(small, head, head_size);
    if (!payload.empty()) std::memcpy(small + head_size, payload.data(), payload.size());
    ok = write_all(fd_, small, head_size + payload.size());
  } else {
    ok = write_all(fd_, head, head_size) && write_all(fd_, payload.data(), payload.size());
  }
  if (!ok) close();
  return ok;
}

JournalReaders::JournalReaders() = default;

void JournalReaders::set_fixed(uint8_t tag, uint32_t size, Fixed reader) {
  // Registering a tag again replaces its earlier entry, whatever its kind.
  entries_[tag] = Entry{Kind::fixed, size, std::move(reader), {}, {}, {}};
}

void JournalReaders::set_custom(uint8_t tag, Custom reader) {
  entries_[tag] = Entry{Kind::custom, 0, {}, std::move(reader), {}, {}};
}

void JournalReaders::set_table(uint8_t tag, Table reader) {
  entries_[tag] = Entry{Kind::table, 0, {}, {}, std::move(reader), {}};
}

void JournalReaders::set_checked_table(uint8_t tag, CheckedTable reader) {
  entries_[tag] = Entry{Kind::checked_table, 0, {}, {}, {}, std::move(reader)};
}

bool JournalReaders::read(uint8_t tag, InputFile& file) const {
  // Unregistered tags keep Kind::unknown from the default entries, so meeting one ends replay as
  // damage.
  const Entry& e = entries_[tag];
  switch (e.kind) {
    case Kind::unknown:
      return false;
    case Kind::fixed: {
      uint8_t payload[256];
      // A fixed size above 256 bytes can never be read; a null reader still consumes the bytes.
      if (e.size > sizeof payload || !file.read(payload, e.size)) return false;
      if (e.fixed) e.fixed(tag, std::span<const uint8_t>(payload, e.size));
      return true;
    }
    case Kind::custom:
      // Unlike the other kinds, a null custom reader cannot consume the record and ends the
      // replay.
      return e.custom && e.custom(tag, file);
    case Kind::table: {
      std::vector<uint8_t> payload;
      if (!read_table_payload(file, payload)) return false;
      if (e.table) e.table(tag, payload);
      return true;
    }
    case Kind::checked_table: {
      std::vector<uint8_t> payload;
      if (!read_table_payload(file, payload)) return false;
      // A null checked reader accepts the record; otherwise its verdict decides whether replay
      // goes on.
      return !e.checked_table || e.checked_table(tag, payload);
    }
  }
  return false;
}

JournalReplay replay_journal(std::string_view path, const JournalReaders& readers,
                             const std::function<void(uint32_t trade_date)>& on_trade_date) {
  JournalReplay result;
  // With no file or a bad frame, the result keeps header_ok false and good_end 0.
  auto file = InputFile::open(path);
  if (!file) return result;
  FileFrame frame;
  if (read_frame(*file, kJournalTag, 1, kJournalRecordSize, frame) != FrameCheck::ok) return result;
  result.header_ok = true;
  // The frame's count field carries the trade date, as journal_frame writes it.
  result.trade_date = frame.count;
  if (on_trade_date) on_trade_date(result.trade_date);
  while (true) {
    // Taken before each tag, so on damage good_end points at the start of the bad record; on a
    // clean end it is the file's end.
    result.good_end = file->position();
    const auto tag = file->read_u8();
    if (!tag) break;  // the end of the journal
    if (!readers.read(*tag, *file)) {
      result.damaged = true;
      break;
    }
  }
  return result;
}

JournalReplay replay_all_trades(std::string_view path, const JournalReaders::Table& reader) {
  return read_all_trades_batch(path, 0, SIZE_MAX, reader).replay;
}

AllTradesBatch read_all_trades_batch(std::string_view path, uint64_t offset, std::size_t limit,
                                     const JournalReaders::Table& reader, uint64_t end) {
  AllTradesBatch batch;
  JournalReplay& result = batch.replay;
  auto file = InputFile::open(path);
  if (!file) return batch;
  FileFrame frame;
  // The frame is checked field by field: unlike the journal, its record size and count are not
  // checked.
  if (!file->read(&frame, sizeof frame) || std::memcmp(frame.info, "INFO", 4) != 0 ||
      std::memcmp(frame.tag, kAllTradesTag, 4) != 0 || frame.version != 1) {
    return batch;
  }
  result.header_ok = true;
  // An offset at or inside the frame reads from right after it; a failed skip returns with
  // header_ok but no records.
  if (offset > file->position() && !file->skip(offset - file->position())) {
    result.good_end = file->position();
    return batch;
  }
  std::vector<uint8_t> payload;
  for (std::size_t n = 0;; ++n) {
    result.good_end = file->position();
    // The end bound is tested before the limit, so a batch reaching `end` reports more as false.
    if (result.good_end >= end) break;
    if (n == limit) {
      // The limit is tested before each read, so a limit of 0 reads nothing and `more` only tells
      // whether any bytes follow.
      batch.more = file->remaining() > 0;
      break;
    }
    const auto tag = file->read_u8();
    if (!tag) break;
    if ((*tag != 22 && *tag != 53) || !read_table_payload(*file, payload)) {
      result.damaged = true;
      break;
    }
    // The payload vector is reused across records, and a null reader just skips them.
    if (reader) reader(*tag, payload);
  }
  return batch;
}

FileFrame journal_frame(uint32_t trade_date) {
  // The trade date goes in the frame's count field, where replay_journal reads it back.
  return make_frame(kJournalTag, 1, kJournalRecordSize, trade_date);
}

// The all-trades frame carries neither a record size nor a count.
FileFrame all_trades_frame() { return make_frame(kAllTradesTag, 1, 0, 0); }

}  // namespace kelda::kelapi
