// The global instrument filter: its section of the window-kind file and its
// entries applied to a class.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kit/files.h"
#include "kit/paths.h"
#include "terminal/data_feed_manager.h"
#include "terminal/profile.h"
#include "terminal/save_failures.h"
#include "terminal/text_log.h"

namespace kelda::terminal {

void DataFeedManager::load_global_filter() {
  std::ifstream in(kit::path_from_ansi(tcf_path_.c_str()), std::ios::binary);
  auto turn_off = [&] {
    settings_.global_filter = 0;
    profile_set_string("settings", "global_filter", "0", settings_path_);
  };
  if (!in) {
    turn_off();
    log_line("ERROR: Can not open file %s to read global filter settings. Global filter not used.",
             path_text(tcf_path_).c_str());
    return;
  }
  // A section that does not hold what its numbers say: named with the first
  // thing found wrong.
  std::string wrong;
  auto give_up = [&] {
    turn_off();
    log_line("ERROR: Section [global_filter] of %s is damaged: %s. Global filter not used.", path_text(tcf_path_).c_str(),
             wrong.c_str());
  };
  std::string line;
  bool found = false;
  while (std::getline(in, line)) {
    // A line starting with ';' is skipped even when it names the section. Any other line that
    // holds the bracketed name anywhere counts, and reading goes on from the line after it.
    if (!line.starts_with(';') && line.find("[global_filter]") != std::string::npos) {
      found = true;
      break;
    }
  }
  // A file without the section leaves settings_.global_filter and the held entries as they were.
  // Only a damaged section turns the filter off.
  if (!found) return;
  // Whitespace-separated numbers regardless of line breaks; a malformed
  // section drops the filter.
  std::vector<FilterEntry> entries;
  long count = 0;
  wrong = "no entry count from 0 to 100000";
  // The layout is the entry count, then for each entry: class number, security flag, security
  // count, parameter flag and parameter count, followed by that many security numbers and that
  // many parameter numbers. For example, "1 7 1 2 0 0 10 11" gives one entry for class 7 that
  // filters securities 10 and 11 and leaves parameters unfiltered.
  if (!(in >> count) || count < 0 || count > 100000) return give_up();
  for (long i = 0; i < count; ++i) {
    FilterEntry e;
    int sec_on = 0, nsecs = 0, par_on = 0, npars = 0;
    wrong = "entry " + std::to_string(i + 1) + " of " + std::to_string(count) + " is cut or not numbers";
    if (!(in >> e.class_number >> sec_on >> nsecs >> par_on >> npars) || nsecs < 0 || npars < 0 ||
        nsecs > 1000000 || npars > 65536) {
      return give_up();
    }
    e.security_filter = sec_on != 0;
    e.param_filter = par_on != 0;
    for (int k = 0; k < nsecs; ++k) {
      uint32_t v = 0;
      if (!(in >> v)) return give_up();
      e.secs.push_back(v);
    }
    for (int k = 0; k < npars; ++k) {
      int v = 0;
      if (!(in >> v)) return give_up();
      // Parameter numbers are read as int and cast to int16_t, the element type of the entry's
      // parameter list.
      e.params.push_back(static_cast<int16_t>(v));
    }
    entries.push_back(std::move(e));
  }
  // The held entries are replaced only once the whole section has parsed. Each give_up return
  // leaves filter_entries_ untouched.
  filter_entries_ = std::move(entries);
  log_line("Global classes filter read.");
}

void DataFeedManager::save_global_filter() {
  // The old section goes and the new one comes in one write of the file.
  ProfileEdit file(tcf_path_);
  file.delete_section("global_filter");
  std::error_code ec;
  // If the file could not be read, or it exists but could not be opened, no section is added. A
  // file that does not exist yet is written fresh.
  if (file.read_failed() ||
      (!file.opened() && std::filesystem::exists(kit::path_from_ansi(tcf_path_.c_str()), ec))) {
    log_line("ERROR: Can not open file %s.", path_text(tcf_path_).c_str());
    file.commit();  // tells the user of a file that cannot be read whole
    return;
  }
  std::ostringstream out;
  // The section is written in the layout load_global_filter reads. Each entry gets a header line,
  // then a line of security numbers and a line of parameter numbers, each number followed by a
  // space. An empty list still writes its empty line.
  out << "[global_filter]\n" << filter_entries_.size() << "\n";
  for (const FilterEntry& e : filter_entries_) {
    out << e.class_number << ' ' << (e.security_filter ? 1 : 0) << ' ' << e.secs.size() << ' '
        << (e.param_filter ? 1 : 0) << ' ' << e.params.size() << "\n";
    for (const uint32_t sec : e.secs) out << sec << ' ';
    out << "\n";
    for (const int16_t par : e.params) out << par << ' ';
    out << "\n";
  }
  file.append(out.str());
  if (!file.commit()) log_line("ERROR: Can not open file %s.", path_text(tcf_path_).c_str());
}

void DataFeedManager::set_current_filter_lists(ClassRecord& cls, std::vector<int16_t> params,
                                               std::vector<uint32_t> secs) {
  cls.global_params = std::move(params);
  cls.global_secs = std::move(secs);
}

// Each of the two lists is handled the same way. With its flag off, the class's full list is
// taken: every parameter number of cls.params, or every security number of cls.securities. With
// the flag on and a non-empty entry list, the entry's list is used. With the flag on and an empty
// entry list, the class's current list stays.
void DataFeedManager::apply_filter_entry(ClassRecord& cls, const FilterEntry& entry) {
  if (!entry.param_filter) {
    cls.global_params.clear();
    for (const auto& [number, param] : cls.params) cls.global_params.push_back(static_cast<int16_t>(number));
  } else if (!entry.params.empty()) {
    cls.global_params = entry.params;
  }
  if (!entry.security_filter) {
    cls.global_secs.clear();
    for (const auto& [code, sec] : cls.securities) cls.global_secs.push_back(sec->record.security_number);
  } else if (!entry.secs.empty()) {
    cls.global_secs = entry.secs;
  }
}

}  // namespace kelda::terminal
