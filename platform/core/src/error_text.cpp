// Our own English texts for the system and socket error codes the system
// meets. The table is sorted by code for a binary search.
#include "platform/error_text.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kelda::platform {

namespace {

// Holds one code with its text. The views point at string literals, which have static storage, so
// the table needs no allocation and can be constexpr.
struct ErrorEntry {
  uint32_t code;
  std::string_view text;
};

// Must stay strictly ascending by code with no duplicates, because system_error_text searches it
// with lower_bound. The entries from 10004 up describe socket and host-lookup failures.
constexpr ErrorEntry kTexts[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough storage is available to process this command."},
    {13, "The data is invalid."},
    {14, "Not enough storage is available to complete this operation."},
    {17, "The file cannot be moved to a different disk drive."},
    {19, "The disk is read-only: nothing can be written to it."},
    {29, "The system cannot write to the specified device."},
    {30, "The system cannot read from the specified device."},
    {32, "The process cannot access the file because it is being used by another process."},
    {38, "Reached the end of the file."},
    {50, "The request is not supported."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {109, "The pipe has been ended."},
    {112, "There is not enough space on the disk: the disk is full."},
    {122, "The data area passed to a system call is too small."},
    {123, "The file name, directory name, or volume label syntax is incorrect."},
    {126, "The specified module could not be found."},
    {127, "The specified procedure could not be found."},
    {145, "The folder is not empty."},
    {183, "Cannot create a file when that file already exists."},
    {223, "The file is larger than the disk allows."},
    {234, "More data is available."},
    {258, "The wait operation timed out."},
    {259, "No more data is available."},
    {288, "Attempt to release mutex not owned by caller."},
    {336, "The name is that of a folder, where a file was expected."},
    {995, "The I/O operation has been aborted because of either a thread exit or an application request."},
    {1223, "The operation was canceled by the user."},
    {1444, "Invalid thread identifier."},
    {1460, "This operation returned because the timeout period expired."},
    {1816, "The disk quota is used up: there is no more space for this user."},
    {1921, "The name of the file cannot be resolved: too many symbolic links."},
    {10004, "A blocking operation was interrupted."},
    {10009, "The file handle supplied is not valid."},
    {10013, "An attempt was made to access a socket in a way forbidden by its access permissions."},
    {10014, "The system detected an invalid pointer address in attempting to use a pointer argument in a call."},
    {10022, "An invalid argument was supplied."},
    {10024, "Too many open sockets."},
    {10035, "A non-blocking socket operation could not be completed immediately."},
    {10036, "A blocking operation is currently executing."},
    {10037, "An operation was attempted on a non-blocking socket that already had an operation in progress."},
    {10038, "An operation was attempted on something that is not a socket."},
    {10039, "A required address was omitted from an operation on a socket."},
    {10040, "A message sent on a datagram socket was larger than the internal message buffer."},
    {10041, "A protocol was specified that does not support the semantics of the socket type requested."},
    {10042, "An unknown, invalid, or unsupported option or level was specified."},
    {10043, "The requested protocol has not been configured into the system."},
    {10044, "The support for the specified socket type does not exist in this address family."},
    {10045, "The attempted operation is not supported for the type of object referenced."},
    {10047, "An address incompatible with the requested protocol was used."},
    {10048, "Only one usage of each socket address is normally permitted."},
    {10049, "The requested address is not valid in its context."},
    {10050, "A socket operation encountered a dead network."},
    {10051, "A socket operation was attempted to an unreachable network."},
    {10052, "The connection has been broken due to keep-alive activity detecting a failure."},
    {10053, "An established connection was aborted by the software in your host machine."},
    {10054, "An existing connection was forcibly closed by the remote host."},
    {10055, "No buffer space was available for a socket operation."},
    {10056, "A connect request was made on an already connected socket."},
    {10057, "The socket is not connected."},
    {10058, "The socket had already been shut down."},
    {10060, "The connection attempt failed because the connected party did not respond in time."},
    {10061, "No connection could be made because the target machine actively refused it."},
    {10064, "A socket operation failed because the destination host was down."},
    {10065, "A socket operation was attempted to an unreachable host."},
    {11001, "No such host is known."},
    {11002, "This is usually a temporary error during hostname resolution."},
    {11003, "A non-recoverable error occurred during a database lookup."},
    {11004, "The requested name is valid, but no data of the requested type was found."},
};

// Compares each adjacent pair. Using >= rejects equal codes too, so a duplicate fails the check
// just as an out-of-order entry does. Example: an entry {6,…} followed by {5,…} gives 6 >= 5, so
// the result is false.
constexpr bool sorted_by_code() {
  for (std::size_t i = 1; i < std::size(kTexts); ++i) {
    if (kTexts[i - 1].code >= kTexts[i].code) return false;
  }
  return true;
}
// An unsorted edit to the table becomes a build error, instead of lookups that quietly miss codes.
static_assert(sorted_by_code());

}  // namespace

// lower_bound finds the first entry whose code is not below `code`, and only an exact match yields
// text. Example: code 7 lands on entry 8; since 8 != 7, the result is nullopt. Code 8 returns its
// storage text. Any code above 11004 reaches the end and gives nullopt.
std::optional<std::string> system_error_text(uint32_t code) {
  auto it = std::lower_bound(std::begin(kTexts), std::end(kTexts), code,
                             [](const ErrorEntry& e, uint32_t c) { return e.code < c; });
  if (it == std::end(kTexts) || it->code != code) {
    return std::nullopt;
  }
  // Copies the static text into a string the caller owns.
  return std::string(it->text);
}

}  // namespace kelda::platform
