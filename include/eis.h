/*
 * libeis - gyroscope-based electronic image stabilisation.
 *
 * The whole public surface of the library: the records exchanged with the
 * camera application, the callbacks it supplies and the exported functions.
 *
 * Every record below is a binary interface between separately built programs.
 * Field order, widths and reserved members are fixed; every field is naturally
 * aligned (pointers and doubles on 8 bytes).  The sizes and offsets are checked
 * at compile time at the end of this header, so a change that would move a
 * field cannot build.  Bit fields of the setup record are plain integer members
 * with named bit constants, never C bit-fields, so no compiler can change their
 * layout.
 *
 * Result codes of every exported function:
 *    0  success
 *   -1  a refused argument (invalid setup record, missing user context, ...)
 *   -2  an operation refused in the channel's present state or failed inside
 *
 * Threads: get_stats_rt, func_apply_frame_sync and the customised filters are
 * called on the channel's worker thread; the only exception is the full-view
 * command that eis_close_mc() sends on the caller's thread after the worker
 * has ended.
 */
#ifndef LIBEIS_EIS_H_INCLUDED
#define LIBEIS_EIS_H_INCLUDED

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#if defined(_WIN32)
#define EIS_API
#elif defined(__GNUC__)
#define EIS_API __attribute__((visibility("default")))
#else
#define EIS_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ */
/* Constants and value sets                                            */
/* ------------------------------------------------------------------ */

/* Version of this header.  The one place the version is written: the build
 * reads it from here for the SONAME (libeis.so.MAJOR) and the package files,
 * and eis_version() reports these numbers, so an application can compare the
 * library it loaded with the header it was built against. */
#define EIS_VERSION_MAJOR 1
#define EIS_VERSION_MINOR 22
#define EIS_VERSION_PATCH 1
#define EIS_VERSION_DATE 0x20231219u /* release date, 0xYYYYMMDD */

#define EIS_MAX_CHANNELS 4

/* Result codes. */
#define EIS_OK 0
#define EIS_ERR_ARG (-1)
#define EIS_ERR_STATE (-2)

/* sensor_mode (bits 0-2 of eis_setup_t.modes). */
#define EIS_SENSOR_ROLLING_SHUTTER_LINEAR 0
#define EIS_SENSOR_GLOBAL_SHUTTER_LINEAR 1
#define EIS_SENSOR_ROLLING_SHUTTER_DOL_HDR 2

/* filter_mode (bits 3-7 of eis_setup_t.modes). */
#define EIS_FILTER_ACTION 0
#define EIS_FILTER_STATIONARY 1
#define EIS_FILTER_CUSTOMIZED 2

/* eis_setup_t.modes */
#define EIS_MODES_SENSOR_MODE_MASK 0x07u
#define EIS_MODES_FILTER_MODE_SHIFT 3
#define EIS_MODES_FILTER_MODE_MASK 0xF8u
#define EIS_MODES(sensor_mode, filter_mode)                                \
    ((uint8_t)(((unsigned)(sensor_mode)&EIS_MODES_SENSOR_MODE_MASK) |      \
               (((unsigned)(filter_mode) << EIS_MODES_FILTER_MODE_SHIFT) & \
                EIS_MODES_FILTER_MODE_MASK)))

/* warp_calc_mode */
#define EIS_WARP_CALC_HALF_GRID_THREADS 0
#define EIS_WARP_CALC_WORKER 1

/* eis_setup_t.flags */
#define EIS_FLAG_RESTORE_VIN_FOV_AT_CLOSE 0x0001u
#define EIS_FLAG_LDC_ENABLE 0x0002u
/* Ties each row to the middle of its exposure instead of its start: every
 * frame's gyro window is moved later by half that frame's shutter time,
 * rounded to whole gyro samples at gyro_sample_rate, on top of
 * gyro_sample_offset and under the same rules (rolling-shutter modes only).
 * Clear, the window is taken exactly as without it. */
