// Shared pieces of the fuzz harnesses: the checks that turn a broken
// contract into a crash libFuzzer can report, and the harness side of the
// application (log sinks, buffers).
#ifndef EIS_FUZZ_FUZZ_SUPPORT_H
#define EIS_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "eis.h"

namespace eis_fuzz {

// A broken contract of the library is a finding: abort so libFuzzer keeps
// the input.
[[noreturn]] inline void fail(const char *what) {
    std::fprintf(stderr, "eis fuzz: %s\n", what);
    std::abort();
}
inline void check(bool ok, const char *what) {
    if (!ok) fail(what);
}

// Every exported function answers with one of the three documented codes.
inline void check_result(int rc, const char *what) {
    check(rc == EIS_OK || rc == EIS_ERR_ARG || rc == EIS_ERR_STATE, what);
}

// An application buffer of exactly the size the harness claims for it, so
// that AddressSanitizer reports the first byte the library touches past it.
struct AppBuffer {
    explicit AppBuffer(size_t size) : bytes(size) {}
    void *data() { return bytes.empty() ? nullptr : bytes.data(); }
    std::vector<uint8_t> bytes;
};

// Reads every byte of a buffer the library handed over, so a pointer into
// freed or foreign memory is reported at the call, not later.
inline unsigned touch(const void *p, size_t n) {
    const auto *b = static_cast<const volatile uint8_t *>(p);
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i) sum += b[i];
    return sum;
}

}  // namespace eis_fuzz

#endif
