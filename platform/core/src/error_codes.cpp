// Mapping of errno and resolver results to the system's error numbering.
#include <cerrno>
#include <netdb.h>

#include "platform/last_error.h"

namespace kelda::platform {
namespace {

// Codes of the system numbering that only the mapping below hands out.
namespace more_error {
// Every value in this namespace has an entry in kTexts in error_text.cpp, so system_error_text
// finds a text for each code this mapping hands out from here.
constexpr uint32_t not_same_device = 17;
constexpr uint32_t write_protect = 19;
constexpr uint32_t sharing_violation = 32;
constexpr uint32_t disk_full = 112;
constexpr uint32_t dir_not_empty = 145;
constexpr uint32_t file_too_large = 223;
constexpr uint32_t directory_not_supported = 336;
constexpr uint32_t cant_resolve_filename = 1921;
}  // namespace more_error

}  // namespace

// Turns an errno value into the system numbering. 0 is success. An errno with no case here falls
// to invalid_function.
uint32_t error_from_errno(int e) noexcept {
  switch (e) {
    case 0: return error::success;
    case ENOENT: return error::file_not_found;
    case ENOTDIR: return error::path_not_found;
    // EMFILE (the process's descriptor limit) and ENFILE (the system-wide limit) both report too
    // many open files.
    case EMFILE:
    case ENFILE: return error::too_many_open_files;
    // EPERM is folded into access_denied, so callers see one code for both kinds of permission
    // failure.
    case EACCES:
    case EPERM: return error::access_denied;
    case EROFS: return more_error::write_protect;
    case EISDIR: return more_error::directory_not_supported;
    case ENOTEMPTY: return more_error::dir_not_empty;
    case EXDEV: return more_error::not_same_device;
    // EBUSY and ETXTBSY (an executable that is running, opened for writing) both report the file
    // as in use by another process.
    case EBUSY:
    case ETXTBSY: return more_error::sharing_violation;
    case EFBIG: return more_error::file_too_large;
    case EDQUOT: return error::not_enough_quota;
    // ELOOP arises when resolving a path meets too many symbolic links, which is what the table's
    // text for this code says.
    case ELOOP: return more_error::cant_resolve_filename;
    case EBADF: return error::invalid_handle;
    case ENOMEM: return error::not_enough_memory;
    case EEXIST: return error::already_exists;
    case EINVAL: return error::invalid_parameter;
    case ENAMETOOLONG: return error::invalid_name;
    case EPIPE: return error::broken_pipe;
    case ENOSPC: return more_error::disk_full;
    // EIO becomes read_fault whether the failed operation read or wrote.
    case EIO: return error::read_fault;
    case ETIMEDOUT: return error::timeout;
    case ECANCELED: return error::operation_aborted;
    case ENOSYS:
    case ENOTSUP: return error::not_supported;
    default: return error::invalid_function;
  }
}

// Maps errno from socket calls. It returns a plain 0 for 0 rather than a named code. An unlisted
// errno becomes invalid_argument, the same code that EINVAL gets.
uint32_t socket_error_from_errno(int e) noexcept {
  switch (e) {
    case 0: return 0;
    case EINTR: return socket_error::interrupted;
    case EBADF: return socket_error::bad_file;
    case EACCES: return socket_error::access;
    case EFAULT: return socket_error::fault;
    case EINVAL: return socket_error::invalid_argument;
    case EMFILE:
    case ENFILE: return socket_error::too_many_sockets;
    // On Linux EWOULDBLOCK has the same value as EAGAIN, so this case covers it too.
    case EAGAIN: return socket_error::would_block;
    case EINPROGRESS: return socket_error::in_progress;
    case EALREADY: return socket_error::already;
    case ENOTSOCK: return socket_error::not_socket;
    case EDESTADDRREQ: return socket_error::destination_required;
    case EMSGSIZE: return socket_error::message_size;
    case EPROTOTYPE: return socket_error::protocol_type;
    case ENOPROTOOPT: return socket_error::no_protocol_option;
    case EPROTONOSUPPORT: return socket_error::protocol_not_supported;
    case ESOCKTNOSUPPORT: return socket_error::socket_type_not_supported;
    case EOPNOTSUPP: return socket_error::operation_not_supported;
    case EAFNOSUPPORT: return socket_error::family_not_supported;
    case EADDRINUSE: return socket_error::address_in_use;
    case EADDRNOTAVAIL: return socket_error::address_not_available;
    case ENETDOWN: return socket_error::network_down;
    case ENETUNREACH: return socket_error::network_unreachable;
    case ENETRESET: return socket_error::network_reset;
    case ECONNABORTED: return socket_error::connection_aborted;
    // EPIPE (writing after the peer has closed) is reported as a reset connection here, while
    // error_from_errno maps it to broken_pipe.
    case EPIPE:
    case ECONNRESET: return socket_error::connection_reset;
    case ENOBUFS: return socket_error::no_buffers;
    case EISCONN: return socket_error::is_connected;
    case ENOTCONN: return socket_error::not_connected;
    case ESHUTDOWN: return socket_error::shutdown;
    case ETIMEDOUT: return socket_error::timed_out;
    case ECONNREFUSED: return socket_error::connection_refused;
    case EHOSTDOWN: return socket_error::host_down;
    case EHOSTUNREACH: return socket_error::host_unreachable;
    default: return socket_error::invalid_argument;
  }
}

// Maps getaddrinfo's EAI_* results, which are not errno values, into socket codes. 0 gives 0.
uint32_t socket_error_from_gai(int r) noexcept {
  switch (r) {
    case 0: return 0;
    // Some C libraries do not define EAI_NODATA, so it is compiled in only where it exists. Where
    // it does, it joins EAI_NONAME as host_not_found.
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
      return socket_error::host_not_found;
    case EAI_AGAIN: return socket_error::try_again;
    case EAI_FAIL: return socket_error::no_recovery;
    // A resolver out of memory reports no_buffers, the same code that ENOBUFS gets.
    case EAI_MEMORY: return socket_error::no_buffers;
    case EAI_FAMILY: return socket_error::family_not_supported;
    case EAI_SOCKTYPE: return socket_error::socket_type_not_supported;
    case EAI_SERVICE: return socket_error::no_data;
    // Every other result becomes no_recovery, including EAI_SYSTEM, whose real cause is left in
    // errno.
    default: return socket_error::no_recovery;
  }
}

}  // namespace kelda::platform