#define EIS_FLAG_EXPOSURE_CENTRE 0x0004u
#define EIS_FLAG_ADAPTIVE_MARGIN_RATIO_SHIFT 8
#define EIS_FLAG_ADAPTIVE_MARGIN_RATIO_MASK 0xFF00u

/* eis_setup_t.axis_bypass: a set bit gives that axis no correction. */
#define EIS_BYPASS_PITCH 0x01u
#define EIS_BYPASS_YAW 0x02u
#define EIS_BYPASS_ROTATE 0x04u

/* eis_setup_t.lut_mode: bits 0-3 equal to 1 turn the lens look-up tables on. */
#define EIS_LUT_MODE_MASK 0x0Fu
#define EIS_LUT_MODE_ON 1u

/* eis_setup_t.vibration_control */
#define EIS_VIB_DETECT_ENABLE 0x00000001u
#define EIS_VIB_CONFIDENCE_INTERVAL_SHIFT 24
#define EIS_VIB_CONFIDENCE_INTERVAL_MASK 0xFF000000u

/* eis_setup_t.roi_control */
#define EIS_ROI_ENABLE 0x00000001u

/* eis_rt_param_t.rt_flags */
#define EIS_RT_RESTORE_VIN_FOV_AT_CLOSE 0x0001u
#define EIS_RT_LDC_ENABLE 0x0002u

/* eis_frame_info_t.info_flags */
#define EIS_INFO_EFL_UPDATE 0x01u
#define EIS_INFO_TIMING_UPDATE 0x02u

/* eis_warp_cmd_t.cmd_flags: set only in the full-view command sent at close. */
#define EIS_CMD_FULL_VIEW 0x01u

/* Section bits of eis_dump_context(). */
#define EIS_MODULE_VIN 0x1u
#define EIS_MODULE_TIMING 0x2u
#define EIS_MODULE_LENS 0x4u
#define EIS_MODULE_FILTER 0x8u
#define EIS_MODULE_ALL 0xFu
/* Frame counters since the last set-up.  Not part of EIS_MODULE_ALL, which
 * keeps printing the configuration alone. */
#define EIS_MODULE_COUNTERS 0x100u

/* Size in bytes every warp table buffer must provide.  The largest table,
 * 32 x 32 entries, needs 2048 bytes; the full-view command at close clears
 * this many bytes of each buffer. */
#define EIS_WARP_TABLE_BUFFER_SIZE 3072

/* ------------------------------------------------------------------ */
/* Records                                                             */
/* ------------------------------------------------------------------ */

/* One 32-byte inertial sample; also the layout of eis_setup_t.gyro_shift. */
typedef struct eis_gyro_sample_s {
    uint32_t counter; /* running sample counter (vibration detector) */
    int16_t gyro_x;   /* rate count of the axis that drives rotate (roll) */
    int16_t gyro_y;   /* rate count of the axis that drives pitch */
    int16_t gyro_z;   /* rate count of the axis that drives yaw */
    int16_t accel_x;
    int16_t accel_y;
    int16_t accel_z;
    uint8_t reserved[16];
} eis_gyro_sample_t;

/* The channel's statistics buffer, filled by get_stats_rt. */
#define EIS_MAX_GYRO_SAMPLES 256
typedef struct eis_stats_s {
    uint32_t sample_count; /* only the low 16 bits count; at most 256 */
    uint8_t reserved0[4];
    eis_gyro_sample_t samples[EIS_MAX_GYRO_SAMPLES]; /* oldest first */
    uint8_t reserved1[16];
} eis_stats_t;

/* Run-time parameter block exchanged with get_stats_rt every frame. */
typedef struct eis_rt_param_s {
    uint8_t reserved0[16];
    uint16_t pitch_filter_scale;
    uint16_t rt_flags; /* EIS_RT_* bits */
    uint16_t yaw_filter_scale;
    uint16_t rotate_filter_scale;
    uint8_t reserved1[8];
} eis_rt_param_t;

/* Statistics request record, second argument of get_stats_rt.  "in" fields are
 * set by the library before the call, every other byte is zero when the call
 * starts; "out" fields are read after a zero result. */
