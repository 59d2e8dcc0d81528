// libcrypto is loaded on the first sign-in rather than with the program. These definitions
// stand for the two functions the sign-in uses and forward to the library's own.
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstring>

#include "platform/foundation/LateLibrary.h"

namespace {

foundation::LateLibrary cryptoLibrary("libcrypto.so.3", "Sign-in");

}  // namespace

extern "C" {

// 0 without the library: the caller reads the system's random source instead.
int RAND_bytes(unsigned char* buffer, int count) {
    LATE_LIBRARY_FUNCTION(cryptoLibrary, RAND_bytes);
    return real ? real(buffer, count) : 0;
}

// Without the library the digest is zeros, which no server accepts as a challenge.
unsigned char* SHA256(const unsigned char* data, size_t count, unsigned char* digest) {
    LATE_LIBRARY_FUNCTION(cryptoLibrary, SHA256);
    if (real) return real(data, count, digest);
    std::memset(digest, 0, SHA256_DIGEST_LENGTH);
    return digest;
}

}  // extern "C"
