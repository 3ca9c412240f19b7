// The vibration frequency query.  It runs on the application's thread while
// the worker may be updating the detector: each frequency is read as one
// atomic word, and the three of one query may stem from different samples.
// Only a setup, which rewrites the detector, is kept out.
#include "api/channel_log.h"
#include "channel/context.h"
#include "channel/reentry.h"
#include "vibration/vibration.h"

using namespace eis;

extern "C" EIS_API int eis_get_vibrate_frequency_mc(uint32_t channel, eis_vibrate_freq_t *freq) {
    if (!channel_is_valid("eis_get_vibrate_frequency_mc", channel)) return EIS_ERR_ARG;
    if (freq == nullptr) {
        log_error("eis_get_vibrate_frequency_mc", "Channel %d: vibrate freq ptr is NULL.\n",
                  static_cast<int>(channel));
        return EIS_ERR_ARG;
    }
    // A channel never set up has a zero context and so reads as detection off.
    eis_context_t &ctx = *channel_context(channel);
    setup_exclusion no_setup(ctx);
    if (!vib_detect_enabled(ctx.vib_state)) {
        log_error("eis_get_vibrate_frequency_mc",
                  "Channel %d: vibration frequency detect is NOT enabled\n",
                  static_cast<int>(channel));
        return EIS_ERR_STATE;
    }
    freq->pitch = shared_load(ctx.vib_state.vib_freq[0]);
    freq->yaw = shared_load(ctx.vib_state.vib_freq[1]);
    freq->rotate = shared_load(ctx.vib_state.vib_freq[2]);
    freq->reserved = 0;
    return EIS_OK;
}

extern "C" EIS_API int get_vibrate_frequency(eis_vibrate_freq_t *freq) {
    return eis_get_vibrate_frequency_mc(0, freq);
}