typedef struct eis_frame_info_s {
    float shutter_time; /* out: exposure time, ms */
    uint8_t reserved0[4];
    uint8_t reserved1;
    uint8_t channel;    /* in: channel number */
    uint8_t info_flags; /* out: EIS_INFO_* bits */
    uint8_t reserved2;
    uint32_t frame_pts;      /* out: hardware time stamp, 0 = none */
    uint32_t efl;            /* out: focal length, um (with EIS_INFO_EFL_UPDATE) */
    uint32_t frame_rate;     /* out: mHz (with EIS_INFO_TIMING_UPDATE) */
    eis_rt_param_t rt_param; /* in/out */
    double vblank;           /* out: vertical blanking, ms (with timing update) */
    void *pdata;             /* in: user context pdata, NULL if none */
    const eis_gyro_sample_t *gyro_shift_update; /* out: NULL or new offsets */
    uint8_t reserved3[48];
} eis_frame_info_t;

/* Warp command handed to func_apply_frame_sync. */
typedef struct eis_warp_cmd_s {
    uint8_t reserved0[8];
    uint8_t valid;
    uint8_t reserved1;
    uint8_t cmd_flags; /* EIS_CMD_FULL_VIEW */
    uint8_t reserved2;
    uint32_t input_x; /* pixels from the left edge of the VIN image */
    uint32_t input_y; /* pixels from the top of the VIN image */
    uint32_t input_width;
    uint32_t input_height;
    uint8_t reserved3[8];
    uint32_t output_width;
    uint32_t output_height;
    uint8_t reserved4[4];
    uint8_t hor_enable;
    uint8_t hor_cols;
    uint8_t hor_rows;
    uint8_t hor_spacing_codes; /* low 4 bits columns, high 4 bits rows */
    uint8_t reserved5[4];
    uint64_t hor_param;
    uint8_t ver_enable;
    uint8_t ver_cols;
    uint8_t ver_rows;
    uint8_t ver_spacing_codes; /* low 4 bits columns, high 4 bits rows */
    uint8_t reserved6[4];
    uint64_t ver_param;
} eis_warp_cmd_t;

/* Frame-sync record handed to func_apply_frame_sync with the command. */
typedef struct eis_sync_info_s {
    uint8_t channel;
    uint8_t reserved0[3];
    uint32_t frame_pts; /* pts of the frame the command is for */
    uint8_t reserved1[8];
    void *pdata; /* user context pdata */
} eis_sync_info_t;

/* ------------------------------------------------------------------ */
/* Callbacks                                                           */
/* ------------------------------------------------------------------ */

/* Calls a callback may make.  get_stats_rt, func_apply_frame_sync and the
 * customised filters run on the channel's worker thread; the full-view
 * func_apply_frame_sync of eis_close_mc() runs on the closing thread while
 * the channel's state lock is held.  From inside any of them, on the channel
 * the callback belongs to:
 *   - eis_setup_mc(), eis_open_mc() and eis_close_mc() (and their channel-0
 *     forms) return -2 at once and log "Channel %d: Cannot setup EIS from a
 *     callback of this channel." (open, close alike): each would wait for the
 *     lock held around the callback or for the worker making the call;
 *   - eis_enable_mc(), eis_setup_user_context(), eis_dump_context(),
 *     eis_get_vibrate_frequency_mc() and eis_version() work as from any
 *     other thread.
 * Calls on other channels work as from any other thread, but they may wait
 * (eis_close_mc() of another channel joins its worker): two channels whose
 * callbacks close each other can wait on each other. */

/* Deliver one frame's gyro samples and timing.  Return 0 when delivered, any
 * other value when nothing is available yet (the worker retries after 100 us).
 * Must return within bounded time, or a close cannot finish. */
typedef int (*eis_get_stats_rt_func_t)(eis_stats_t *stats, eis_frame_info_t *info);
/* Receive a warp command.  The records and the table buffers are rewritten by
 * the next frame: consume or copy them before returning. */
