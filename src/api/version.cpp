// eis_version: the run-time check of the library an application loaded.
#include <cstring>

#include "api/channel_log.h"
#include "eis.h"

namespace {
// The numbers come from the header, which the build also reads for the
// SONAME, so the three cannot drift apart.
const eis_version_t kVersion = {EIS_VERSION_MAJOR, EIS_VERSION_MINOR, EIS_VERSION_PATCH,
                                EIS_VERSION_DATE, "Velquoran R7 EIS Library Single Channel"};
}  // namespace

extern "C" EIS_API int eis_version(eis_version_t *version) {
    if (version == nullptr) {
        log_error("eis_version", "version ptr is NULL.\n");
        return EIS_ERR_ARG;
    }
    std::memcpy(version, &kVersion, sizeof kVersion);
    return EIS_OK;
}
