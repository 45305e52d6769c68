// The saved market tables: classes.dat, sec.dat and par.dat.
//
// The three files are written together (classes.dat last) and read back
// together; class indexes in sec.dat and par.dat refer to the rows of
// classes.dat, so every class is written, confirmed or not. Everything read
// is checked against the tables and the file's size before it is used.
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/diag.h"
#include "files/binary_file.h"
#include "market/market.h"
#include "session/library.h"

namespace kelda::kelapi {
namespace {

// Each file opens with a frame of tag, version, record size and count, and read_frame is given
// these values to check that frame against.
constexpr char kClassesTag[4] = {'C', 'L', 'A', 'S'};
constexpr char kSecuritiesTag[4] = {'S', 'E', 'C', 'S'};
constexpr char kParamsTag[4] = {'P', 'A', 'R', 'S'};
constexpr uint32_t kClassesVersion = 5;
constexpr uint32_t kSecuritiesVersion = 6;
constexpr uint32_t kParamsVersion = 2;

template <std::size_t N>
void terminate_field(char (&field)[N]) {
  // Forces the last byte to zero, so a string read from disk is terminated within its array even
  // if the file filled the whole array.
  field[N - 1] = '\0';
}

bool failed(const std::string& path, const char* reason) {
  diag("KeldaApi: %s not loaded: %s\n", path.c_str(), reason);
  return false;
}

bool save_classes(Library& lib) {
  const std::string path = work_file(lib.work_dir(), "classes.dat");
  auto f = ReplacingFile::create(path);
  // Nothing counts as saved unless every write succeeds and commit returns true.
  if (!f) return false;
  const auto count = static_cast<uint32_t>(lib.classes.size());
  const FileFrame frame = make_frame(kClassesTag, kClassesVersion, sizeof(ClassRecord), count);
  bool ok = f->write(&frame, sizeof frame);
  // Every class row is written, confirmed or not, because the other two files refer to classes by
  // row.
  for (std::size_t c = 0; ok && c < count; ++c) ok = f->write(&lib.classes.at(c), sizeof(ClassRecord));
  return ok && f->commit();
}

bool save_securities(Library& lib) {
  const std::string path = work_file(lib.work_dir(), "sec.dat");
  auto f = ReplacingFile::create(path);
  if (!f) return false;
  const auto count = static_cast<uint32_t>(lib.securities.size());
  const FileFrame frame = make_frame(kSecuritiesTag, kSecuritiesVersion, sizeof(SecurityRecord), count);
  bool ok = f->write(&frame, sizeof frame);
  for (std::size_t i = 0; ok && i < count; ++i) {
    SecurityRecord r = lib.securities.at(i);
    // link is zeroed only in the copy that is written; the table keeps its own value, and
    // load_securities sets link to 0 again.
    r.link = 0;
    ok = f->write(&r, sizeof r);
  }
  return ok && f->commit();
}

bool save_params(Library& lib) {
  const std::string path = work_file(lib.work_dir(), "par.dat");
  auto f = ReplacingFile::create(path);
  if (!f) return false;
  std::vector<NetParamEx> records;
  for (std::size_t c = 0; c < lib.classes.size(); ++c) {
    lib.params.for_each(static_cast<int32_t>(c), [&](int32_t, const NetParamEx& p) {
      records.push_back(p);
      // filter2 is written as 0.
      records.back().filter2 = 0;
    });
  }
  // The frame's count is the slot count, not the record count; the number of records follows as a
  // separate u32.
  const FileFrame frame = make_frame(kParamsTag, kParamsVersion, sizeof(NetParamEx),
                                     static_cast<uint32_t>(lib.params.slot_count()));
  bool ok = f->write(&frame, sizeof frame) && f->write_u32(static_cast<uint32_t>(records.size()));
  if (ok && !records.empty()) ok = f->write(records.data(), records.size() * sizeof(NetParamEx));
  return ok && f->commit();
}

bool load_classes(Library& lib) {
  const std::string path = work_file(lib.work_dir(), "classes.dat");
  auto f = InputFile::open(path);
  if (!f) return failed(path, "NO FILE");
  FileFrame frame;
  const FrameCheck check = read_frame(*f, kClassesTag, kClassesVersion, sizeof(ClassRecord), frame);
  if (check != FrameCheck::ok) return failed(path, frame_check_text(check));
  // Both limits are checked before allocating: a count above kMaxClasses, or one needing more
  // bytes than remain, is refused, so a damaged header cannot request a huge vector.
  if (frame.count > kMaxClasses) return failed(path, "TOO MANY CLASSES");
  if (static_cast<uint64_t>(frame.count) * sizeof(ClassRecord) > f->remaining()) {
    return failed(path, "SHORT FILE");
  }
  std::vector<ClassRecord> rows(frame.count);
  if (frame.count > 0 && !f->read(rows.data(), rows.size() * sizeof(ClassRecord))) {
    return failed(path, "SHORT FILE");
  }
  for (ClassRecord& c : rows) {
    terminate_field(c.d.code);
    terminate_field(c.d.name);
    terminate_field(c.d.second_code);
    // Each class text is indexed at 256, so byte 256 is forced to zero to terminate it.
    for (char* text : {c.text1, c.text2, c.text3, c.text4}) text[256] = '\0';
    // A list count above capacity is reset to 0 rather than used.
    if (c.d.list_count > kClassListCapacity) c.d.list_count = 0;
    // Requests from the previous run are not outstanding in this one, so their markers are
    // cleared.
    c.securities_request = 0;
    c.params_request = 0;
    c.texts_request = 0;
  }
  // The table is replaced only after every row has been read; any earlier failure leaves it as it
  // was.
  lib.classes.assign(std::move(rows));
  return true;
}

bool load_securities(Library& lib) {
  const std::string path = work_file(lib.work_dir(), "sec.dat");
  // The classes must already be loaded, because each security's class index is checked against
  // them.
  if (lib.classes.size() == 0) return failed(path, "NO CLASSES");
  auto f = InputFile::open(path);
  if (!f) return failed(path, "NO FILE");
  FileFrame frame;
  const FrameCheck check = read_frame(*f, kSecuritiesTag, kSecuritiesVersion, sizeof(SecurityRecord), frame);
  if (check != FrameCheck::ok) return failed(path, frame_check_text(check));
  if (static_cast<uint64_t>(frame.count) * sizeof(SecurityRecord) > f->remaining()) {
    return failed(path, "SHORT FILE");
  }
  lib.securities.reserve(frame.count);
  for (uint32_t i = 0; i < frame.count; ++i) {
    SecurityRecord r;
    if (!f->read(&r, sizeof r)) return failed(path, "SHORT FILE");
    // One bad class index fails the whole file, whereas load_params skips bad records instead.
    if (r.class_index < 0 || static_cast<std::size_t>(r.class_index) >= lib.classes.size()) {
      return failed(path, "BAD CLASS INDEX");
    }
    terminate_field(r.h.code);
    terminate_field(r.h.name);
    terminate_field(r.h.short_name);
    terminate_field(r.h.text4ch);
    terminate_field(r.h.text1);
    terminate_field(r.h.text2);
    terminate_field(r.h.text3);
    terminate_field(r.h.text4);
    // Filter state is not taken from disk: every loaded security starts outside the filter and
    // marked changed.
    r.in_filter = 0;
    r.scratch = 0;
    r.changed = 1;
    r.link = 0;
    lib.securities.append(r);
  }
  return true;
}

bool load_params(Library& lib) {
  const std::string path = work_file(lib.work_dir(), "par.dat");
  auto f = InputFile::open(path);
  if (!f) return failed(path, "NO FILE");
  FileFrame frame;
  const FrameCheck check = read_frame(*f, kParamsTag, kParamsVersion, sizeof(NetParamEx), frame);
  if (check != FrameCheck::ok) return failed(path, frame_check_text(check));
  const uint32_t slots = frame.count;
  // The slot count is bounded before set_slot_count uses it.
  if (slots > kMaxParamSlots) return failed(path, "TOO MANY PARAMETERS");
  const auto records = f->read_u32();
  if (!records) return failed(path, "SHORT FILE");
  if (static_cast<uint64_t>(*records) * sizeof(NetParamEx) > f->remaining()) return failed(path, "SHORT FILE");
  // The slots are sized before any record is placed into them.
  lib.params.set_slot_count(slots);
  for (uint32_t i = 0; i < *records; ++i) {
    NetParamEx p;
    if (!f->read(&p, sizeof p)) return failed(path, "SHORT FILE");
    if (p.slot < 0 || static_cast<uint32_t>(p.slot) >= slots || p.class_index < 0 ||
        static_cast<std::size_t>(p.class_index) >= lib.classes.size()) {
      continue;  // a record that names no loaded class or slot is skipped
    }
    terminate_field(p.d.db_name);
    terminate_field(p.d.short_name);
    terminate_field(p.d.long_name);
    terminate_field(p.d.enum_desc);
    p.in_filter = 0;
    p.filter2 = 0;
    // The record is stored at its class and slot, and the first record seen for a slot also
    // becomes that slot's description.
    lib.params.get_or_create(p.class_index, p.slot) = p;
    if (!lib.params.slot_described(p.slot)) lib.params.describe_slot(p.slot, p);
  }
  return true;
}

}  // namespace

void save_market_tables(Library& lib) {
  // classes.dat goes first and comes back last: a process that ends in
  // between leaves no classes.dat, so the next start loads nothing rather
  // than a new sec.dat or par.dat against the old class rows (or the other
  // way round).
  const std::string classes = work_file(lib.work_dir(), "classes.dat");
  // ENOENT only means there was no classes.dat to delete; any other error stops the save before
  // any file changes.
  if (!delete_file(classes) && errno != ENOENT) {
    diag("KeldaApi: the market tables could not be saved in [%s]\n", lib.work_dir().c_str());
    return;
  }
  // The || chain stops at the first failure, so classes.dat is written only after both other files
  // succeeded.
  if (!save_securities(lib) || !save_params(lib) || !save_classes(lib)) {
    diag("KeldaApi: the market tables could not be saved in [%s]\n", lib.work_dir().c_str());
  }
}

bool load_market_tables(Library& lib) {
  // The order matters: securities and parameters check their class indexes against the classes
  // just loaded.
  if (load_classes(lib) && load_securities(lib) && load_params(lib)) return true;
  // Any failure empties all three tables, so no partial set stays loaded.
  lib.classes.clear();
  lib.securities.clear();
  lib.params.clear();
  return false;
}

}  // namespace kelda::kelapi
