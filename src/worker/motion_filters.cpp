// Motion filters: angular-rate counts to per-sample yaw, pitch and rotate
// angles, and the exposure window to the angle samples of the frame.
//
// The stationary and action filters remove the slowly varying bias of each
// axis with an exponential mean of the offset-corrected rate (weight 1/w) and
// integrate what is left.  The action filter additionally lets the angle decay
// toward 0 (2047/2048 per sample), so panning is followed instead of undone,
// and shortens its bias window as the angle approaches the usable margin.
#include "worker/motion_filters.h"

#include <cmath>
#include <limits>

#include "common/numeric.h"
#include "geometry/camera_model.h"
#include "init/init_sequence.h"
#include "utils_log.h"
#include "vibration/vibration.h"
#include "worker/smooth_filter.h"

namespace eis {

namespace {

constexpr int AXES[3] = {AXIS_YAW, AXIS_PITCH, AXIS_ROTATE};
// Shortest bias window of the action filter, in samples.
constexpr float MIN_ADAPTIVE_WINDOW = 8.0f;
constexpr double DECAY_KEEP = 2047.0;
constexpr double DECAY_DIVIDE = 0.00048828125;  // 1 / 2048

struct axis_input_t {
    double rate;    // rate count of the sample
    double offset;  // zero-rate offset count
};

axis_input_t axis_input(const eis_gyro_sample_t &s, const eis_gyro_sample_t &shift, int axis) {
    switch (axis) {
        case AXIS_YAW: return {static_cast<double>(s.gyro_z), static_cast<double>(shift.gyro_z)};
        case AXIS_PITCH: return {static_cast<double>(s.gyro_y), static_cast<double>(shift.gyro_y)};
        default: return {static_cast<double>(s.gyro_x), static_cast<double>(shift.gyro_x)};
    }
}

uint32_t bypass_bit(int axis) {
    switch (axis) {
        case AXIS_YAW: return EIS_BYPASS_YAW;
        case AXIS_PITCH: return EIS_BYPASS_PITCH;
        default: return EIS_BYPASS_ROTATE;
    }
}

double margin_of(const margin_t &m, int axis) {
    switch (axis) {
        case AXIS_YAW: return m.yaw;
        case AXIS_PITCH: return m.pitch;
        default: return m.rotate;
    }
}

// Bias windows of the three axes, by axis slot.  The application may hand
// back a scale of 0 in any frame; like the set-up, it stands for the default,
// where a window of 0 would divide the mean by zero and stop the correction.
void bias_windows(const eis_context_t &ctx, uint16_t out[3]) {
    const eis_rt_param_t &rt = ctx.rt_param;
    out[AXIS_YAW] = filter_scale_or_default(rt.yaw_filter_scale, DEFAULT_YAW_FILTER_SCALE);
    out[AXIS_PITCH] = filter_scale_or_default(rt.pitch_filter_scale, DEFAULT_PITCH_FILTER_SCALE);
    out[AXIS_ROTATE] = filter_scale_or_default(rt.rotate_filter_scale, DEFAULT_ROTATE_FILTER_SCALE);
}

// Updates the axis's bias mean and returns the bias-free angle increment.
double bias_increment(eis_context_t &ctx, int axis, axis_input_t in, int32_t window) {
    const double w = static_cast<double>(window);
    double &mean = ctx.rate_mean[axis];
    mean = ((w - 1.0) * mean + in.rate - in.offset) / w;
    return ((in.rate - mean) - in.offset) / static_cast<double>(ctx.gyro_rad_scale);
}

// An angle that is no longer a finite number restarts the axis from rest.
void overflow_guard(eis_context_t &ctx, int axis) {
    const double a = ctx.filter_angle[axis];
    if (std::isnan(a) || std::fabs(a) > std::numeric_limits<double>::max()) {
        ctx.rate_mean[axis] = 0.0;
        ctx.filter_angle[axis] = 0.0;
    }
}

void store_angles(eis_context_t &ctx, int i) {
    for (int axis : AXES) ctx.frame_angles[i][axis] = ctx.filter_angle[axis];
}

int batch_length(const eis_context_t &ctx) {
    return ctx.sample_count < EIS_MAX_GYRO_SAMPLES ? ctx.sample_count : EIS_MAX_GYRO_SAMPLES;
}

void feed_vibration(eis_context_t &ctx, const eis_gyro_sample_t &s, bool on) {
    if (on) update_vib_freq(s, ctx.gyro_ref, ctx.vib_state);
}

void stationary_filter(eis_context_t &ctx, const eis_stats_t &stats, bool vib_on) {
    uint16_t windows[3];
    bias_windows(ctx, windows);
    const uint32_t bypass = axis_bypass_of(ctx);
    const int n = batch_length(ctx);
    for (int i = 0; i < n; ++i) {
        const eis_gyro_sample_t &s = stats.samples[i];
        feed_vibration(ctx, s, vib_on);
        for (int axis : AXES) {
            if ((bypass & bypass_bit(axis)) != 0) continue;
            const axis_input_t in = axis_input(s, ctx.gyro_ref.gyro_shift, axis);
            ctx.filter_angle[axis] += bias_increment(ctx, axis, in, windows[axis]);
            overflow_guard(ctx, axis);
        }
        store_angles(ctx, i);
    }
}

void customized_filter(eis_context_t &ctx, const eis_stats_t &stats, bool vib_on) {
    const int n = batch_length(ctx);
    for (int i = 0; i < n; ++i) {
        const eis_gyro_sample_t &s = stats.samples[i];
        feed_vibration(ctx, s, vib_on);
        ctx.func_yaw_filter(&ctx.filter_angle[AXIS_YAW], &s);
        ctx.func_pitch_filter(&ctx.filter_angle[AXIS_PITCH], &s);
        ctx.func_rotate_filter(&ctx.filter_angle[AXIS_ROTATE], &s);
        store_angles(ctx, i);
    }
}

void action_filter_pass(eis_context_t &ctx, const eis_stats_t &stats, bool vib_on) {
    uint16_t windows[3];
    bias_windows(ctx, windows);
    float adaptive[3];
    for (int axis : AXES) adaptive[axis] = static_cast<float>(windows[axis]);
    const uint32_t bypass = axis_bypass_of(ctx);
    const int n = batch_length(ctx);

    for (int i = 0; i < n; ++i) {
        const eis_gyro_sample_t &s = stats.samples[i];
        feed_vibration(ctx, s, vib_on);
        for (int axis : AXES) {
            double &angle = ctx.filter_angle[axis];
            if ((bypass & bypass_bit(axis)) != 0) {
                angle = 0.0;
                continue;
            }
            const axis_input_t in = axis_input(s, ctx.gyro_ref.gyro_shift, axis);
            const double inc = bias_increment(ctx, axis, in, trunc_i32(adaptive[axis]));
            // The last frame's change is carried forward in the filter's
            // own sense.  first_angle_delta is taken from the angle samples,
            // whose roll is the filter's roll inverted, so roll's is turned
            // back; fed in as stored it pushed against the roll motion.
            const double delta =
                axis == AXIS_ROTATE ? -ctx.first_angle_delta[axis] : ctx.first_angle_delta[axis];
            angle = ((inc + angle) * DECAY_KEEP + delta) * DECAY_DIVIDE;
            overflow_guard(ctx, axis);

            // Near the margin the bias must follow the motion faster, or the
            // correction would run out of image.
            const float a = static_cast<float>(std::fabs(angle));
            const double margin = margin_of(ctx.margin, axis);
            float limit =
                static_cast<float>(static_cast<double>(ctx.adaptive_margin_ratio) * margin);
            if (axis == AXIS_ROTATE) limit *= 0.5f;
            if (exceeds(a, limit)) {
                adaptive[axis] = MIN_ADAPTIVE_WINDOW;
            } else {
                adaptive[axis] = static_cast<float>(static_cast<double>(windows[axis]) *
                                                    (margin - static_cast<double>(a)) / margin);
                if (is_below(adaptive[axis], MIN_ADAPTIVE_WINDOW))
                    adaptive[axis] = MIN_ADAPTIVE_WINDOW;
            }
        }
        store_angles(ctx, i);
    }
}

}  // namespace

void action_mode_filter(eis_context_t &ctx, const eis_stats_t &stats) {
    action_filter_pass(ctx, stats, vib_detect_enabled(ctx.vib_state));
}

void filter_frame_samples(eis_context_t &ctx) {
    const bool vib_on = vib_detect_enabled(ctx.vib_state);
    // Set up only outside customized mode: it replaces action and stationary.
    if (ctx.smooth_filter) {
        smooth_filter_pass(ctx, ctx.stats, vib_on);
        return;
    }
    switch (filter_mode_of(ctx)) {
        case EIS_FILTER_STATIONARY: stationary_filter(ctx, ctx.stats, vib_on); break;
        case EIS_FILTER_CUSTOMIZED: customized_filter(ctx, ctx.stats, vib_on); break;
        default: action_filter_pass(ctx, ctx.stats, vib_on); break;
    }
}

int update_angle_param(eis_context_t &ctx) {
    const int32_t n = ctx.window_count;
    if (n <= 6) {
        log_debug(
            "update_angle_param",
            "EIS correction is NOT guaranteed under current sensor timing(VB/line time).  Too "
            "few gyro sample count %d for one frame active window.\n",
            n);
        if (n <= 1) {
            log_error("update_angle_param", "Too few gyro sample for EIS.\n");
            return -1;
        }
    }

    ctx.angle_sample_count = n;
    // The samples are spread evenly from the top of the VIN image to its
    // bottom.
    const float row_step = ctx.sample_row_span / static_cast<float>(n - 1);
    for (int32_t i = 0; i < n; ++i) {
        angle_sample_t &s = ctx.angle_samples[i];
        fill_angle_block(s.yaw, ctx.window_angles[i][AXIS_YAW]);
        fill_angle_block(s.pitch, ctx.window_angles[i][AXIS_PITCH]);
        // The filters integrate roll with the opposite sense to the image
        // rotation the warp undoes.
        fill_angle_block(s.rotate, -ctx.window_angles[i][AXIS_ROTATE]);
        s.row = ctx.vin_area.top + static_cast<float>(i) * row_step;
    }

    const angle_sample_t &first = ctx.angle_samples[0];
    const int ch = static_cast<int>(ctx.channel_id);
    log_debug("update_angle_param", "Channel %d: angle (radain): pitch %f, yaw %f, rotate %f\n", ch,
              first.pitch.angle, first.yaw.angle, first.rotate.angle);
    log_debug("update_angle_param", "Channel %d: angle (degree): pitch %f, yaw %f, rotate %f\n", ch,
              first.pitch.angle_deg, first.yaw.angle_deg, first.rotate.angle_deg);

    const double now[3] = {first.yaw.angle, first.pitch.angle, first.rotate.angle};
    for (int axis : AXES) {
        ctx.first_angle_delta[axis] = now[axis] - ctx.prev_first_angle[axis];
        ctx.prev_first_angle[axis] = now[axis];
    }
    return 0;
}

}  // namespace eis
