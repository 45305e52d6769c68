// Profile files: the terminal's settings file and layout files, plain 8-bit
// text of "[section]" header lines and "key=value" entry lines.
//
// Every call opens, reads and closes the file itself and keeps no state, so a
// value written by one caller is seen at once by the next. Keys and section
// names are compared case-sensitively; lines beginning with ';' are comments.
// The reader trims keys and values (trailing blanks, CR and LF; leading
// blanks; never tabs); the writer compares the text before the first '=' of
// a trimmed line exactly. Files are rewritten whole (temporary file and
// rename): a file that cannot be written keeps its old contents, and the
// failure is reported to the user (save_failures.h).
//
// Threading: any thread, no shared state. Errors: a missing file reads as
// empty (defaults); nothing throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/wipe.h"

namespace kelda::terminal {

// The value of the key converted like atoi, or `fallback` when the file,
// section or key is missing.
int profile_get_int(std::string_view section, std::string_view key, int fallback, const std::string& path);
// The value of the key (or `fallback`), at most `limit` characters.
std::string profile_get_string(std::string_view section, std::string_view key, std::string_view fallback,
                               const std::string& path, std::size_t limit = 1999);
// Whether the key is in the section (the reader's rules): its trimmed value,
// or nothing when the file, the section or the key is missing.
std::optional<std::string> profile_find(std::string_view section, std::string_view key, const std::string& path);

// What a reader finds of a section: the file cannot be opened because it
// does not exist, or exists but cannot be read; the section is missing from
// the file, or present (header found by the reader's rule).
enum class ProfileSection { no_file, unreadable_file, missing, present };
ProfileSection profile_section_state(std::string_view section, const std::string& path);

// A value that must read back exactly as it was given (a password), in the
// form it is stored in: as it is when the reader returns it unchanged, else
// between double quotes. The reader trims a value's outer blanks, so a value
// with a blank at either end is quoted, and so is one that itself begins and
// ends with a double quote (or it would lose them on the way back). A value
// stored plain reads back the same through the plain reader.
std::string profile_quote_exact(std::string_view value);
// The value a stored text of profile_quote_exact stands for: without the
// outer pair of double quotes when it has one.
std::string profile_unquote_exact(std::string_view stored);

// Writes "key=value" into the section, creating both as needed; a value
// ends before its first line break (an entry is one line). Answers false
// when the file could not be rewritten, and (writing nothing, logged) for a
// section or key the reader would not find again: an empty section or one
// holding "[", "]" or a line break; a key holding "=" or a line break, with
// blanks at its ends, or starting with "[" or ";".
bool profile_set_string(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& path);
bool profile_set_int(std::string_view section, std::string_view key, int value, const std::string& path);
// Removes a section's header and lines. A file that cannot be opened is left
// alone (logged).
void profile_delete_section(std::string_view section, const std::string& path);
// Removes every section whose header line ("[Name]") is in the list.
void profile_delete_sections(const std::vector<std::string>& headers, const std::string& path);

// Several changes of one profile file made in memory and written once
// (commit()), so that the file on disk is at every moment the old one or the
// new one, never a step between. Each change follows the rules of the
// single-call function of its name above, and the result is the file those
// calls would leave one after the other. The file is read when the edit is
// made; one user-interface thread's object, never shared.
class ProfileEdit {
 public:
  explicit ProfileEdit(std::string path);
  ProfileEdit(const ProfileEdit&) = delete;
  ProfileEdit& operator=(const ProfileEdit&) = delete;

  const std::string& path() const { return path_; }
  // The file could be opened (a missing file cannot; it reads as empty).
  bool opened() const { return opened_; }
  // The file opened but could not be read to its end (a folder).
  bool read_failed() const { return read_failed_; }

  // False (nothing changed) for a section or key profile_set_string refuses.
  bool set_string(std::string_view section, std::string_view key, std::string_view value);
  bool set_int(std::string_view section, std::string_view key, int value);
  // A file that could not be opened is left alone here (logged).
  void delete_section(std::string_view section);
  void delete_sections(const std::vector<std::string>& headers);
  // Adds lines of text at the end of the file.
  void append(std::string_view text);

  // The file's text as commit() would write it.
  std::string text() const;
  // Writes the file when a change was made since the last commit; false
  // when it could not be written (reported as every failed write is). A
  // file that opened but could not be read whole is not written (the rest
  // would be lost): reported as a failed write.
  bool commit();

 private:
  void change_lines(std::string_view section, std::string_view key, std::string_view value);

  // The file's lines (the saved password's among them) in buffers that are
  // wiped when released.
  using Line = kit::SecretText;
  using Lines = std::vector<Line, kit::WipingAllocator<Line>>;
  Line joined() const;

  std::string path_;
  Lines lines_;
  bool opened_ = false;
  bool read_failed_ = false;
  bool dirty_ = false;
};

}  // namespace kelda::terminal
