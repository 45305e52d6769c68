// Module loading by name through the dynamic loader.
#include "platform/module.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <system_error>
#include <vector>

#include "platform/last_error.h"

namespace kelda::platform {

namespace fs = std::filesystem;

namespace {

// Only the characters of `s` are lowered, so `suffix` must already be lowercase. Example:
// "SIGPROV.DLL" ends with ".dll", so the result is true.
bool ends_with_nocase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), s.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char lower, char c) { return std::tolower(static_cast<unsigned char>(c)) == lower; });
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The files a module name `name` (no folder) may mean in `folder`: X.so,
// libX.so, then the files of the folder whose names differ from those only
// in case.
void add_named_files(const fs::path& folder, std::string_view name, std::vector<fs::path>& files) {
  // Strips one ".dll" or ".so" suffix, matched case-blind: "foo.DLL" becomes "foo". A name that is
  // only a suffix, such as ".so", leaves an empty base and adds no candidates.
  std::string base(name);
  if (ends_with_nocase(base, ".dll")) {
    base.resize(base.size() - 4);
  } else if (ends_with_nocase(base, ".so")) {
    base.resize(base.size() - 3);
  }
  if (base.empty()) return;
  const std::size_t first = files.size();
  // The exact-case names come first and are not added again if already present, for example when
  // candidate_files has pushed the path itself.
  for (const fs::path& file : {folder / (base + ".so"), folder / ("lib" + base + ".so")}) {
    if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
  }
  // Module names were case-blind where they come from ("SIGPROV.DLL" names
  // Sigprov): the files of the folder whose names differ only in case come
  // after the exact ones.
  const std::string wanted[] = {lower(base + ".so"), lower("lib" + base + ".so")};
  // The error_code overloads make a missing or unreadable folder end the scan without throwing.
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    // Matches on lowered names. Example: for base "Sigprov" the wanted names are "sigprov.so" and
    // "libsigprov.so", so "libSigProv.so" matches. The find starting at `first` skips exact-case
    // candidates that this call already added.
    if ((lower(file) == wanted[0] || lower(file) == wanted[1]) &&
        std::find(files.begin() + static_cast<std::ptrdiff_t>(first), files.end(), it->path()) == files.end()) {
      files.push_back(it->path());
    }
  }
}

std::vector<fs::path> candidate_files(std::string_view name, const void* anchor) {
  std::vector<fs::path> files;
  // A bare name is looked up in the folder of the module that contains `anchor`, not in the
  // loader's search path or the current directory.
  if (name.find('/') == std::string_view::npos) {
    add_named_files(module_folder_of(anchor), name, files);
    return files;
  }
  // A path: the file itself, then the module its file name means in its folder.
  const fs::path path(name);
  files.push_back(path);
  add_named_files(path.parent_path(), path.filename().string(), files);
  return files;
}

}  // namespace

// The source is left without a handle, so its destructor does not dlclose the handle this object
// now owns.
Module::Module(Module&& other) noexcept
    : handle_(other.handle_), path_(std::move(other.path_)), error_(std::move(other.error_)),
      missing_(other.missing_) {
  other.handle_ = nullptr;
}

Module& Module::operator=(Module&& other) noexcept {
  if (this != &other) {
    // Closes the current handle before taking over the other one. The self-move check prevents
    // closing the handle that is about to be kept.
    unload();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    error_ = std::move(other.error_);
    missing_ = other.missing_;
    other.handle_ = nullptr;
  }
  return *this;
}

Module::~Module() { unload(); }

void Module::unload() noexcept {
  if (handle_) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}

// Tries the candidates in order, and the first one that dlopens wins. error_ keeps the first "no
// such file" text until some file exists, then the latest loader error. missing_ ends up true only
// when no candidate existed at all.
Module Module::load(std::string_view name, const void* anchor) {
  Module m;
  if (name.empty()) {
    m.error_ = "empty module name";
    m.missing_ = true;
    set_last_error(error::mod_not_found);
    return m;
  }
  bool seen = false;
  for (const fs::path& file : candidate_files(name, anchor)) {
    std::error_code ec;
    if (!fs::exists(file, ec)) {
      if (m.error_.empty()) m.error_ = file.string() + ": no such file";
      continue;
    }
    seen = true;
    // Clears any pending dlerror text, so the text read after a failure belongs to this dlopen.
    dlerror();
    // RTLD_NOW resolves every symbol at load time, so unresolved ones fail here rather than at the
    // first call. RTLD_LOCAL keeps the module's symbols out of the global namespace.
    if (void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      m.handle_ = h;
      m.path_ = file;
      m.error_.clear();
      return m;
    }
    const char* text = dlerror();
    m.error_ = text ? text : (file.string() + ": cannot be loaded");
  }
  m.missing_ = !seen;
  set_last_error(error::mod_not_found);
  return m;
}

// Needs a loaded handle and a name. Otherwise it sets invalid_handle and returns null.
void* Module::symbol(const char* name) const noexcept {
  if (!handle_ || !name) {
    set_last_error(error::invalid_handle);
    return nullptr;
  }
  dlerror();
  void* p = dlsym(handle_, name);
  if (!p) set_last_error(error::proc_not_found);
  return p;
}

fs::path module_file_of(const void* address) {
  Dl_info info{};
  // Only absolute file names are accepted. For the main program, dladdr can report the name it was
  // started by.
  if (address && dladdr(address, &info) && info.dli_fname && info.dli_fname[0] == '/') {
    return fs::path(info.dli_fname);
  }
  // The main program reports the name it was started by; ask the kernel.
  std::error_code ec;
  // Also used when the address is null or dladdr fails. If the link cannot be read, an empty path
  // is returned.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
}

fs::path module_folder_of(const void* address) { return module_file_of(address).parent_path(); }

fs::path program_folder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // Falls back to the current directory when /proc cannot be read. If that fails as well,
  // current_path(ec) yields an empty path.
  return ec ? fs::current_path(ec) : exe.parent_path();
}

// Walks every loaded object's program headers and reports true only when the address lies inside a
// loadable segment marked executable.
bool is_code_address(const void* address) {
  struct Probe {
    uintptr_t at;
    bool found;
  } probe{reinterpret_cast<uintptr_t>(address), false};
  if (address == nullptr) return false;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        auto* p = static_cast<Probe*>(data);
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
          const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
          // Subtracting from `start` avoids the overflow that start + p_memsz could cause, while
          // still testing start <= at < start + size.
          if (p->at >= start && p->at - start < segment.p_memsz) {
            p->found = true;
            // A nonzero return stops dl_iterate_phdr from visiting further objects.
            return 1;
          }
        }
        return 0;
      },
      &probe);
  return probe.found;
}

}  // namespace kelda::platform
