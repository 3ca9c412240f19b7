// Exposure window: which of the filtered samples were taken while the frame
// was being exposed.
//
// A batch covers one frame period evenly, so a moment t (ms from the start of
// the batch) is sample t * N / T.  With a rolling shutter the window runs from
// the exposure start of the first line to that of the line after the last;
// it may reach back into the previous batch (long shutter) or, with a
// positive sample offset, past the end of the current one, in which case the
// previous frame is the one corrected.  Every index is kept inside its batch.
#include "worker/sample_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/numeric.h"
#include "utils_log.h"

namespace eis {

namespace {

constexpr const char *kRsName = "get_gyro_sample_in_rs_linear";

using triple_t = double[3];
// Window indexes are formed from saturated conversions plus offsets, so the
// arithmetic on them is done in 64 bits where it cannot overflow.
using index_t = int64_t;

// Rounds away from zero unless v is integral within the float tolerance.
int32_t away(double v) {
    const int32_t n = trunc_i32(v);
    const float f = static_cast<float>(v) - static_cast<float>(n);
    if (exceeds(f, 0.0f)) return trunc_i32(v + 1.0);
    if (is_below(f, 0.0f)) return trunc_i32(v - 1.0);
    return n;
}

index_t clamp_index(index_t i, index_t count) {
    if (i < 0) i = 0;
    if (i >= count) i = count - 1;
    return i;
}

// Indexes as printed: narrowed to 32 bits, saturating.
int as_int(index_t i) {
    if (i < INT32_MIN) return INT32_MIN;
    if (i > INT32_MAX) return INT32_MAX;
    return static_cast<int>(i);
}

void log_abnormal(index_t start, index_t stop) {
    log_trace(kRsName, "shutter range abnormal. active_start_id %d, active_stop_id %d\n",
              as_int(start), as_int(stop));
}

// window_angles = prev[start .. P-1] (nothing when start lies outside the
// previous batch) followed by cur[first .. last] (nothing when last < first).
// A window longer than the buffer is only counted, so the readiness check
// refuses it without anything written past the end.
void compose_window(eis_context_t &ctx, index_t prev_start, index_t cur_first, index_t cur_last) {
    const index_t prev_count = ctx.prev_sample_count;
    const index_t from_prev =
        (prev_start >= 0 && prev_start < prev_count) ? prev_count - prev_start : 0;
    const index_t from_cur = cur_last >= cur_first ? cur_last - cur_first + 1 : 0;
    // Both parts are indexes into batches of at most 256 entries.
    ctx.window_count = static_cast<int32_t>(from_prev + from_cur);
    if (ctx.window_count > EIS_MAX_GYRO_SAMPLES) return;
    triple_t *out = ctx.window_angles;
    if (from_prev > 0)
        std::memcpy(out, &ctx.prev_frame_angles[prev_start], sizeof(triple_t) * from_prev);
    if (from_cur > 0)
        std::memcpy(out + from_prev, &ctx.frame_angles[cur_first], sizeof(triple_t) * from_cur);
}

// The kept batch carries its own pts, so a later delayed frame names the
// frame whose samples it takes, whatever was warped or sent in between.
void roll_over(eis_context_t &ctx) {
    std::memcpy(ctx.prev_frame_angles, ctx.frame_angles, sizeof(triple_t) * ctx.sample_count);
    ctx.prev_sample_count = ctx.sample_count;
    ctx.prev_frame_pts = ctx.cur_frame_pts;
    ctx.prev_frame_named = ctx.sync_info.frame_pts == ctx.cur_frame_pts;
}

// Exposure of the first line starts inside the current batch.
void select_case_a(eis_context_t &ctx, double frame_time, double line_time, double vblank,
                   double shutter, index_t offset) {
    const index_t n = ctx.sample_count;
    const double count = static_cast<double>(n);
    const double prev = static_cast<double>(ctx.prev_sample_count);
    const double height = static_cast<double>(ctx.vin_height);

    const double first_start = vblank - shutter;
    const double last_start = first_start + height * line_time;
    index_t start = trunc_i32(first_start * count / frame_time - 1.0);
    index_t stop = index_t{trunc_i32(last_start * count / frame_time)} + offset;

    if (offset > 0 && stop > n) {
        if (ctx.prev_frame_pts != 0) {
            // The exposure ends in the batch after the one it started in:
            // correct the previous frame from the tail of the previous batch
            // and the head of this one.  The same pts twice, or a previous
            // frame that its own window already named, is tagged 0 so that
            // no second command is sent for it.
            const bool named_before =
                ctx.prev_frame_named != 0 || ctx.prev_frame_pts == ctx.cur_frame_pts;
            ctx.sync_info.frame_pts = named_before ? 0 : ctx.prev_frame_pts;
            const index_t prev_start =
                trunc_i32(first_start * prev / frame_time - 1.0 + static_cast<double>(offset));
            index_t prev_stop = index_t{trunc_i32(last_start * prev / frame_time)} + offset - n;
            // Batches of different sizes can put the stop outside the current
            // batch; it is held inside it (an empty batch contributes nothing).
            prev_stop = n > 0 ? clamp_index(prev_stop, n) : -1;
            compose_window(ctx, prev_start, 0, prev_stop);
            roll_over(ctx);
            return;
        }
        ctx.sync_info.frame_pts = ctx.cur_frame_pts;
        start += offset;
        log_abnormal(start, stop);
    } else {
        start += offset;
        ctx.sync_info.frame_pts = ctx.cur_frame_pts;
        if (start < 0 || stop < 0 || start >= n || stop >= n) log_abnormal(start, stop);
    }

    if (start < 0) start = 0;
    if (stop < 0) stop = 0;
    if (stop >= n) stop = n - 1;
    if (start >= stop) start = 0;
    compose_window(ctx, -1, start, stop);
    roll_over(ctx);
}

// Exposure of the first line began before the current batch.
void select_case_b(eis_context_t &ctx, double frame_time, double line_time, double vblank,
                   double shutter, index_t offset) {
    const index_t n = ctx.sample_count;
    const index_t p = ctx.prev_sample_count;
    const double height = static_cast<double>(ctx.vin_height);

    const double lead = shutter - vblank;
    index_t start = index_t{away((1.0 - lead / frame_time) * static_cast<double>(p))} - 1;
    index_t stop = index_t{away((height - lead / line_time) * line_time / frame_time *
                                static_cast<double>(n))} -
                   1;

    // cppcheck takes both brace-initialised indexes for -1 and the two tests
    // for one; they are computed from different times.
    // cppcheck-suppress knownConditionTrueFalse
    if (stop < 0 || stop >= n || start < 0 || start >= p) log_abnormal(start, stop);
    start = clamp_index(start, p);
    stop = clamp_index(stop, n);

    const bool offset_fits = offset < 0 ? start >= -offset : (n - 1 - stop) >= offset;
    if (offset != 0 && offset_fits) {
        start += offset;
        stop += offset;
    } else if (offset != 0) {
        log_debug(kRsName,
                  "Channel %d: Please reduce the absolute value of offset, it has been beyond the "
                  "valid range[%d, %d]\n",
                  static_cast<int>(ctx.channel_id), as_int(-start), as_int(n - 1 - stop));
    }

    // A negative offset can still push the stop below the current batch; it
    // is held at the batch's first sample (an empty batch contributes
    // nothing).
    stop = n > 0 ? clamp_index(stop, n) : -1;
    compose_window(ctx, start, 0, stop);
    ctx.sync_info.frame_pts = ctx.cur_frame_pts;
    roll_over(ctx);
}

// The sample offset of this frame.  A row's picture is centred in its
// exposure, while the window ties each row to the start of it; with
// exposure_centre the window follows the picture by half the shutter time,
// in whole samples at the gyro rate.  A shutter that is not a positive time
// moves nothing, and the shift is bounded far beyond any batch so the
// rounding cannot overflow.
index_t window_offset(const eis_context_t &ctx, double shutter) {
    const index_t offset = ctx.gyro_sample_offset;
    if (!ctx.exposure_centre || !(shutter > 0.0)) return offset;
    const double samples_per_ms = static_cast<double>(ctx.gyro_ref.gyro_sample_rate) / 1000.0;
    const double shift = std::min(shutter * 0.5 * samples_per_ms, 1e9);
    return offset + static_cast<index_t>(std::llround(shift));
}

}  // namespace

void get_gyro_sample_in_rs_linear(eis_context_t &ctx) {
    const double frame_time = shared_load(ctx.frame_time_in_ms);
    const double line_time = shared_load(ctx.line_time_in_ms);
    const double vblank = shared_load(ctx.vblank_in_ms);
    const double shutter = shared_load(ctx.shutter_in_ms);
    const index_t offset = window_offset(ctx, shutter);
    if (!exceeds(static_cast<float>(shutter), static_cast<float>(vblank)))
        select_case_a(ctx, frame_time, line_time, vblank, shutter, offset);
    else
        select_case_b(ctx, frame_time, line_time, vblank, shutter, offset);
}

int get_gyro_sample_in_gs_linear(eis_context_t &ctx) {
    const int32_t n = ctx.sample_count;
    const double frame_time = shared_load(ctx.frame_time_in_ms);
    const double line_time = shared_load(ctx.line_time_in_ms);
    const double readout = static_cast<double>(ctx.vin_height) * line_time;
    const uint32_t start = trunc_u32((1.0 - readout / frame_time) * static_cast<double>(n));
    if (start >= static_cast<uint32_t>(n)) {
        ctx.window_count = 0;
        return -1;
    }
    compose_window(ctx, -1, static_cast<int32_t>(start), n - 1);
    return 0;
}

}  // namespace eis
