// The per-channel context and the channel table.
//
// Every piece of channel state lives in one of four statically allocated
// eis_context_t records; the library never allocates.  Setup wipes a context
// (all but its two locks) with memset and rebuilds it, so the record holds
// only plain C data: words shared between threads are plain integers accessed
// through std::atomic_ref (see shared_* helpers below), never std::atomic
// members, whose byte-clearing would be undefined.
//
// Ownership, unless a field says otherwise: fields written at setup are
// read-only while the channel runs; per-frame fields belong to the worker
// thread; the half-grid threads read the angle samples and table descriptors
// and write their own rows of the point arrays only while their request bit is
// set.
#ifndef EIS_CHANNEL_CONTEXT_H
#define EIS_CHANNEL_CONTEXT_H

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "eis.h"

namespace eis {

// ---------------------------------------------------------------------------
// state_flags
// ---------------------------------------------------------------------------
constexpr uint32_t STATE_RUNNING = 1u << 0;
constexpr uint32_t STATE_SET_UP = 1u << 1;
constexpr uint32_t STATE_ENABLED = 1u << 2;  // written only under enable_lock
constexpr int STATE_FILTER_MODE_SHIFT = 3;   // bits 3-7
constexpr uint32_t STATE_FILTER_MODE_MASK = 0x1Fu << STATE_FILTER_MODE_SHIFT;
constexpr int STATE_WARP_CALC_MODE_SHIFT = 8;  // bits 8-15
constexpr uint32_t STATE_WARP_CALC_MODE_MASK = 0xFFu << STATE_WARP_CALC_MODE_SHIFT;
constexpr int STATE_AXIS_BYPASS_SHIFT = 16;  // bits 16-18
constexpr uint32_t STATE_AXIS_BYPASS_MASK = 0x7u << STATE_AXIS_BYPASS_SHIFT;

// ---------------------------------------------------------------------------
// vcoord_flags: hand-shake between the worker and the two half-grid threads
// ---------------------------------------------------------------------------
constexpr uint32_t VCOORD_TOP_HALF_REQ = 1u << 0;
constexpr uint32_t VCOORD_BOT_HALF_REQ = 1u << 1;
constexpr uint32_t VCOORD_TOP_HALF_ENDED = 1u << 2;
constexpr uint32_t VCOORD_BOT_HALF_ENDED = 1u << 3;

// ---------------------------------------------------------------------------
// Shared records
// ---------------------------------------------------------------------------

// An image area.  Edges are pixels measured from the optical centre, x to the
// right, y downward.
struct eis_window_t {
    uint32_t width;
    uint32_t height;
    float top;
    float bottom;
    float left;
    float right;
};
static_assert(sizeof(eis_window_t) == 24);

constexpr int GRID_MAX_COLS = 64;       // capacity of col_x and of a point row
constexpr int GRID_MAX_ROWS = 48;       // capacity of row_y and of point rows
constexpr int GRID_MAX_INTERVALS = 31;  // a valid layout has at most 32 x 32

// Descriptor of one warp table's grid.
struct eis_grid_t {
    int32_t col_spacing;         // pixels between columns
    int32_t row_spacing;         // pixels between rows
    int32_t rows;                // -1 after a failed layout
    int32_t cols;                // -1 after a failed layout
    float col_x[GRID_MAX_COLS];  // output pixels from the optical centre
    float row_y[GRID_MAX_ROWS];  // ver_table: output pixels; hor_table: input rows
    int16_t *table_addr;         // application buffer of this table
};

// A point of ver_points: grid position and its source row.
struct ver_point_t {
    float x;
    float y;
    float unused;
    float src_y;
};

// A point of hor_points: grid column, source row and column, row position.
struct hor_point_t {
    float x;
    float src_y;
    float src_x;
    float row_y;
};
static_assert(sizeof(ver_point_t) == 16 && sizeof(hor_point_t) == 16);

// One axis of an angle sample.
struct angle_block_t {
    double angle;  // radians
    double angle_deg;
    float sin_a;
    float cos_a;
    float tan_a;
    uint8_t valid;  // bits 0-2 set once filled
    uint8_t reserved[3];
};
static_assert(sizeof(angle_block_t) == 32);

// The rotation at one moment of the exposure, and the VIN row it applies to.
struct angle_sample_t {
    angle_block_t yaw;
    angle_block_t pitch;
    angle_block_t rotate;
    uint8_t reserved[12];
    float row;  // VIN row, pixels from the optical centre
};
static_assert(sizeof(angle_sample_t) == 112);

// Lens look-up tables (zero while the LUT mode is off).  Both tables live in
// application memory: the radius table is read in place, the angle tables are
// built in lut_mem_addr.
struct lut_table_f32_t {
    const float *table;
    uint16_t total;
};
struct lut_table_f64_t {
    double *table;
    uint16_t total;
};
struct lens_lut_t {
    uint32_t lut_mode;           // 1 when the tables are in use
    double *lut_radius_angle;    // field angle of every radius entry, radians
    lut_table_f32_t lut_radius;  // image radius per lut_step degrees, pixels
    lut_table_f64_t lut_angle;   // field angle of each whole radius, radians
    float lut_step;              // degrees between radius entries
};

struct gyro_ref_t {
    float gyro_lsb;
    float accel_lsb;
    uint32_t gyro_sample_rate;
    eis_gyro_sample_t gyro_shift;  // zero-rate offsets; replaced per frame
};

// Vibration detector, index 0 pitch, 1 yaw, 2 rotate.
constexpr uint32_t VIB_DETECT_ENABLE = 1u << 0;
struct vib_state_t {
    uint32_t control;             // bit 0 vib_detect_enable, bits 24-31 confidence_interval
    float vibration_sensitivity;  // rad/s
    int8_t vib_sign[3];
    uint32_t last_crossing[3];
    uint32_t crossing_count[3];
    uint32_t quiet_count[3];
    float vib_freq[3];  // written by the worker, read by the query (atomic)
};

// The rotation of one moment of the exposure, with the products that the
// pitch and yaw rotations need formed once instead of per use
// (geometry/camera_model.h forms and applies it).
struct sample_rotation_t {
    float f_tp;  // f * tan(pitch)
    float tp_f;  // tan(pitch) / f
    float f_ty;  // f * tan(yaw)
    float ty_f;  // tan(yaw) / f
    float s;     // sin(rotate)
    float c;     // cos(rotate)
    float t;     // tan(rotate)
    // The 3-D rotation of the exact geometry (geometry/exact_geometry.h),
    // source ray = m * output ray; filled only where that geometry is in use.
    float m[3][3];
};

// Points per direction of a valid grid layout.
constexpr int GRID_VALID_POINTS = GRID_MAX_INTERVALS + 1;

// Working arrays of one band of the vertical grid (geometry/vcoord_band*).
// They live in the context rather than on the stack of the thread that runs
// the band, so that the library's threads need only a small stack and
// nothing is allocated per frame.  Each slot belongs to one band call at a
// time: see band_scratch in the context.
struct band_scratch_t {
    sample_rotation_t rotations[EIS_MAX_GYRO_SAMPLES];  // of every sample
    // The fast matcher's figures of the frame, per sample: the exposure row,
    // the bound of a point's move to the next sample, the running sum P of
    // those bounds, row - P and row + P, and the smallest row - P from the
    // sample on and the largest up to it.
    float row[EIS_MAX_GYRO_SAMPLES];
    double step[EIS_MAX_GYRO_SAMPLES];
    double p[EIS_MAX_GYRO_SAMPLES];
    double lo[EIS_MAX_GYRO_SAMPLES];
    double hi[EIS_MAX_GYRO_SAMPLES];
    double lo_after[EIS_MAX_GYRO_SAMPLES];
    double lo_before_max[EIS_MAX_GYRO_SAMPLES];
    // The fast matcher's evaluations for one point: source row and distance
    // to the exposure row under each evaluated sample.
    float value[EIS_MAX_GYRO_SAMPLES];
    float distance[EIS_MAX_GYRO_SAMPLES];
    // Points of the last fast band that its matcher handed to the full scan
    // because its bound pruned too little (for the tests and benchmarks).
    int32_t full_scan_points;
};

// Band slots: one per half-grid thread; the worker's whole-grid band (calc
// mode 1, which has no half-grid threads) uses the top half's.
constexpr int BAND_SLOT_TOP = 0;
constexpr int BAND_SLOT_BOTTOM = 1;
constexpr int BAND_SLOTS = 2;

// Axis slots of the per-axis arrays of the motion filters.
constexpr int AXIS_YAW = 0;
constexpr int AXIS_PITCH = 1;
constexpr int AXIS_ROTATE = 2;

// Margins, in the order pitch, yaw, rotate.
struct margin_t {
    double pitch;
    double yaw;
    double rotate;
};

// State of the smoothing filter (EIS_FLAG_SMOOTH_FILTER), worker only.
// Vectors are indexed by axis slot; rates in rad/s.
struct smooth_state_t {
    // Rotation of the camera relative to the smoothed view, a unit
    // quaternion held as 1 - w, x, y, z (x roll, y pitch, z yaw), so a
    // cleared context starts with the view on the camera.
    double correction[4];
    // Its rotation vector by slot, as the last sample left it, so that the
    // next need not derive it again.
    double correction_vec[3];
    double view_rate[3];    // angular rate of the view
    double pan_lp[2][3];    // two low-pass stages of the bias-free camera rate
    double rate_lp[3];      // the bias-free camera rate, shake mostly removed
    double pan_time[3];     // seconds the lasting rate has kept its sense above the slow pan start
    double bias[3];         // gyro bias estimate
    double rate_now[3];     // the bias-free camera rate through two short low-passes
    double pan_turn[3];     // turn (radians) while the lasting rate has kept its sense
    double trail[3];        // the correction through a short low-pass: how far the view trails
    double still_lp[2][3];  // two slow low-pass stages of the bias-free rate: is the camera still
    double pan_sway[2][3];  // the lasting rate's recent peak each way (+, -), fading
    // The swing the correction makes (smooth_swing.h), by slot unless
    // said.  Peaks are held over this hold window and the last ([0], [1]).
    double swing_ref[2][3];      // correction and view rate of a pull at the base corner
    double swing_mean[3];        // slow mean of that correction
    double swing_lp[2][3];       // two low-pass stages of it, its mean left out
    double swing_angle[2][3];    // peak share of the room it takes
    double swing_peak[2][3];     // peak angle of its low-pass
    double swing_rate[2][3];     // peak rate of its low-pass
    double swing_jolt[2][3];     // peak rate of the correction itself
    double swing_side[2][2][3];  // peak of the filter's correction, each way (+, -)
    double swing_use[2][2];      // peak share of the room that takes, by direction
    double swing_clock;          // seconds into the hold window
    double swing_window;         // length of the hold window, seconds
    double stiffen[3];           // stiffening of the pull less 1
    // By slot: the held peak share and frequency ratio the stiffening was
    // last worked out for, and that stiffening less 1 (smooth_swing.cpp).
    double swing_stiff_for[3][3];
    double swing_cut[2];  // 1 less the swing gain, by direction
    // By direction: the held peak use and power the cut was last worked
    // out for, and that cut (smooth_swing.cpp).
    double swing_held_cut[2][3];
    double pan_memory[3];  // the pan rate last fed, fading once it ends
};

struct point_f32_t {
    float x;
    float y;
};

// Why a delivered frame produced no command.  Each delivered frame ends in
// exactly one outcome: sent, or one of these.
enum frame_drop : int {
    DROP_NO_PTS,           // sync pts 0: no hardware pts, or its frame already named
    DROP_SAMPLE_COUNT,     // batch or exposure window outside 1 to 256 samples
    DROP_SENSOR_MODE,      // sensor_mode not 0, 1 or 2
    DROP_TOO_FEW_SAMPLES,  // an exposure window of a single sample
    DROP_DISABLED,         // channel not enabled: integrated only
    DROP_NO_WARP_MODE,     // warp_calc_mode other than 0 or 1: integrated only
    DROP_HALF_GRID_IDLE,   // mode 0 and a half-grid thread not (or no longer) running
    DROP_EMPTY_INPUT,      // the command's input window is empty
    DROP_CLOSING,          // close cleared running before the command went out
    DROP_REASONS
};

// Frame counters since the last set-up.  The worker is the only writer, so an
// increment is a plain atomic load and store; the dump reads them at any time
// without a lock.  A frame is counted as delivered before its outcome, so a
// reader may see delivered one ahead of sent plus the drops while a frame is
// in progress.
struct frame_counters_t {
    uint64_t delivered;  // get_stats_rt returned 0
    uint64_t sent;       // func_apply_frame_sync called by the worker
    // Events of the warp step, not outcomes: such a frame still goes out
    // (with the fallback window, or with the previous command again) unless
    // a later step drops it.
    uint64_t margin_alarm;     // window refused by update_warp_eis
    uint64_t previous_resent;  // no horizontal grid fits the window
    uint64_t dropped[DROP_REASONS];
};

// ---------------------------------------------------------------------------
// The channel context
// ---------------------------------------------------------------------------
struct eis_context_t {
    // 1. running / set_up / enabled and copies of the mode fields.  Shared
    // between threads: access only through shared_load / shared_fetch_*.
    uint32_t state_flags;

