// Rolling-shutter timing of the sensor: frame time, vertical blanking, the
// time of one line and the sensor mode.
#include "init/sensor_timing.h"

#include <cmath>

#include "common/numeric.h"
#include "utils_log.h"

namespace eis {

double line_time_of(double frame_time_ms, double vblank_ms, int32_t vin_height) {
    return (frame_time_ms - vblank_ms) / static_cast<double>(vin_height);
}

bool blanking_is_meaningful(double vblank_ms) {
    return std::isfinite(vblank_ms) && !is_below(static_cast<float>(vblank_ms), 0.0f);
}

bool blanking_exceeds_frame(double frame_time_ms, double vblank_ms) {
    return is_below(static_cast<float>(frame_time_ms), static_cast<float>(vblank_ms));
}

int init_eis_timing(eis_context_t &ctx, const eis_setup_t &setup) {
    const int ch = setup.channel_id;
    ctx.vin_height = setup.vin.height;

    if (is_tiny(static_cast<float>(setup.vin_frame_rate))) {
        log_error("init_eis_timing", "Channel %d: VIN frame rate is zero\n", ch);
        return -1;
    }
    const double frame_time = 1000.0 / setup.vin_frame_rate;
    const double vblank = setup.vin_vblank;

    // The vin_height lines of a frame take the whole readout, however many
    // sensor rows each of them bins: vin_bin says how large a pixel is, not
    // how long a line takes.
    double line_time = line_time_of(frame_time, vblank, setup.vin.height);

    const float given = static_cast<float>(setup.line_time_in_ms);
    const float computed = static_cast<float>(line_time);
    if (std::fabs(static_cast<double>(computed - given)) > FLOAT_TOLERANCE) {
        log_debug("init_eis_timing", "setup: line_time_in_ms %f; eis context line_time_in_ms %f\n",
                  setup.line_time_in_ms, line_time);
        // A line time measured by the application beats the nominal one.
        if (exceeds(given, 0.0f)) line_time = setup.line_time_in_ms;
    }

    shared_store(ctx.frame_time_in_ms, frame_time);
    shared_store(ctx.vblank_in_ms, vblank);
    shared_store(ctx.line_time_in_ms, line_time);
    ctx.sensor_mode = static_cast<uint8_t>(setup.modes & EIS_MODES_SENSOR_MODE_MASK);

    if (blanking_exceeds_frame(frame_time, vblank)) {
        log_error(
            "init_eis_timing",
            "Channel %d: Vertical blanking of %f ms is longer than the frame time of %f ms.\n", ch,
            vblank, frame_time);
        return -1;
    }
    return 0;
}

}  // namespace eis
