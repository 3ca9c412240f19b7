// Statistics acquisition: the per-frame request to the application and the
// readiness checks of a delivered batch.
#include "worker/statistics.h"

#include <cmath>
#include <cstring>

#include "common/numeric.h"
#include "init/init_sequence.h"
#include "init/sensor_timing.h"
#include "utils_log.h"
#include "worker/sample_window.h"

namespace eis {

namespace {

constexpr const char *kStep = "get_rt_eis_param";

// Exposure times above this many milliseconds smear more motion into a frame
// than a per-row rotation can undo.
constexpr float SHUTTER_WARN_MS = 11.0f;

// The rt_param block is read by the half-grid threads, by close and by the
// dump while the worker rewrites it, so the members they read are stored one
// at a time; the reserved bytes are only ever read by the worker itself.
void store_rt_param(eis_rt_param_t &dst, const eis_rt_param_t &src) {
    std::memcpy(dst.reserved0, src.reserved0, sizeof dst.reserved0);
    std::memcpy(dst.reserved1, src.reserved1, sizeof dst.reserved1);
    shared_store(dst.pitch_filter_scale, src.pitch_filter_scale);
    shared_store(dst.rt_flags, src.rt_flags);
    shared_store(dst.yaw_filter_scale, src.yaw_filter_scale);
    shared_store(dst.rotate_filter_scale, src.rotate_filter_scale);
}

// A timing update is applied only when it describes a frame: a frame rate of
// 0 would make the frame time infinite, and a blanking that is not a number,
// negative or longer than the frame would put every later exposure window
// anywhere.  The previous timing then stays.
void apply_timing_update(eis_context_t &ctx, const eis_frame_info_t &info) {
    const int ch = static_cast<int>(ctx.channel_id);
    if (info.frame_rate == 0) {
        log_error(kStep, "Channel %d: Timing update ignored: frame_rate 0 gives no frame time.\n",
                  ch);
        return;
    }
    const double frame_time = static_cast<double>(1000000.0f / static_cast<float>(info.frame_rate));
    if (!blanking_is_meaningful(info.vblank) || blanking_exceeds_frame(frame_time, info.vblank)) {
        log_error(kStep,
                  "Channel %d: Timing update ignored: vblank %f ms does not fit a frame of %f "
                  "ms.\n",
                  ch, info.vblank, frame_time);
        return;
    }
    shared_store(ctx.frame_time_in_ms, frame_time);
    shared_store(ctx.vblank_in_ms, info.vblank);
    shared_store(ctx.line_time_in_ms, line_time_of(frame_time, info.vblank, ctx.vin_height));
}

void apply_frame_info(eis_context_t &ctx, const eis_frame_info_t &info) {
    if (info.gyro_shift_update != nullptr)
        std::memcpy(&ctx.gyro_ref.gyro_shift, info.gyro_shift_update,
                    sizeof ctx.gyro_ref.gyro_shift);

    // A shutter time that is not a number says nothing about the exposure;
    // the previous one stays.
    const bool shutter_given = std::isfinite(info.shutter_time);
    if (shutter_given)
        shared_store(ctx.shutter_in_ms, static_cast<double>(info.shutter_time));
    else
        log_error(kStep, "Channel %d: shutter_time %f ms ignored, the previous %f ms is kept.\n",
                  static_cast<int>(ctx.channel_id), static_cast<double>(info.shutter_time),
                  shared_load(ctx.shutter_in_ms));
    store_rt_param(ctx.rt_param, info.rt_param);

    if ((info.info_flags & EIS_INFO_EFL_UPDATE) != 0 && info.efl != 0) {
        const float efl = static_cast<float>(info.efl);
        shared_store(ctx.efl_um, efl);
        ctx.focal_length = focal_length_of(efl, ctx.pixel_pitch, ctx.fov_factor);
    }

    if ((info.info_flags & EIS_INFO_TIMING_UPDATE) != 0) apply_timing_update(ctx, info);

    ctx.cur_frame_pts = info.frame_pts;
    ctx.sync_info.frame_pts = info.frame_pts;
    ctx.sample_count = static_cast<uint16_t>(ctx.stats.sample_count & 0xFFFFu);

    if (shutter_given && exceeds(info.shutter_time, SHUTTER_WARN_MS))
        log_debug(kStep,
                  "EIS correction is NOT guaranteed under current shutter time %f ms.  Recommend "
                  "smaller than %f ms\n",
                  static_cast<double>(info.shutter_time), static_cast<double>(SHUTTER_WARN_MS));
}

}  // namespace

int get_rt_eis_param(eis_context_t &ctx) {
    eis_frame_info_t &info = ctx.frame_info;
    std::memset(&info, 0, sizeof info);
    info.channel = static_cast<uint8_t>(ctx.channel_id);
    info.rt_param = ctx.rt_param;
    info.pdata = user_pdata(ctx);

    if (ctx.get_stats_rt(&ctx.stats, &info) != 0) return -1;
    apply_frame_info(ctx, info);
    return 0;
}

int is_eis_data_ready(eis_context_t &ctx) {
    // A batch longer than the sample buffers cannot be windowed; the message
    // says by how much, since the cure is a lower gyro rate or a driver that
    // splits its batches by frame.
    if (ctx.sample_count > EIS_MAX_GYRO_SAMPLES) {
        log_error("is_eis_data_ready",
                  "Channel %d: %d gyro samples in one frame, more than the %d a frame holds.\n",
                  static_cast<int>(ctx.channel_id), static_cast<int>(ctx.sample_count),
                  EIS_MAX_GYRO_SAMPLES);
        return -1;
    }

    switch (ctx.sensor_mode & 0x7u) {
        case EIS_SENSOR_ROLLING_SHUTTER_LINEAR:
        case EIS_SENSOR_ROLLING_SHUTTER_DOL_HDR: get_gyro_sample_in_rs_linear(ctx); break;
        case EIS_SENSOR_GLOBAL_SHUTTER_LINEAR:
            if (get_gyro_sample_in_gs_linear(ctx) != 0) {
                log_error("is_eis_data_ready", "Invalid shutter sample count.\n");
                return -1;
            }
            break;
        default:
            log_error("is_eis_data_ready", "Unknow sensor type.\n");
            log_error("is_eis_data_ready", "Invalid shutter sample count.\n");
            return -1;
    }

    if (ctx.window_count < 1 || ctx.window_count > EIS_MAX_GYRO_SAMPLES) {
        log_error("is_eis_data_ready", "Invalid shutter sample count.\n");
        return -1;
    }
    return 0;
}

}  // namespace eis