typedef void (*eis_apply_frame_sync_func_t)(eis_warp_cmd_t *cmd, eis_sync_info_t *sync);
/* Customised filter (filter mode 2): update *angle (radians) from sample. */
typedef void (*eis_filter_func_t)(double *angle, const eis_gyro_sample_t *sample);
/* Deprecated: never stored nor called. */
typedef void (*eis_apply_warp_func_t)(void);
typedef void (*eis_get_stat_func_t)(void);

typedef struct eis_callback_ops_s {
    eis_apply_warp_func_t apply_warp;     /* deprecated */
    eis_get_stat_func_t get_stat;         /* deprecated */
    eis_get_stats_rt_func_t get_stats_rt; /* mandatory */
} eis_callback_ops_t;

typedef struct eis_frame_sync_ops_s {
    eis_apply_frame_sync_func_t func_apply_frame_sync; /* mandatory */
} eis_frame_sync_ops_t;

/* ------------------------------------------------------------------ */
/* Setup record                                                        */
/* ------------------------------------------------------------------ */

typedef struct eis_size_s {
    int32_t width;
    int32_t height;
} eis_size_t;

typedef struct eis_point_i32_s {
    int32_t x;
    int32_t y;
} eis_point_i32_t;

typedef struct eis_point_f64_s {
    double x;
    double y;
} eis_point_f64_t;

typedef struct eis_point_f32_s {
    float x;
    float y;
} eis_point_f32_t;

typedef struct eis_point_i16_s {
    int16_t x;
    int16_t y;
} eis_point_i16_t;

typedef struct eis_window_i32_s {
    int32_t width;
    int32_t height;
    int32_t offset_x;
    int32_t offset_y;
} eis_window_i32_t;

typedef struct eis_lut_radius_s {
    float *table;   /* image radius in pixels, one per lut_step degrees */
    uint16_t total; /* entry count */
    uint8_t reserved[6];
} eis_lut_radius_t;

/* Filled by the application, read during eis_setup()/eis_setup_mc() only.
 * The library keeps no pointer to it, except the buffers and callbacks that
 * it names. */
typedef struct eis_setup_s {
    double accel_full_scale_range;
    double accel_lsb;
    double gyro_full_scale_range;
    double gyro_lsb;          /* counts per degree per second */
    int32_t gyro_sample_rate; /* Hz */
    uint8_t reserved_36[4];
    eis_gyro_sample_t gyro_shift; /* zero-rate offsets; counter seeds the
                                     vibration detector */
    int32_t gravity_axis;         /* 0, 1 or 2 */
    eis_size_t vin;
    eis_point_i32_t vin_bin;
    uint8_t reserved_92[4];
    eis_point_f64_t vin_cell; /* um */
    double vin_frame_rate;    /* Hz */
    double vin_vblank;        /* ms */
    eis_window_i32_t premain_input;
    eis_size_t premain;
    eis_size_t output;
    int32_t lens_focal_length; /* um, at least 1 */
    uint8_t reserved_164[4];
    double reserved1;        /* kept as a float, not used */
    int16_t *hor_table_addr; /* >= EIS_WARP_TABLE_BUFFER_SIZE bytes */
    int16_t *ver_table_addr; /* >= EIS_WARP_TABLE_BUFFER_SIZE bytes */
    eis_size_t eis_output;   /* width multiple of 16, height of 8 */
    double line_time_in_ms;  /* optional, 0 = computed */
    eis_filter_func_t func_pitch_filter;
    eis_filter_func_t func_yaw_filter;
    eis_filter_func_t func_rotate_filter;
    uint8_t reserved_232[16];
    uint16_t pitch_filter_scale;  /* 0 = 128 */
    uint16_t flags;               /* EIS_FLAG_* */
    uint16_t yaw_filter_scale;    /* 0 = 64 */
    uint16_t rotate_filter_scale; /* 0 = 128 */
    int8_t gyro_sample_offset;    /* samples */
    uint8_t reserved_257[7];
    eis_callback_ops_t eis_callback_ops;
    void *lut_mem_addr;   /* mandatory in lut mode */
    int32_t lut_mem_size; /* bytes */
    uint8_t reserved_300[4];
    uint32_t lut_mode; /* EIS_LUT_MODE_* */
    uint8_t reserved_308[4];
    float lens_fov; /* degrees */
    uint8_t reserved_316[4];
    eis_lut_radius_t lut_radius;
    uint32_t vibration_control;  /* EIS_VIB_* */
    float vibration_sensitivity; /* rad/s, at least 0.01 */
    uint8_t reserved_344[4];
    eis_point_f32_t opt_center; /* premain pixels, 0 = centre */
    uint8_t reserved_356[4];
    eis_frame_sync_ops_t eis_frame_sync;
    uint8_t reserved_368[8];
    uint8_t channel_id;
    uint8_t modes;              /* EIS_MODES(sensor_mode, filter_mode) */
    uint8_t warp_calc_mode;     /* EIS_WARP_CALC_* */
    uint8_t axis_bypass;        /* EIS_BYPASS_* */
    uint32_t roi_control;       /* EIS_ROI_ENABLE */
    eis_point_i16_t roi_center; /* premain pixels */
    uint8_t reserved_388[4];
} eis_setup_t;