    // 2.
    float reserved1;

    // 3. Run-time parameter block.  The worker rewrites it every frame; the
    // half-grid threads read rt_flags during a requested band (while the
    // worker waits), close reads it after the join, the dump reads it at any
    // time: members are written and read one at a time through shared_load /
    // shared_store.
    eis_rt_param_t rt_param;

    // 4. Statistics callback and sensor timing.  The timing values are
    // replaced by the worker per frame and printed by the dump at any time
    // (shared_load / shared_store).
    eis_get_stats_rt_func_t get_stats_rt;
    uint8_t sensor_mode;  // 3 bits
    int8_t gyro_sample_offset;
    bool exposure_centre;  // EIS_FLAG_EXPOSURE_CENTRE of the set-up record
    bool exact_geometry;   // EIS_FLAG_EXACT_GEOMETRY of the set-up record
    int32_t vin_height;    // sensor lines per frame
    double frame_time_in_ms;
    double vblank_in_ms;
    double line_time_in_ms;
    double shutter_in_ms;

    // 5. Thread handles; 0 means no thread.
    pthread_t worker_thread;
    pthread_t th_id_top_half;
    pthread_t th_id_bot_half;

    // 6. Created once for the process, before any call can reach them, and
    // never re-created: a setup may find another thread holding or waiting on
    // any of them.  Setup clears every other member (clear_channel_context).
    // state_lock before enable_lock before wipe_lock.  wipe_lock keeps the
    // queries (dump, vibration, user context) out of setup's wipe and
    // rebuild: held only around that and around a query's own reads and
    // stores, never across a join, a wait or a callback, so a query never
    // waits for a close.
    pthread_mutex_t state_lock;
    pthread_mutex_t enable_lock;
    pthread_mutex_t wipe_lock;

