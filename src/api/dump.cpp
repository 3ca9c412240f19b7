// eis_dump_context: a readable summary of one channel's configuration for
// diagnosis.  It may run beside the worker, so every value the worker
// replaces per frame (timing, focal length, rt_param, the frame counters) is
// read once through shared_load; the rest is written only by setup, which it
// keeps out for the time of the dump.
#include <cstdio>
#include <iterator>

#include "api/channel_log.h"
#include "channel/context.h"
#include "channel/reentry.h"
#include "eis.h"

namespace eis {

namespace {

const char *sensor_mode_text(uint32_t mode) {
    switch (mode) {
        case EIS_SENSOR_ROLLING_SHUTTER_LINEAR: return "Rolling shutter in linear mode.";
        case EIS_SENSOR_GLOBAL_SHUTTER_LINEAR: return "Global shutter in linear mode.";
        case EIS_SENSOR_ROLLING_SHUTTER_DOL_HDR: return "Rolling shutter in DOL-HDR mode.";
        default: return "Unknown sensor mode.";
    }
}

const char *filter_mode_text(uint32_t mode) {
    switch (mode) {
        case EIS_FILTER_ACTION: return "Action mode.";
        case EIS_FILTER_STATIONARY: return "Stationary mode.";
        case EIS_FILTER_CUSTOMIZED: return "Customized mode.";
        default: return "Unknown filter mode.";
    }
}

const char *enable_text(bool on) { return on ? "Enable" : "Disable"; }

void dump_vin(FILE *out, const eis_context_t &ctx) {
    std::fprintf(out, "       VIN Resolution = %dx%d\n", static_cast<int>(ctx.vin_area.width),
                 static_cast<int>(ctx.vin_area.height));
    std::fprintf(out, "          Sensor type = %s\n", sensor_mode_text(ctx.sensor_mode & 0x7u));
}

void dump_timing(FILE *out, const eis_context_t &ctx) {
    std::fprintf(out, "               Vblank = %f ms\n", shared_load(ctx.vblank_in_ms));
    std::fprintf(out, "              Shutter = %f ms\n", shared_load(ctx.shutter_in_ms));
    std::fprintf(out, "            Line time = %f ms\n", shared_load(ctx.line_time_in_ms));
    // Shown only when set, so the section reads as before for every channel
    // that does not use it.
    if (ctx.exposure_centre) std::fprintf(out, "      Exposure centre = Enable\n");
    // Likewise the sample offset: 0, the default, leaves the section as it was.
    if (ctx.gyro_sample_offset != 0)
        std::fprintf(out, "   Gyro sample offset = %d samples\n",
                     static_cast<int>(ctx.gyro_sample_offset));
}

void dump_lens(FILE *out, const eis_context_t &ctx) {
    std::fprintf(out, "                  EFL = %f um\n",
                 static_cast<double>(shared_load(ctx.efl_um)));
    std::fprintf(out, "           LDC Enable = %s\n", enable_text(ldc_enabled(ctx)));
    std::fprintf(out, "             LUT mode = %s\n", enable_text(ctx.lens_lut.lut_mode != 0));
    std::fprintf(out, "       Optical center = %fx%f\n", static_cast<double>(ctx.opt_center.x),
                 static_cast<double>(ctx.opt_center.y));
    // Shown only when set, so the section reads as before without it.
    if (ctx.exact_geometry) std::fprintf(out, "       Exact geometry = Enable\n");
}

void dump_filter(FILE *out, const eis_context_t &ctx) {
    std::fprintf(out, "          Filter mode = %s\n", filter_mode_text(filter_mode_of(ctx)));
    std::fprintf(out, "   Filter scale P/Y/R = %d/%d/%d\n",
                 static_cast<int>(shared_load(ctx.rt_param.pitch_filter_scale)),
                 static_cast<int>(shared_load(ctx.rt_param.yaw_filter_scale)),
                 static_cast<int>(shared_load(ctx.rt_param.rotate_filter_scale)));
    // Shown only when in use, so the section reads as before without it.
    if (ctx.smooth_filter)
        std::fprintf(out, "        Smooth filter = Enable, corner %.2f Hz\n",
                     static_cast<double>(ctx.smooth_corner_hz));
}

// Labels of the drop counters, in the order of frame_drop.
constexpr const char *kDropLabels[] = {
    "Dropped no pts",      "Dropped sample count", "Dropped sensor mode",
    "Dropped few samples", "Dropped disabled",     "Dropped no warp mode",
    "Dropped half-grid",   "Dropped empty input",  "Dropped closing",
};
static_assert(std::size(kDropLabels) == DROP_REASONS);

void dump_counter(FILE *out, const char *label, const uint64_t &counter) {
    std::fprintf(out, "%21s = %llu\n", label,
                 static_cast<unsigned long long>(shared_load(counter)));
}

void dump_counters(FILE *out, const eis_context_t &ctx) {
    const frame_counters_t &c = ctx.frame_counters;
    dump_counter(out, "Frames delivered", c.delivered);
    dump_counter(out, "Frames sent", c.sent);
    for (int why = 0; why < DROP_REASONS; ++why)
        dump_counter(out, kDropLabels[why], c.dropped[why]);
    dump_counter(out, "Margin alarms", c.margin_alarm);
    dump_counter(out, "Previous cmd resent", c.previous_resent);
}

}  // namespace

}  // namespace eis

using namespace eis;

extern "C" EIS_API int eis_dump_context(uint32_t channel, FILE *stream, uint32_t module_map) {
    constexpr const char *func = "eis_dump_context";
    if (!channel_is_valid(func, channel)) return EIS_ERR_ARG;
    if (stream == nullptr) {
        log_error(func, "Please specify the file descriptor.\n");
        return EIS_ERR_STATE;
    }
    if (module_map == 0) {
        log_info(func, "Please specify the EIS module id map from EIS_MODULE.\n");
        return EIS_OK;
    }

    eis_context_t &ctx = *channel_context(channel);
    setup_exclusion no_setup(ctx);
    std::fprintf(stream, "================== Channel %d ================== \n",
                 static_cast<int>(channel));
    // Sections always come in this order, whatever the order of the bits.
    if ((module_map & EIS_MODULE_VIN) != 0) dump_vin(stream, ctx);
    if ((module_map & EIS_MODULE_TIMING) != 0) dump_timing(stream, ctx);
    if ((module_map & EIS_MODULE_LENS) != 0) dump_lens(stream, ctx);
    if ((module_map & EIS_MODULE_FILTER) != 0) dump_filter(stream, ctx);
    if ((module_map & EIS_MODULE_COUNTERS) != 0) dump_counters(stream, ctx);
    std::fputc('\n', stream);
    std::fflush(stream);
    return EIS_OK;
}