/* Application context registered after setup. */
typedef struct eis_user_context_s {
    void *pdata; /* must not be NULL; handed back in every callback record */
    uint8_t reserved[120];
} eis_user_context_t;

typedef struct eis_version_s {
    uint32_t major;
    uint32_t minor;
    uint32_t patch;
    uint32_t date; /* 0xYYYYMMDD */
    char description[64];
} eis_version_t;

typedef struct eis_vibrate_freq_s {
    float pitch; /* Hz, 0 when none */
    float yaw;
    float rotate;
    uint32_t reserved; /* always 0 */
} eis_vibrate_freq_t;

/* ------------------------------------------------------------------ */
/* Exported functions                                                  */
/* ------------------------------------------------------------------ */

/* Validate the record and initialise the channel from it.  The channel must
 * not be running; setup clears everything held before, including the user
 * context.  0; -1 channel above 3 or record refused (a NULL record
 * included); -2 running or initialisation failed (the channel is then not
 * set up). */
EIS_API int eis_setup_mc(uint32_t channel, const eis_setup_t *setup);
/* eis_setup_mc() on channel 0.  The two deprecated pointers are never used;
 * a non-NULL one is reported. */
EIS_API int eis_setup(const eis_setup_t *setup, void *deprecated_apply_warp,
                      void *deprecated_get_stat);
/* Store a copy of the user context.  Register it after setup.  0; -1 channel
 * above 3, ctx NULL, or ctx->pdata NULL (nothing is then stored). */
EIS_API int eis_setup_user_context(uint32_t channel, const eis_user_context_t *ctx);
/* Start the channel's worker thread.  0 (also when already running); -1
 * channel above 3; -2 not set up or thread not started. */
EIS_API int eis_open_mc(uint32_t channel);
EIS_API int eis_open(void);
/* Stop and join the worker; with restore_vin_fov_at_close set, send one
 * full-field-of-view command on the caller's thread.  0 (also when not
 * running); -1 channel above 3; -2 not set up or restore failed. */
EIS_API int eis_close_mc(uint32_t channel);
EIS_API int eis_close(void);
/* Switch the sending of warp commands (bit 0 of enable).  0; -1 channel above
 * 3; -2 not set up. */
EIS_API int eis_enable_mc(uint32_t channel, uint32_t enable);
EIS_API int eis_enable(uint32_t enable);
/* Copy the version record.  0; -1 version NULL. */
EIS_API int eis_version(eis_version_t *version);
/* Last accepted vibration frequency per axis.  0; -1 channel above 3 or freq
 * NULL; -2 detection off. */
EIS_API int eis_get_vibrate_frequency_mc(uint32_t channel, eis_vibrate_freq_t *freq);
EIS_API int get_vibrate_frequency(eis_vibrate_freq_t *freq);
/* Print the sections of module_map (EIS_MODULE_*) of a channel's
 * configuration to stream, beside the worker: values the worker updates per
 * frame show their latest state.  0 (also for an empty map, which prints
 * nothing); -1 channel above 3; -2 stream NULL. */