    // 7. Hand-shake word, atomic single-bit read-modify-write only.
    uint32_t vcoord_flags;

    // 8. Camera geometry, written at setup (focal_length and efl_um also by
    // the worker when a frame reports a new focal length).
    float focal_length;  // pixels
    float fov_factor;
    point_f32_t opt_center;
    point_f32_t roi_ratio;
    eis_window_t vin_area;
    eis_window_t output_area;
    eis_window_t eis_output_area;
    float grid_scale_x;
    float grid_scale_y;
    point_f32_t pixel_pitch;  // um per premain pixel
    float efl_um;
    float gyro_rad_scale;   // raw counts per radian within one sample interval
    float sample_row_span;  // premain height

    // Warp tables and their grids.
    eis_grid_t hor_table;
    eis_grid_t ver_table;
    hor_point_t hor_points[GRID_MAX_ROWS][GRID_MAX_COLS];
    ver_point_t ver_points[GRID_MAX_ROWS][GRID_MAX_COLS];
    eis_warp_cmd_t warp_cmd;
    eis_apply_frame_sync_func_t func_apply_frame_sync;
    eis_filter_func_t func_pitch_filter;
    eis_filter_func_t func_yaw_filter;
    eis_filter_func_t func_rotate_filter;

    // Band scratch.  The prepared positions of the grid points (the band's
    // mapping of the output grid before any rotation) are indexed by grid row
    // and written, like the point arrays above, only for the rows of the band
    // being run; band_scratch holds the rest of each band's working arrays.
    // Both belong to the thread running the band while it runs (a half-grid
    // thread while its request bit is set, otherwise the worker).
    point_f32_t band_ver_prepared[GRID_VALID_POINTS][GRID_VALID_POINTS];
    point_f32_t band_hor_prepared[GRID_VALID_POINTS][GRID_VALID_POINTS];
    band_scratch_t band_scratch[BAND_SLOTS];

