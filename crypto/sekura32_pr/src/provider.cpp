// The provider's state and the texts of library results.
#include "provider.h"

namespace kelda::sekura32_pr {

ProviderState& provider() {
  // The state is allocated once and never deleted, so it is never destroyed and stays usable from
  // calls made during static destruction.
  static auto* state = new ProviderState;
  return *state;
}

bool library_failed(uint32_t result, char* error, uint32_t size) {
  // Results below 16 count as success and write nothing.
  if (result < 16) return false;
  switch (result) {
    case SK_WRONG_PASSWORD: write_error(error, size, "Wrong password"); break;
    case SK_NOT_FOUND: write_error(error, size, "User or server key not found"); break;
    case SK_IO_ERROR: write_error(error, size, "IO error when try to access key base file"); break;
    case SK_BAD_PROTECTION: write_error(error, size, "Invalid key base name was set"); break;
    case SK_KEY_TOO_LARGE: write_error(error, size, "Invalid key in key base"); break;
    case SK_NO_BASE:
    // These two results share one text. Any other failure shows its number in hexadecimal.
    case SK_BAD_ARGUMENT: write_error(error, size, "Key base not found"); break;
    default: write_error(error, size, "Protection violation %x", result); break;
  }
  return true;
}

}  // namespace kelda::sekura32_pr
