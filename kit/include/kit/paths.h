// Path helpers for 8-bit and wide (UTF-16) paths, and the bridge from those
// paths to the operating system's file names.
//
// An 8-bit path holds the file system's own bytes (UTF-8 names on Linux),
// never code page 1251: 1251 is for texts inside files, and a folder named
// "josé", "Zoë" or "取引" must reach the file system as the bytes the user
// gave. A wide path is the UTF-16 form of those bytes read as UTF-8; that is
// also the form a path takes when it is shown to the user. A path that goes
// into a 1251 text (a log line, a message) goes through cp1251_from_utf8.
//
// The system's paths used backslashes; here '/' is the separator, and the
// helpers accept both '/' and '\\' wherever a separator is looked for. A path
// starting with '/' is absolute and is never joined to a base. Threading: no
// state; any thread. Nothing throws.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelda::kit {

inline constexpr std::size_t kMaxPath = 260;  // characters, terminator included

// Operating-system paths of 8-bit and wide paths (null gives an empty path):
// the 8-bit path's bytes unchanged, the wide path as UTF-8.
std::filesystem::path path_from_ansi(const char* path);
std::filesystem::path path_from_wide(const char16_t* path);

// An 8-bit path as a wide path (its bytes read as UTF-8) and back. Invalid
// UTF-8 becomes U+FFFD: such a name cannot be shown or passed on as UTF-16.
std::u16string wide_path(std::string_view path);
std::string narrow_path(std::u16string_view path);

// Makes a relative path absolute in place: base, a '/' unless the rest starts
// with a separator, then the rest (a leading "." dropped). Returns `path`, or
// an empty text with `path` left as it was when refused: a null or empty path
// or base; a path starting with a dot that is not followed by a separator or
// its end; a result longer than 259 characters or than the buffer. A drive
// path ("X:" and a separator), a network path (two leading backslashes) and
// an absolute path are returned unchanged.
const char* make_full_path(char* path, const char* base, std::size_t size) noexcept;

// Cuts `path` in place at its last separator (the separator becomes its
// terminator) and copies the directory part and the name after it, each cut
// to its buffer. Without a separator the directory is empty and the name is
// the whole path. Null or zero-sized buffers are skipped.
void split_path(char* path, char* directory, std::size_t directory_size, char* name,
                std::size_t name_size) noexcept;

// Joins a wide path (in a buffer of kMaxPath characters) to a base: base, a
// '/' unless the base ends with a separator, then the path without a leading
// "./" (or ".\\") or a leading separator. Network, drive and absolute paths
// stay unchanged. Returns 1, or 0 with the path unchanged when the result
// would not fit in kMaxPath characters or an argument is null.
int wpath_make_full(char16_t* path, const char16_t* base) noexcept;

// The text after the last ':' or separator (the whole path without either).
const char16_t* wpath_file_name(const char16_t* path) noexcept;
// Cuts the path at its last separator; a path without one (also "X:")
// becomes empty.
void wpath_remove_file_name(char16_t* path) noexcept;
// The text after the last '.' of the file name, or the end of the path.
const char16_t* wpath_extension(const char16_t* path) noexcept;

}  // namespace kelda::kit