    // Half-grid results (each written by its thread while its request bit is
    // set, read and cleared by the worker after the hand-shake).
    eis_window_t top_half_area;
    eis_window_t bot_half_area;

    // Input window state of the warp step (worker).
    eis_window_t raw_area;      // bounding box of the source points
    eis_window_t aligned_area;  // rebuilt every frame by adjust_warp_input
    eis_window_t prev_frame_input;
    eis_window_t last_input_area;
    uint8_t margin_alarm_count;

    // 9. Vibration detector and gyro reference.
    vib_state_t vib_state;
    gyro_ref_t gyro_ref;

    // 10. Frame records (worker).
    eis_sync_info_t sync_info;
    eis_stats_t stats;
    eis_frame_info_t frame_info;  // request record of get_stats_rt
    uint16_t sample_count;        // low 16 bits of stats.sample_count
    uint32_t cur_frame_pts;
    uint32_t prev_frame_pts;   // pts of the batch in prev_frame_angles, 0 for none
    uint8_t prev_frame_named;  // a command for prev_frame_pts went out

    // Motion filters.
    double rate_mean[3];
    double filter_angle[3];
    double frame_angles[EIS_MAX_GYRO_SAMPLES][3];  // yaw, pitch, rotate
    double prev_first_angle[3];
    double first_angle_delta[3];
    // Smoothing filter: set-up choice (EIS_FLAG_SMOOTH_FILTER outside
    // customized mode), its corner in Hz, and its per-sample state.
    bool smooth_filter;
    float smooth_corner_hz;
    smooth_state_t smooth;

