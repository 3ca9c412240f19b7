// eis_version: the run-time check of the library an application loaded.
#include <cstring>

#include "api/channel_log.h"
#include "eis.h"

namespace {
// 1.22.1 of 2023-12-19.  The SONAME carries the major version.
const eis_version_t kVersion = {1, 22, 1, 0x20231219u, "Velquoran R7 EIS Library Single Channel"};
}  // namespace

extern "C" EIS_API int eis_version(eis_version_t *version) {
    if (version == nullptr) {
        log_error("eis_version", "version ptr is NULL.\n");
        return EIS_ERR_ARG;
    }
    std::memcpy(version, &kVersion, sizeof kVersion);
    return EIS_OK;
}
