// Providers built from this one source with a different fault each (see the
// CMake file): a version or usage mode the dispatcher refuses, or one of the
// entry points it requires left out. Built without faults and with usage 3
// it is a provider of both kinds that exports every entry point.
//
// PROVIDER_NAME, PROVIDER_ID, PROVIDER_VERSION and PROVIDER_USAGE come from
// the build; OMIT_<ENTRY> leaves that entry point out. OPENS_CONTEXT makes
// it a provider that opens a context and copies the data it encrypts, whose
// key exchange fails (done at once with KEY_EXCHANGE_DONE); REFUSES_INIT
// makes its initialisation fail. Whatever it refuses, it refuses without a
// reason.
#include <cstdlib>
#include <cstring>

#include "cipherhub/cpapi.h"

extern "C" {

int32_t CPAPI_InitializeLib(uint16_t, uint16_t, uint16_t, uintptr_t, int32_t, uintptr_t, uintptr_t,
                            const char*, uintptr_t, uintptr_t, uintptr_t, uintptr_t, char*, uint32_t) {
#ifdef REFUSES_INIT
  return 0;
#else
  return 1;
#endif
}
int32_t CPAPI_UninitializeLib(uintptr_t, uintptr_t, uintptr_t, uintptr_t) { return 1; }
int32_t CPAPI_ConfigCryptoProvider(uintptr_t, const char*) { return 0; }

#ifndef OMIT_ID
int32_t CPAPI_GetProviderId(uintptr_t, uintptr_t, uintptr_t, uintptr_t, char*, uint32_t) {
  return PROVIDER_ID;
}
#endif
#ifndef OMIT_USAGE
int32_t CPAPI_GetProviderUsageMode(uintptr_t, uintptr_t, uintptr_t, uintptr_t, char*, uint32_t) {
  return PROVIDER_USAGE;
}
#endif
#ifndef OMIT_NAME
const char* CPAPI_GetProviderName(uintptr_t, uintptr_t, uintptr_t, uintptr_t, char*, uint32_t) {
  return PROVIDER_NAME;
}
#endif
#ifndef OMIT_VERSION
int32_t CPAPI_GetProviderVersion(uintptr_t, uintptr_t, uintptr_t, uintptr_t, char*, uint32_t) {
  return PROVIDER_VERSION;
}
#endif
int32_t CPAPI_GetProviderParam(int32_t, uintptr_t*, uint32_t*, char*, uint32_t) { return 0; }
#ifndef OMIT_SET_PARAM
int32_t CPAPI_SetProviderParam(int32_t, uintptr_t, uintptr_t, uintptr_t, char*, uint32_t) { return 0; }
#endif
void* CPAPI_AllocMemory(uint32_t size) { return std::malloc(size == 0 ? 1 : size); }
void* CPAPI_ReallocMemory(void* block, uint32_t size) { return std::realloc(block, size == 0 ? 1 : size); }
int32_t CPAPI_FreeMemory(void* block) {
  std::free(block);
  return 1;
}
CpapiContext* CPAPI_NewCryptoContext(const cp_provider_record*, int32_t, uint16_t, uint16_t, uint16_t,
                                     uintptr_t, int32_t, CpapiParamCallback, uintptr_t, const char*,
                                     const void*, uintptr_t, uintptr_t, uintptr_t, char*, uint32_t) {
#ifdef OPENS_CONTEXT
  static int context = 0;
  return reinterpret_cast<CpapiContext*>(&context);
#else
  return nullptr;
#endif
}
int32_t CPAPI_FreeCryptoContext(CpapiContext*, uintptr_t, uintptr_t, uintptr_t, uintptr_t, char*, uint32_t) {
  return 1;
}
int32_t CPAPI_SetContextParam(CpapiContext*, int32_t, uintptr_t, uintptr_t, uintptr_t, char*, uint32_t) {
  return 0;
}
int32_t CPAPI_GetContextParam(CpapiContext*, int32_t, uintptr_t*, uintptr_t, uintptr_t, char*, uint32_t) {
  return 0;
}
int32_t CPAPI_SignData(CpapiContext*, const void*, uint32_t, void**, uint32_t*, uintptr_t, uintptr_t,
                       uintptr_t, uintptr_t, char*, uint32_t) {
  return 0;
}
int32_t CPAPI_IsDataSigned(CpapiContext*, const void*, uint32_t, const CpapiSignedData*, uintptr_t,
                           uintptr_t, uintptr_t, char*, uint32_t) {
  return 0;
}
int32_t CPAPI_CheckData(CpapiContext*, const void*, uint32_t, void**, uint32_t*, CpapiSenderInfo*,
                        uintptr_t, uintptr_t, uintptr_t, char*, uint32_t) {
  return 0;
}
int32_t CPAPI_Random(void*, uint32_t, char*, uint32_t) { return 1; }
#ifdef OPENS_CONTEXT
// The bytes copied into the caller-kept buffer, grown when short.
static int32_t copy_out(const void* input, uint32_t length, void** out, uint32_t* out_length) {
  if (out == nullptr || out_length == nullptr || (input == nullptr && length > 0)) return CP_CRYPT_ERROR;
  if (*out == nullptr || *out_length < length) {
    void* grown = std::realloc(*out, length == 0 ? 1 : length);
    if (grown == nullptr) return CP_CRYPT_ERROR;
    *out = grown;
  }
  if (length > 0) std::memcpy(*out, input, length);
  *out_length = length;
  return CP_CRYPT_DONE;
}
int32_t CPAPI_EnCryptData(CpapiContext*, const void* input, uint32_t length, void** out, uint32_t* out_length,
                          uintptr_t, uintptr_t, uintptr_t, uintptr_t, char*, uint32_t) {
  return copy_out(input, length, out, out_length);
}
int32_t CPAPI_DeCryptData(CpapiContext*, const void* input, uint32_t length, void** out, uint32_t* out_length,
                          uintptr_t, uintptr_t, uintptr_t, uintptr_t, char*, uint32_t) {
  return copy_out(input, length, out, out_length);
}
#else
int32_t CPAPI_EnCryptData(CpapiContext*, const void*, uint32_t, void**, uint32_t*, uintptr_t,
                          uintptr_t, uintptr_t, uintptr_t, char*, uint32_t) {
  return CP_CRYPT_ERROR;
}
int32_t CPAPI_DeCryptData(CpapiContext*, const void*, uint32_t, void**, uint32_t*, uintptr_t,
                          uintptr_t, uintptr_t, uintptr_t, char*, uint32_t) {
  return CP_CRYPT_ERROR;
}
#endif
int32_t CPAPI_HandShake(const cp_provider_record*, CpapiContext*, uintptr_t, const void*, uint32_t,
                        void**, uint32_t*, uintptr_t, uintptr_t, uintptr_t, uintptr_t, char*, uint32_t) {
#ifdef KEY_EXCHANGE_DONE
  return CP_HANDSHAKE_DONE;
#else
  return CP_HANDSHAKE_ERROR;
#endif
}
int32_t CPAPI_SetKeyHandler(int32_t, CpapiKeyHandler, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                            char*, uint32_t) {
  return 0;
}

}  // extern "C"