    // Exposure window.
    double window_angles[EIS_MAX_GYRO_SAMPLES][3];
    int32_t window_count;
    double prev_frame_angles[EIS_MAX_GYRO_SAMPLES][3];
    uint16_t prev_sample_count;

    // Angle samples of the frame (read by the half-grid threads during the
    // hand-shake).
    angle_sample_t angle_samples[EIS_MAX_GYRO_SAMPLES];
    int32_t angle_sample_count;

    // Lens look-up state and margins.
    lens_lut_t lens_lut;
    margin_t margin;
    float adaptive_margin_ratio;
    // The true room of the crop, written once at set-up by init_true_room and
    // read-only afterwards; indexed by AXIS_YAW, AXIS_PITCH, AXIS_ROTATE.
    // Radians, positive: the smallest rotation of that axis alone, held over
    // the whole exposure and in either direction, at which the aligned input
    // window (engine alignment included) no longer lies inside the VIN.
    // Measured with the channel's own band and window steps, so it is the room
    // the window really has; motion within a frame spends part of it.
    float true_room_rad[3];
    // The focal length (pixels) the true room was measured at, written with
    // it; 0 where the room was not measured.
    float true_room_focal_length;

    // 11. Copy of the application's user context; pdata is read by the worker
    // every frame, so it is stored and loaded atomically.
    eis_user_context_t user_context;