EIS_API int eis_dump_context(uint32_t channel, FILE *stream, uint32_t module_map);

/* ------------------------------------------------------------------ */
/* Compile-time layout checks                                          */
/* ------------------------------------------------------------------ */

#if defined(__cplusplus)
#define EIS_STATIC_ASSERT(cond, name) static_assert(cond, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define EIS_STATIC_ASSERT(cond, name) _Static_assert(cond, #name)
#else
#define EIS_STATIC_ASSERT(cond, name) typedef char eis_static_assert_##name[(cond) ? 1 : -1]
#endif

#define EIS_CHECK_OFFSET(type, field, off) \
    EIS_STATIC_ASSERT(offsetof(type, field) == (off), type##_##field)

EIS_STATIC_ASSERT(sizeof(void *) == 8, pointers_are_64_bit);

EIS_STATIC_ASSERT(sizeof(eis_gyro_sample_t) == 32, eis_gyro_sample_size);
EIS_CHECK_OFFSET(eis_gyro_sample_t, counter, 0);
EIS_CHECK_OFFSET(eis_gyro_sample_t, gyro_x, 4);
EIS_CHECK_OFFSET(eis_gyro_sample_t, gyro_y, 6);
EIS_CHECK_OFFSET(eis_gyro_sample_t, gyro_z, 8);
EIS_CHECK_OFFSET(eis_gyro_sample_t, accel_x, 10);
EIS_CHECK_OFFSET(eis_gyro_sample_t, accel_y, 12);
EIS_CHECK_OFFSET(eis_gyro_sample_t, accel_z, 14);
EIS_CHECK_OFFSET(eis_gyro_sample_t, reserved, 16);

EIS_STATIC_ASSERT(sizeof(eis_stats_t) == 8216, eis_stats_size);
EIS_CHECK_OFFSET(eis_stats_t, sample_count, 0);
EIS_CHECK_OFFSET(eis_stats_t, samples, 8);
EIS_CHECK_OFFSET(eis_stats_t, reserved1, 8200);

EIS_STATIC_ASSERT(sizeof(eis_rt_param_t) == 32, eis_rt_param_size);
EIS_CHECK_OFFSET(eis_rt_param_t, pitch_filter_scale, 16);
EIS_CHECK_OFFSET(eis_rt_param_t, rt_flags, 18);
EIS_CHECK_OFFSET(eis_rt_param_t, yaw_filter_scale, 20);
EIS_CHECK_OFFSET(eis_rt_param_t, rotate_filter_scale, 22);
EIS_CHECK_OFFSET(eis_rt_param_t, reserved1, 24);

EIS_STATIC_ASSERT(sizeof(eis_frame_info_t) == 128, eis_frame_info_size);
EIS_CHECK_OFFSET(eis_frame_info_t, shutter_time, 0);
EIS_CHECK_OFFSET(eis_frame_info_t, channel, 9);
EIS_CHECK_OFFSET(eis_frame_info_t, info_flags, 10);
EIS_CHECK_OFFSET(eis_frame_info_t, frame_pts, 12);
EIS_CHECK_OFFSET(eis_frame_info_t, efl, 16);
EIS_CHECK_OFFSET(eis_frame_info_t, frame_rate, 20);
EIS_CHECK_OFFSET(eis_frame_info_t, rt_param, 24);
EIS_CHECK_OFFSET(eis_frame_info_t, vblank, 56);
EIS_CHECK_OFFSET(eis_frame_info_t, pdata, 64);
EIS_CHECK_OFFSET(eis_frame_info_t, gyro_shift_update, 72);
EIS_CHECK_OFFSET(eis_frame_info_t, reserved3, 80);

EIS_STATIC_ASSERT(sizeof(eis_warp_cmd_t) == 80, eis_warp_cmd_size);
EIS_CHECK_OFFSET(eis_warp_cmd_t, valid, 8);
EIS_CHECK_OFFSET(eis_warp_cmd_t, cmd_flags, 10);
EIS_CHECK_OFFSET(eis_warp_cmd_t, input_x, 12);
EIS_CHECK_OFFSET(eis_warp_cmd_t, input_y, 16);
EIS_CHECK_OFFSET(eis_warp_cmd_t, input_width, 20);
EIS_CHECK_OFFSET(eis_warp_cmd_t, input_height, 24);
EIS_CHECK_OFFSET(eis_warp_cmd_t, output_width, 36);
EIS_CHECK_OFFSET(eis_warp_cmd_t, output_height, 40);
EIS_CHECK_OFFSET(eis_warp_cmd_t, hor_enable, 48);
EIS_CHECK_OFFSET(eis_warp_cmd_t, hor_cols, 49);
EIS_CHECK_OFFSET(eis_warp_cmd_t, hor_rows, 50);
EIS_CHECK_OFFSET(eis_warp_cmd_t, hor_spacing_codes, 51);
EIS_CHECK_OFFSET(eis_warp_cmd_t, hor_param, 56);
EIS_CHECK_OFFSET(eis_warp_cmd_t, ver_enable, 64);
EIS_CHECK_OFFSET(eis_warp_cmd_t, ver_cols, 65);
EIS_CHECK_OFFSET(eis_warp_cmd_t, ver_rows, 66);
EIS_CHECK_OFFSET(eis_warp_cmd_t, ver_spacing_codes, 67);
EIS_CHECK_OFFSET(eis_warp_cmd_t, ver_param, 72);

EIS_STATIC_ASSERT(sizeof(eis_sync_info_t) == 24, eis_sync_info_size);
EIS_CHECK_OFFSET(eis_sync_info_t, channel, 0);
EIS_CHECK_OFFSET(eis_sync_info_t, frame_pts, 4);
EIS_CHECK_OFFSET(eis_sync_info_t, pdata, 16);

EIS_STATIC_ASSERT(sizeof(eis_user_context_t) == 128, eis_user_context_size);
EIS_CHECK_OFFSET(eis_user_context_t, pdata, 0);
EIS_CHECK_OFFSET(eis_user_context_t, reserved, 8);
EIS_STATIC_ASSERT(sizeof(eis_version_t) == 80, eis_version_size);
EIS_CHECK_OFFSET(eis_version_t, major, 0);
EIS_CHECK_OFFSET(eis_version_t, minor, 4);
EIS_CHECK_OFFSET(eis_version_t, patch, 8);
EIS_CHECK_OFFSET(eis_version_t, date, 12);
EIS_CHECK_OFFSET(eis_version_t, description, 16);
EIS_STATIC_ASSERT(sizeof(eis_vibrate_freq_t) == 16, eis_vibrate_freq_size);
EIS_CHECK_OFFSET(eis_vibrate_freq_t, pitch, 0);
EIS_CHECK_OFFSET(eis_vibrate_freq_t, yaw, 4);
EIS_CHECK_OFFSET(eis_vibrate_freq_t, rotate, 8);
EIS_CHECK_OFFSET(eis_vibrate_freq_t, reserved, 12);
EIS_STATIC_ASSERT(sizeof(eis_lut_radius_t) == 16, eis_lut_radius_size);
EIS_CHECK_OFFSET(eis_lut_radius_t, table, 0);
EIS_CHECK_OFFSET(eis_lut_radius_t, total, 8);
EIS_STATIC_ASSERT(sizeof(eis_callback_ops_t) == 24, eis_callback_ops_size);
EIS_CHECK_OFFSET(eis_callback_ops_t, apply_warp, 0);
EIS_CHECK_OFFSET(eis_callback_ops_t, get_stat, 8);
EIS_CHECK_OFFSET(eis_callback_ops_t, get_stats_rt, 16);
EIS_STATIC_ASSERT(sizeof(eis_frame_sync_ops_t) == 8, eis_frame_sync_ops_size);

EIS_STATIC_ASSERT(sizeof(eis_setup_t) == 392, eis_setup_size);
EIS_CHECK_OFFSET(eis_setup_t, accel_full_scale_range, 0);
EIS_CHECK_OFFSET(eis_setup_t, accel_lsb, 8);
EIS_CHECK_OFFSET(eis_setup_t, gyro_full_scale_range, 16);
EIS_CHECK_OFFSET(eis_setup_t, gyro_lsb, 24);
EIS_CHECK_OFFSET(eis_setup_t, gyro_sample_rate, 32);
EIS_CHECK_OFFSET(eis_setup_t, gyro_shift, 40);
EIS_CHECK_OFFSET(eis_setup_t, gravity_axis, 72);
EIS_CHECK_OFFSET(eis_setup_t, vin, 76);
EIS_CHECK_OFFSET(eis_setup_t, vin_bin, 84);
EIS_CHECK_OFFSET(eis_setup_t, vin_cell, 96);
EIS_CHECK_OFFSET(eis_setup_t, vin_frame_rate, 112);
EIS_CHECK_OFFSET(eis_setup_t, vin_vblank, 120);
EIS_CHECK_OFFSET(eis_setup_t, premain_input, 128);
EIS_CHECK_OFFSET(eis_setup_t, premain, 144);
EIS_CHECK_OFFSET(eis_setup_t, output, 152);
EIS_CHECK_OFFSET(eis_setup_t, lens_focal_length, 160);
EIS_CHECK_OFFSET(eis_setup_t, reserved1, 168);
EIS_CHECK_OFFSET(eis_setup_t, hor_table_addr, 176);
EIS_CHECK_OFFSET(eis_setup_t, ver_table_addr, 184);
EIS_CHECK_OFFSET(eis_setup_t, eis_output, 192);
EIS_CHECK_OFFSET(eis_setup_t, line_time_in_ms, 200);
EIS_CHECK_OFFSET(eis_setup_t, func_pitch_filter, 208);
EIS_CHECK_OFFSET(eis_setup_t, func_yaw_filter, 216);
EIS_CHECK_OFFSET(eis_setup_t, func_rotate_filter, 224);
EIS_CHECK_OFFSET(eis_setup_t, pitch_filter_scale, 248);
EIS_CHECK_OFFSET(eis_setup_t, flags, 250);
EIS_CHECK_OFFSET(eis_setup_t, yaw_filter_scale, 252);
EIS_CHECK_OFFSET(eis_setup_t, rotate_filter_scale, 254);
EIS_CHECK_OFFSET(eis_setup_t, gyro_sample_offset, 256);
EIS_CHECK_OFFSET(eis_setup_t, eis_callback_ops, 264);
EIS_CHECK_OFFSET(eis_setup_t, lut_mem_addr, 288);
EIS_CHECK_OFFSET(eis_setup_t, lut_mem_size, 296);
EIS_CHECK_OFFSET(eis_setup_t, lut_mode, 304);
EIS_CHECK_OFFSET(eis_setup_t, lens_fov, 312);
EIS_CHECK_OFFSET(eis_setup_t, lut_radius, 320);
EIS_CHECK_OFFSET(eis_setup_t, vibration_control, 336);
EIS_CHECK_OFFSET(eis_setup_t, vibration_sensitivity, 340);
EIS_CHECK_OFFSET(eis_setup_t, opt_center, 348);
EIS_CHECK_OFFSET(eis_setup_t, eis_frame_sync, 360);
EIS_CHECK_OFFSET(eis_setup_t, channel_id, 376);
EIS_CHECK_OFFSET(eis_setup_t, modes, 377);
EIS_CHECK_OFFSET(eis_setup_t, warp_calc_mode, 378);
EIS_CHECK_OFFSET(eis_setup_t, axis_bypass, 379);
EIS_CHECK_OFFSET(eis_setup_t, roi_control, 380);
EIS_CHECK_OFFSET(eis_setup_t, roi_center, 384);

#ifdef __cplusplus
}
#endif

#endif /* LIBEIS_EIS_H_INCLUDED */