    // 12.
    uint32_t channel_id;

    // 13. Frame counters (worker writes, dump reads; count_frame_event).
    frame_counters_t frame_counters;
};

// The channel table: four contexts, zero when the library is loaded apart
// from their locks, which are ready from the start.
eis_context_t *channel_context(uint32_t channel);

// Writes `byte` over every member of the context except its three locks,
// which outlive every setup; clear_channel_context writes 0.
void fill_channel_context(eis_context_t &ctx, uint8_t byte);
inline void clear_channel_context(eis_context_t &ctx) { fill_channel_context(ctx, 0); }

// ---------------------------------------------------------------------------
// Shared-word access.  Every access to a word that another thread may touch
// at the same time goes through these, so each is a single well-defined
// atomic operation.
// ---------------------------------------------------------------------------
template <class T>
inline T shared_load(const T &word, std::memory_order order = std::memory_order_relaxed) {
    return std::atomic_ref<T>(const_cast<T &>(word)).load(order);
}
template <class T>
inline void shared_store(T &word, T value, std::memory_order order = std::memory_order_relaxed) {
    std::atomic_ref<T>(word).store(value, order);
}
inline uint32_t shared_fetch_or(uint32_t &word, uint32_t bits,
                                std::memory_order order = std::memory_order_acq_rel) {
    return std::atomic_ref<uint32_t>(word).fetch_or(bits, order);
}
inline uint32_t shared_fetch_and(uint32_t &word, uint32_t mask,
                                 std::memory_order order = std::memory_order_acq_rel) {
    return std::atomic_ref<uint32_t>(word).fetch_and(mask, order);
}

// Counters have one writer, the worker: no read-modify-write is needed, only
// a store the dump can read whole.
static_assert(std::atomic_ref<uint64_t>::is_always_lock_free);
inline void count_frame_event(uint64_t &counter) {
    shared_store(counter, shared_load(counter) + 1);
}
inline void count_drop(eis_context_t &ctx, frame_drop why) {
    count_frame_event(ctx.frame_counters.dropped[why]);
}

inline bool is_running(const eis_context_t &ctx) {
    return (shared_load(ctx.state_flags, std::memory_order_acquire) & STATE_RUNNING) != 0;
}
inline bool is_set_up(const eis_context_t &ctx) {
    return (shared_load(ctx.state_flags, std::memory_order_acquire) & STATE_SET_UP) != 0;
}
inline uint32_t filter_mode_of(const eis_context_t &ctx) {
    return (shared_load(ctx.state_flags) & STATE_FILTER_MODE_MASK) >> STATE_FILTER_MODE_SHIFT;
}
inline uint32_t warp_calc_mode_of(const eis_context_t &ctx) {
    return (shared_load(ctx.state_flags) & STATE_WARP_CALC_MODE_MASK) >> STATE_WARP_CALC_MODE_SHIFT;
}
inline uint32_t axis_bypass_of(const eis_context_t &ctx) {
    return (shared_load(ctx.state_flags) & STATE_AXIS_BYPASS_MASK) >> STATE_AXIS_BYPASS_SHIFT;
}
inline bool ldc_enabled(const eis_context_t &ctx) {
    return (shared_load(ctx.rt_param.rt_flags) & EIS_RT_LDC_ENABLE) != 0;
}
inline void *user_pdata(const eis_context_t &ctx) {
    return shared_load(ctx.user_context.pdata, std::memory_order_acquire);
}

}  // namespace eis

#endif  // EIS_CHANNEL_CONTEXT_H
