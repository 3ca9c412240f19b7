/*
 * libeis - gyroscope-based electronic image stabilisation.
 *
 * The whole public surface of the library: the records exchanged with the
 * camera application, the callbacks it supplies and the exported functions.
 * This comment is the integrator's guide: the geometry of the images, the
 * timing of the gyro batches, the axis signs and the warp table format.  Each
 * record field is described where it is declared: what it is, its unit, its
 * valid range and who writes it.
 *
 * Every record below is a binary interface between separately built programs.
 * Field order, widths and reserved members are fixed; every field is naturally
 * aligned (pointers and doubles on 8 bytes).  The sizes and offsets are checked
 * at compile time at the end of this header, so a change that would move a
 * field cannot build.  Bit fields of the setup record are plain integer members
 * with named bit constants, never C bit-fields, so no compiler can change their
 * layout.  Reserved members are never read; fill them with zeros.
 *
 * Result codes of every exported function:
 *    0  success
 *   -1  a refused argument (invalid setup record, missing user context, ...)
 *   -2  an operation refused in the channel's present state or failed inside
 * The reason is always logged through the platform's logging library.
 *
 * Threads: get_stats_rt, func_apply_frame_sync and the customised filters are
 * called on the channel's worker thread; the only exception is the full-view
 * command that eis_close_mc() sends on the caller's thread after the worker
 * has ended.  An open channel runs one worker thread and, in warp_calc_mode
 * 0, two half-grid threads: three threads per channel, named
 * "generate_warp_v", "top_half_vcoord" and "bottom_half_vco" (the system
 * keeps 15 characters of a name).  All are created with default attributes,
 * so they inherit the scheduling policy, priority and CPU affinity of the
 * thread that calls eis_open_mc() (the half-grid threads from the worker,
 * which creates them before its first get_stats_rt call).
 * EIS_THREAD_STACK_BYTES below is the stack each of them needs.
 *
 *
 * Geometry
 * --------
 *
 *   sensor        vin.width x vin.height, read out line by line; vin.height
 *     |           is the number of lines of the frame timing
 *     |  ISP: crop (premain_input, logged only), binning, any downscale
 *     v
 *   premain       premain.width x premain.height: the image the warp engine
 *     |           reads.  Every input-side coordinate of this interface is in
 *     |           premain pixels: opt_center, roi_center, the command's input
 *     |           window and the source positions the tables encode.
 *     |  warp engine: reads the command's input window, a rectangle that
 *     |  moves inside premain from frame to frame, through the two tables
 *     v
 *   eis_output    eis_output.width x eis_output.height premain pixels: the part
 *     |           of premain that a still camera shows, centred on the optical
 *     |           centre (or on roi_center).  premain minus eis_output is the
 *     |           margin the correction can spend moving the view.
 *     |  scaled by output / eis_output
 *     v
 *   output        output.width x output.height: the image the warp engine
 *                 writes.  The table grids are laid over it.
 *
 * - One premain pixel must be vin_bin x vin_cell micrometres on the sensor:
 *   the focal length in pixels is lens_focal_length / (vin_bin * vin_cell),
 *   averaged over x and y, and every angle becomes a pixel shift through it.
 *   So an ISP downscale between the sensor and premain belongs in vin_bin
 *   (a 2:1 downscale is vin_bin 2 times the sensor's own binning).  Left out,
 *   the focal length is too long by that factor and the correction too large
 *   by it.  vin_bin has no part in the timing: a line of vin lasts the same
 *   whatever it bins (see Timing).
 * - The command's input window (input_x, input_y, input_width, input_height)
 *   is in premain pixels from premain's top-left corner.  It is the bounding
 *   box of the premain points the output needs this frame, aligned for the
 *   engine: width a multiple of 16 and height of 8 (x a multiple of 4 and y
 *   of 2 when opt_center lies on whole pixels), except when it falls back to
 *   the whole premain.  It lies inside premain in every command sent.  Its
 *   position and its size change from frame to frame: rotation and the
 *   rolling shutter stretch it, markedly so with LDC on.  The engine maps the
 *   whole window onto the whole output.
 * - Optical centre: opt_center, in premain pixels; (0, 0) means the centre of
 *   premain.  A window of the eis_output size centred on it must lie inside
 *   premain.
 * - Lens: without LDC and without look-up tables the lens is equidistant
 *   (image radius = focal length x field angle); the output keeps that
 *   projection.  LDC (EIS_FLAG_LDC_ENABLE, or the same bit of rt_param per
 *   frame) makes the output rectilinear.  The look-up table mode replaces the
 *   equidistant radius by lut_radius while LDC is off.  With LDC on, the
 *   rectilinear mapping assumes the equidistant lens and does not use the
 *   radius table: the same premain points are read with and without a table,
 *   so a lens that is not equidistant keeps the difference as distortion.
 *   EIS_FLAG_EXACT_GEOMETRY maps through the channel's lens in both modes,
 *   lut_radius included.
 * - lens_fov is a full angle across the optical centre: the field angle is
 *   measured from the optical axis in every direction alike, and the radius
 *   table reaches lens_fov / 2 at its last entry.  For a table that covers
 *   the whole premain image that is the diagonal field of view, measured to
 *   the corner of premain farthest from the optical centre (not the
 *   horizontal or vertical field).  lens_fov is read only in the look-up
 *   table mode and for the field-of-view factor: above 180 degrees the focal
 *   length is enlarged and the output scale shrunk by lens_fov / 180.
 *   Otherwise it has no effect.
 * - Past the radius table's last entry the look-up adds one pixel of radius
 *   per lut_step of field angle, and the inverse look-up grows the angle in
 *   proportion to the radius; the two do not agree with each other or with
 *   the lens, so premain points beyond the last radius are read from the
 *   wrong places and the picture folds there.  Give a table whose last
 *   radius reaches premain's farthest corner from the optical centre; set-up
 *   logs "Channel %d: The radius look up table ends at %f pixels, short of
 *   the %f pixels from the optical center to the farthest corner of premain
 *   ..." when it does not.
 *
 *
 * Timing of the gyro batches
 * --------------------------
 *
 * - One delivery of get_stats_rt is one frame period T = 1000 / vin_frame_rate
 *   ms (or 1000000 / frame_rate after a timing update).  Its sample_count
 *   samples are taken as evenly spread over the period: sample k lies at
 *   k * T / sample_count after the start of the batch.
 * - The batch starts vblank ms before the first line of the frame is read
 *   out; line l is read out at vblank + l * line_time and its exposure starts
 *   shutter_time before that.  So a driver hands over, for the frame with pts
 *   P, the samples taken from the start of that frame's vertical blanking to
 *   the start of the next frame's, oldest first (33 or 34 samples at 1 kHz and
 *   30 fps).  Batches follow each other without gap or overlap.
 * - From each batch the library selects the exposure window: the samples from
 *   the exposure start of the first line to that of the line after the last
 *   (rolling shutter), or the readout part of the period (global shutter).  A
 *   shutter longer than vblank reaches back into the previous batch, which the
 *   library keeps.  gyro_sample_offset moves the window by that many samples
 *   (positive: later, to compensate a gyro that reports late), and
 *   EIS_FLAG_EXPOSURE_CENTRE by half of each frame's shutter time on top, so
 *   that each row is tied to the middle of its exposure; when the window is
 *   carried past the batch, the command corrects the previous frame and
 *   carries its pts.
 * - Limits: 1 to EIS_MAX_GYRO_SAMPLES (256) samples per batch, so
 *   gyro_sample_rate / vin_frame_rate at most 256; at least 10 advised.  A
 *   window of one sample drops the frame; up to 6 is logged as not
 *   guaranteed.
 * - line_time: the time of one vin line.  line_time_in_ms when given, else
 *   (T - vblank) / vin.height, at set-up; every timing update sets it to
 *   (T - vblank) / vin.height of the new timing (replacing a given
 *   line_time_in_ms).  The exposure window spans vin.height lines of that
 *   time, so it covers the whole readout T - vblank whatever vin_bin is,
 *   binned sensors and ISP downscales included.  A line_time_in_ms shorter
 *   than (T - vblank) / vin.height describes a sensor that reads out in less
 *   than T - vblank; it holds until the first timing update.
 * - counter: a running count of gyro samples, one more for every sample,
 *   continuing across batches (from gyro_shift.counter at set-up).  Only the
 *   vibration detector reads it: it counts half periods of the rate and takes
 *   their time as the difference of counters divided by gyro_sample_rate.  A
 *   counter that repeats or jumps gives no or a wrong frequency; the
 *   stabilisation itself ignores it.
 * - frame_pts tags the frame the command is for.  A frame with pts 0 is
 *   processed (angles, window, tables) but no command is sent; only the
 *   EIS_MODULE_COUNTERS section of eis_dump_context() shows it at the default
 *   log level ("Dropped no pts").
 *
 *
 * Axis signs
 * ----------
 *
 * Camera frame: X right, Y down, Z forward along the optical axis; image
 * coordinates from the optical centre, x right, y down.  Angular rates are
 * (count - offset) / gyro_lsb degrees per second, and the gyro frame is x
 * backward, y right, z up (right-handed):
 *   gyro_z  yaw:    rate about the camera's up axis, positive = panning left
 *   gyro_y  pitch:  rate about its right axis, positive = tilting up
 *   gyro_x  rotate: rate about its backward axis, positive = counter-clockwise
 *                   seen from behind the camera (the right side going up)
 * A sensor mounted otherwise is remapped (and negated) by the driver inside
 * get_stats_rt.  One axis of the wrong sign doubles its shake instead of
 * removing it.
 *
 *
 * Warp tables
 * -----------
 *
 * Two tables of signed 16-bit displacements in units of 1/16 pixel (16 times
 * the displacement, truncated toward zero; beyond 2048 pixels either way the
 * entry stops at the 16-bit bound), each a dense row-major array in its
 * application buffer: entry (r, c) at index r * cols + c, no padding.  Grid positions below are
 * measured from the output's top-left corner (x, y) or from the input window's top-left corner.
 *
 *   Vertical table (ver_table_addr): ver_rows x ver_cols entries, fixed at
 *   set-up.  Point (r, c) lies at output pixel (c * Sc, r * Sr), Sc and Sr the
 *   column and row spacings of ver_spacing_codes; the last row and column may
 *   lie beyond the output's edge.  Entry dv, in 1/16 output pixel, gives the
 *   source row within the input window:
 *       ys = (y + dv / 16) * input_height / output_height
 *
 *   Horizontal table (hor_table_addr): hor_rows x hor_cols entries.  Column c
 *   lies at output x = c * Sc (Sc from the low nibble of hor_spacing_codes).
 *   Its rows lie in the input window, spread evenly over its height: row r at
 *   input row r * input_height / (hor_rows - 1), the first on the window's top
 *   edge and the last on its bottom edge (one row: on the top edge).  They do
 *   not lie at multiples of the row spacing, whose code only names the grid
 *   class.  hor_rows and that code follow the input height every frame.  Entry
 *   dh, in 1/16 input pixel, gives the source column within the input
 *   window, at source row ys:
 *       xs = x * input_width / output_width + dh / 16
 *
 * For output pixel (x, y) an engine interpolates dv on the vertical grid at
 * (x, y), then dh on the horizontal grid at (x, ys), and reads premain at
 * (input_x + xs, input_y + ys); a position beyond the last grid point takes
 * the nearest edge's value.  Between grid points the tables are smooth;
 * bilinear interpolation is what tools/eis-sim/warp_engine.h in the source
 * tree, a software engine of this format, uses.
 *
 * Spacing codes (hor_spacing_codes, ver_spacing_codes): low nibble the
 * column spacing, high nibble the row spacing; code 0 = 8, 1 = 16, 2 = 32,
 * 3 = 64, 4 = 128 pixels.  A spacing is the smallest power of two, at least 32
 * for vertical columns and 16 otherwise, with which at most 31 intervals
 * cover the length; the count is length / spacing rounded up, plus one, so
 * at most 32.  A length above 31 * 128 = 3968 pixels needs 256 or 512, which
 * has no code, so set-up refuses an output beyond 3968 x 3968.  An input window
 * taller than 3968 rows gives the horizontal rows such a spacing: the command
 * then carries code 2 and "NOT supported spacing" is printed on the standard
 * output; those rows lie spread evenly over the window all the same.
 *
 * Other members of the command: valid is 1 in every command sent; hor_enable
 * and ver_enable 1 mean the table is in use, 0 that the engine applies no
 * displacement (a plain scaling of the input window onto the output): so in
 * the full-view command at close and for an empty window.  hor_param (0) and
 * ver_param (0x6000) are constant words of the engine's configuration that
 * the library writes unchanged into every command; nothing per frame is in
 * them.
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

/* Channels 0 to 3 run independently, each with its own worker. */
#define EIS_MAX_CHANNELS 4

/* Stack, in bytes, that each of the library's threads (the worker and the
 * half-grid threads) needs for the library's own work, in an optimised or a
 * debug build.  The threads are created with default attributes: a process
 * whose default thread stack is smaller (a small ulimit -s, a C library with
 * small defaults, pthread_setattr_default_np()) must raise it to at least
 * this.  The worker runs get_stats_rt, func_apply_frame_sync and the
 * customised filters on its own stack as well, so add what those use.  The
 * band's working arrays are in the library's static memory, not on a
 * stack.  Where the platform's own minimum thread stack (PTHREAD_STACK_MIN)
 * is larger, as on 64-bit ARM Linux, that minimum applies. */
#define EIS_THREAD_STACK_BYTES 32768

/* Result codes. */
#define EIS_OK 0
#define EIS_ERR_ARG (-1)
#define EIS_ERR_STATE (-2)

/* sensor_mode (bits 0-2 of eis_setup_t.modes): how the exposure window of a
 * frame is selected.  The two rolling-shutter modes are handled alike; any
 * other value drops every frame ("Dropped sensor mode"). */
#define EIS_SENSOR_ROLLING_SHUTTER_LINEAR 0
#define EIS_SENSOR_GLOBAL_SHUTTER_LINEAR 1
#define EIS_SENSOR_ROLLING_SHUTTER_DOL_HDR 2

/* filter_mode (bits 3-7 of eis_setup_t.modes): the motion filter.  Action
 * and stationary subtract a running mean of the rate (the bias window is the
 * axis's filter scale, in samples) before integrating, so the correction is
 * a high-pass of the camera angle with its corner at
 * gyro_sample_rate / (2 pi scale); action also lets the angle decay toward 0
 * and shortens the window near the margin.  Customized calls the three
 * filter callbacks instead.  Other values act as action.  EIS_FLAG_SMOOTH_FILTER
 * replaces action and stationary by the smoothing filter described there. */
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

/* warp_calc_mode: who computes the vertical grid every frame.  Half-grid
 * threads: two extra threads per channel, one half each; worker: the worker
 * alone.  Any other value integrates the motion but sends no command
 * ("Dropped no warp mode"). */
#define EIS_WARP_CALC_HALF_GRID_THREADS 0
#define EIS_WARP_CALC_WORKER 1

/* eis_setup_t.flags.  Restore: every eis_close_mc() on a set-up channel,
 * running or not and however often, sends the full-view command (the whole
 * premain, no tables).  LDC: lens distortion correction, rectilinear output;
 * the rectilinear mapping assumes the equidistant lens and does not use the
 * radius table of the look-up table mode (see "Geometry").
 * Bits 8-15: margin ratio in percent, 1 to 99 (other values: 70), the
 * fraction of the margin at which the action filter shortens its window
 * most.  Bit 2: exposure centre, bit 3: smooth filter, bit 4: exact
 * geometry (all below).  Bits 5-7 are not read. */
#define EIS_FLAG_RESTORE_VIN_FOV_AT_CLOSE 0x0001u
/* The lens each LDC mode maps through.  LDC off: the output keeps the
 * channel's lens (lut_radius in the look-up table mode, else equidistant)
 * with or without EIS_FLAG_EXACT_GEOMETRY.  LDC on: the output is
 * rectilinear; the source is read through the equidistant lens whatever the
 * table says, unless EIS_FLAG_EXACT_GEOMETRY is set, which reads it through
 * the channel's lens, lut_radius included.  Lenses above a 35000 um focal
 * length count as rectilinear in every mode. */
#define EIS_FLAG_LDC_ENABLE 0x0002u
/* Ties each row to the middle of its exposure instead of its start: every
 * frame's gyro window is moved later by half that frame's shutter time,
 * rounded to whole gyro samples at gyro_sample_rate, on top of
 * gyro_sample_offset and under the same rules (rolling-shutter modes only).
 * Clear, the window is taken exactly as without it. */
#define EIS_FLAG_EXPOSURE_CENTRE 0x0004u
/* The smoothing filter: in filter modes other than customized it takes the
 * place of the action and stationary filters (customized keeps calling its
 * callbacks and ignores the flag; every other use of filter_mode stays as it
 * is).  It keeps the view on a smoothed path of the camera's orientation,
 * integrated as a rotation so that large turns are followed exactly:
 *   - a critically damped low-pass of the orientation with its corner at
 *     smooth_corner_chz (setup record; 0 = 0.20 Hz), so shake above it is
 *     removed, slow framing kept, and slow motion within the room never
 *     enlarged;
 *   - intended pans and tilts are fed forward, so the view turns with them
 *     instead of trailing: a yaw or pitch rate of 5 to 8 degrees per second
 *     or more after about 0.2 s (fully after 0.4 s at 10 degrees per
 *     second), a slower one of 2 to 3 degrees per second or more once it
 *     has kept its sense for 1 to 2 s (a view that still trails toward the
 *     border meanwhile is pulled after the camera up to 6 times harder); a
 *     slow swing back and forth is not, and roll never is; once a pan
 *     stops, the view, still turning, slows down within the room and comes
 *     back at about half a degree per second instead of swinging back;
 *   - a swing larger than the room the window has inside premain (roll
 *     sharing that room with yaw and pitch; the yaw and pitch room follow a
 *     focal length a frame reports) is followed as a steady blend of
 *     the camera and its smoothed path, never larger than the camera's own
 *     motion: from the swing's amplitude and frequency, held over more than
 *     half its cycle, the pull stiffens (up to 4 times, only where the
 *     correction also carries shake) and the correction is scaled down until
 *     the swing's peak fits the room;
 *   - what that has not caught (the first rise of a swing, a sudden turn)
 *     bends smoothly toward the border from 93 % of the room on without
 *     reaching it: the view then moves with the camera, never jumps, and
 *     eases back afterwards at no more than 3 degrees per second beyond the
 *     camera's own rate (times the swing's stiffening where it stiffens);
 *   - a slow estimate of the gyro bias (20 s), taken while the camera holds
 *     still.
 * Its parameters are times and frequencies, so it behaves alike at every
 * gyro_sample_rate; the filter scales of rt_param are not used by it.  It is
 * causal (no look-ahead, no added latency) and runs per sample on the worker.
 * Clear, every filter works exactly as without it. */
#define EIS_FLAG_SMOOTH_FILTER 0x0008u
/* Exact warp geometry, for wide lenses: every output point is back-projected
 * through the output's lens to its ray, turned by the one 3-D rotation of its
 * moment of exposure (yaw, pitch and rotate together) and projected through
 * the channel's lens; the horizontal table is the exact inverse of the
 * vertical one along its rows.  The lens is the channel's on both sides:
 * lut_radius in the look-up table mode (with LDC too; past the table's last
 * entry its last segment continues), equidistant otherwise, rectilinear
 * above a 35000 um focal length; with LDC the output is rectilinear.  The
 * rolling-shutter matching of rows to samples is unchanged.  Clear, every
 * result is exactly as without it: the specified first-order mapping, whose
 * error grows with the square of the field angle (at the corners of a 120
 * degree lens some 15 % of each shake). */
#define EIS_FLAG_EXACT_GEOMETRY 0x0010u
#define EIS_FLAG_ADAPTIVE_MARGIN_RATIO_SHIFT 8
#define EIS_FLAG_ADAPTIVE_MARGIN_RATIO_MASK 0xFF00u

/* eis_setup_t.axis_bypass: a set bit gives that axis no correction. */
#define EIS_BYPASS_PITCH 0x01u
#define EIS_BYPASS_YAW 0x02u
#define EIS_BYPASS_ROTATE 0x04u

/* eis_setup_t.lut_mode: bits 0-3 equal to 1 turn the lens look-up tables on. */
#define EIS_LUT_MODE_MASK 0x0Fu
#define EIS_LUT_MODE_ON 1u

/* eis_setup_t.vibration_control: bit 0 turns the vibration frequency
 * detector on; bits 24-31 are the number of half periods that must be
 * exceeded before a frequency is accepted (0 = 8).  The detector does not
 * influence the stabilisation. */
#define EIS_VIB_DETECT_ENABLE 0x00000001u
#define EIS_VIB_CONFIDENCE_INTERVAL_SHIFT 24
#define EIS_VIB_CONFIDENCE_INTERVAL_MASK 0xFF000000u

/* eis_setup_t.roi_control: bit 0 centres the view on roi_center instead of
 * the optical centre. */
#define EIS_ROI_ENABLE 0x00000001u

/* eis_rt_param_t.rt_flags: the restore and LDC flags, changeable per frame. */
#define EIS_RT_RESTORE_VIN_FOV_AT_CLOSE 0x0001u
#define EIS_RT_LDC_ENABLE 0x0002u

/* eis_frame_info_t.info_flags: which optional out fields of the request
 * carry a new value (efl; frame_rate with vblank). */
#define EIS_INFO_EFL_UPDATE 0x01u
#define EIS_INFO_TIMING_UPDATE 0x02u

/* eis_warp_cmd_t.cmd_flags: set only in the full-view command sent at close. */
#define EIS_CMD_FULL_VIEW 0x01u

/* Section bits of eis_dump_context(): the premain size (printed as "VIN
 * Resolution") and sensor mode; blanking, shutter and line time (and the
 * exposure centre when on, then gyro_sample_offset when not 0, as "Gyro
 * sample offset = N samples"); focal length, LDC, LUT mode, optical centre;
 * filter mode and scales. */
#define EIS_MODULE_VIN 0x1u
#define EIS_MODULE_TIMING 0x2u
#define EIS_MODULE_LENS 0x4u
#define EIS_MODULE_FILTER 0x8u
#define EIS_MODULE_ALL 0xFu

/* Frame counters since the last set-up, one "label = value" line each:
 * "Frames delivered" (get_stats_rt returned 0), "Frames sent" (commands the
 * worker handed over; the full-view command at close is not counted), then
 * why the others got none: "Dropped no pts" (pts 0, or a delayed frame whose
 * frame a command already named), "Dropped sample count" (batch or window outside 1 to 256
 * samples), "Dropped sensor mode", "Dropped few samples" (a window of one sample), "Dropped
 * disabled", "Dropped no warp mode", "Dropped half-grid" (mode 0 before the half-grid threads run,
 * or after close stopped them), "Dropped empty input" (an empty input window), "Dropped closing";
 * and two events of frames that still went out or were dropped later: "Margin alarms" (window
 * refused, fallback window sent) and "Previous cmd resent" (no horizontal
 * grid fits, the previous command goes again).  Delivered is sent plus every
 * drop, except while a frame is in progress.  Not part of EIS_MODULE_ALL,
 * which keeps printing the configuration alone. */
#define EIS_MODULE_COUNTERS 0x100u

/* Size in bytes every warp table buffer must provide.  The largest table,
 * 32 x 32 entries, needs 2048 bytes; the full-view command at close clears
 * this many bytes of each buffer. */
#define EIS_WARP_TABLE_BUFFER_SIZE 3072

/* ------------------------------------------------------------------ */
/* Records                                                             */
/* ------------------------------------------------------------------ */

/* One 32-byte inertial sample, written by the application inside
 * get_stats_rt; also the layout of eis_setup_t.gyro_shift, whose gyro and
 * accel members are zero-rate offsets.  Rates are signed counts; the angular
 * rate is (count - offset) / gyro_lsb degrees per second, signs as in "Axis
 * signs" above. */
typedef struct eis_gyro_sample_s {
    /* running sample counter, one more per sample across batches; read only
     * by the vibration detector */
    uint32_t counter;
    int16_t gyro_x; /* rate count that drives rotate: about the backward axis */
    int16_t gyro_y; /* rate count that drives pitch: about the right axis */
    int16_t gyro_z; /* rate count that drives yaw: about the up axis */
    /* accelerometer counts: not used by the stabilisation */
    int16_t accel_x;
    int16_t accel_y;
    int16_t accel_z;
    uint8_t reserved[16];
} eis_gyro_sample_t;

/* The channel's statistics buffer, owned by the library and filled by the
 * application inside get_stats_rt only.  It is zeroed at set-up and never
 * cleared afterwards; entries beyond sample_count are ignored. */
#define EIS_MAX_GYRO_SAMPLES 256
typedef struct eis_stats_s {
    /* samples of this frame period; only the low 16 bits count; 1 to 256,
     * else the frame is dropped */
    uint32_t sample_count;
    uint8_t reserved0[4];
    /* oldest first, taken as evenly spread over the frame period */
    eis_gyro_sample_t samples[EIS_MAX_GYRO_SAMPLES];
    uint8_t reserved1[16];
} eis_stats_t;

/* Run-time parameter block.  The library keeps one per channel, initialised
 * at set-up from the setup record (scales 0 replaced by the defaults), copies
 * it into every request and takes it back after a delivered frame: the
 * application may change it per frame, and a change applies to that same
 * frame.  Reserved bytes travel back and forth unread. */
typedef struct eis_rt_param_s {
    uint8_t reserved0[16];
    /* The bias windows of the filters, in gyro samples; 0 = the default
     * (128, 64, 128), as in the setup record. */
    uint16_t pitch_filter_scale;
    uint16_t rt_flags; /* EIS_RT_* bits; other bits not read */
    uint16_t yaw_filter_scale;
    uint16_t rotate_filter_scale;
    uint8_t reserved1[8];
} eis_rt_param_t;

/* Statistics request record, second argument of get_stats_rt.  "in" fields are
 * set by the library before the call, every other byte is zero when the call
 * starts; "out" fields are written by the application and read after a zero
 * result.  The record lives only for the call.  An out value that describes
 * no frame (a NaN shutter, a blanking longer than the frame) is ignored with
 * a message and the previous value kept. */
typedef struct eis_frame_info_s {
    /* out: exposure time of the frame, ms; above 11 ms the correction is
     * logged as not guaranteed, and one longer than the frame time is
     * reported as such (often microseconds given as ms) */
    float shutter_time;
    uint8_t reserved0[4];
    uint8_t reserved1;
    uint8_t channel;    /* in: channel number */
    uint8_t info_flags; /* out: EIS_INFO_* bits */
    uint8_t reserved2;
    /* out: hardware time stamp of the frame, copied into the sync record;
     * 0 = none: the frame is processed but not sent */
    uint32_t frame_pts;
    /* out: lens focal length, um (with EIS_INFO_EFL_UPDATE; 0 is ignored) */
    uint32_t efl;
    /* out: frame rate in mHz, 30000 = 30 fps (with EIS_INFO_TIMING_UPDATE;
     * 0 is ignored) */
    uint32_t frame_rate;
    eis_rt_param_t rt_param; /* in/out: the channel's block; change it here */
    /* out: vertical blanking, ms (with the timing update; at most the frame
     * time) */
    double vblank;
    void *pdata; /* in: user context pdata, NULL if none */
    /* out: NULL, or new zero-rate offsets, copied after the call and used
     * until the next update */
    const eis_gyro_sample_t *gyro_shift_update;
    uint8_t reserved3[48];
} eis_frame_info_t;

/* Warp command handed to func_apply_frame_sync, written by the library (see
 * "Warp tables" above for how an engine reads it with the two tables).  It
 * lives in the channel context and is rewritten by the next frame. */
typedef struct eis_warp_cmd_s {
    uint8_t reserved0[8];
    uint8_t valid; /* 1 in every command sent */
    uint8_t reserved1;
    uint8_t cmd_flags; /* EIS_CMD_FULL_VIEW */
    uint8_t reserved2;
    /* The input window in premain pixels from premain's top-left corner; its
     * position and size change from frame to frame. */
    uint32_t input_x;
    uint32_t input_y;
    uint32_t input_width;
    uint32_t input_height;
    uint8_t reserved3[8];
    uint32_t output_width;  /* = setup output.width */
    uint32_t output_height; /* = setup output.height */
    uint8_t reserved4[4];
    uint8_t hor_enable;        /* 1 = horizontal table in use */
    uint8_t hor_cols;          /* 1 to 32, fixed at set-up */
    uint8_t hor_rows;          /* 1 to 32, follows the input height */
    uint8_t hor_spacing_codes; /* low 4 bits columns, high 4 bits rows */
    uint8_t reserved5[4];
    uint64_t hor_param;        /* always 0 */
    uint8_t ver_enable;        /* 1 = vertical table in use */
    uint8_t ver_cols;          /* 1 to 32, fixed at set-up */
    uint8_t ver_rows;          /* 1 to 32, fixed at set-up */
    uint8_t ver_spacing_codes; /* low 4 bits columns, high 4 bits rows */
    uint8_t reserved6[4];
    uint64_t ver_param; /* always 0x6000 */
} eis_warp_cmd_t;

/* Frame-sync record handed to func_apply_frame_sync with the command,
 * written by the library. */
typedef struct eis_sync_info_s {
    uint8_t channel;
    uint8_t reserved0[3];
    /* pts of the frame the command is for: the delivered frame's, or the
     * previous frame's when a positive gyro_sample_offset corrects that one */
    uint32_t frame_pts;
    uint8_t reserved1[8];
    void *pdata; /* user context pdata (the last non-NULL one) */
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
 * callbacks close each other can wait on each other.  eis_dump_context(),
 * eis_get_vibrate_frequency_mc() and eis_setup_user_context() never wait for
 * an open, a close, a worker or a callback of any channel, only for a running
 * eis_setup_mc() of their channel to finish rebuilding it; so a thread that
 * a callback waits for may make them at any time. */

/* Deliver one frame's gyro samples and timing: fill stats (sample_count and
 * the samples of one frame period, see "Timing of the gyro batches") and the
 * out fields of info.  Return 0 when delivered, any other value when nothing
 * is available yet (the worker retries after 100 us).  Best blocking until the
 * next frame's data exist; must return within bounded time, or a close cannot
 * finish.  Called on the worker thread, so its first call may set that
 * thread's own scheduling (pthread_setschedparam(pthread_self(), ...)). */
typedef int (*eis_get_stats_rt_func_t)(eis_stats_t *stats, eis_frame_info_t *info);
/* Receive a warp command for the frame sync->frame_pts, with the two tables
 * in the set-up's buffers.  The records and the table buffers are rewritten by
 * the next frame: consume or copy them before returning. */
typedef void (*eis_apply_frame_sync_func_t)(eis_warp_cmd_t *cmd, eis_sync_info_t *sync);
/* Customised filter (filter mode 2): called for every gyro sample of a batch,
 * yaw, pitch, rotate in turn; update that axis's angle *angle (radians,
 * accumulated across frames, signs as in "Axis signs") from sample. */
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

/* The lens's radius table, used by the lens-preserving mapping (LDC off).
 * With LDC on, the rectilinear mapping assumes the equidistant lens and does
 * not use the table.  Past the last entry the picture folds (see "Geometry"):
 * its last radius should reach premain's farthest corner from the optical
 * centre.  With EIS_FLAG_EXACT_GEOMETRY the table is used in both LDC modes,
 * inverted exactly (no rounding of an inverse table), and continued past its
 * last entry along its last segment's slope, so it does not fold there. */
typedef struct eis_lut_radius_s {
    /* image radius in premain pixels at field angles 0, lut_step,
     * 2 lut_step, ... degrees from the optical axis, increasing; read in
     * place, valid until the next set-up */
    float *table;
    /* entry count: lut_step = lens_fov / 2 / (total - 1); 0 or 1 give one
     * entry per degree up to lens_fov / 2 */
    uint16_t total;
    uint8_t reserved[6];
} eis_lut_radius_t;

/* Filled by the application, read during eis_setup()/eis_setup_mc() only.
 * The library keeps no pointer to it, except the buffers and callbacks that
 * it names.  Sizes are in pixels of the image named (see "Geometry"). */
typedef struct eis_setup_s {
    double accel_full_scale_range; /* logged only */
    double accel_lsb;              /* accelerometer scale; kept, not used */
    double gyro_full_scale_range;  /* logged only */
    /* gyro counts per degree per second; non-zero and finite (a negative
     * value reverses every axis) */
    double gyro_lsb;
    /* Hz; 10 to 256 samples per frame, 10 to 256 x vin_frame_rate.  The
     * rate the gyro really delivers: every angle scales with it, and the
     * worker logs a mean batch size more than a tenth away from
     * gyro_sample_rate / frame rate */
    int32_t gyro_sample_rate;
    uint8_t reserved_36[4];
    /* zero-rate offsets (gyro and accel counts); counter seeds the vibration
     * detector; a frame may replace the offsets (gyro_shift_update) */
    eis_gyro_sample_t gyro_shift;
    /* accelerometer axis along gravity, 0, 1 or 2; checked, not used */
    int32_t gravity_axis;
    /* sensor readout: width (at least eis_output.width) and height, the
     * number of lines of the frame timing */
    eis_size_t vin;
    /* sensor cells per premain pixel, x and y: binning times any ISP
     * downscale, at least 1 */
    eis_point_i32_t vin_bin;
    uint8_t reserved_92[4];
    eis_point_f64_t vin_cell;       /* um: sensor cell width and height, > 0 */
    double vin_frame_rate;          /* Hz, > 0 */
    double vin_vblank;              /* ms, vertical blanking, 0 to the frame time */
    eis_window_i32_t premain_input; /* crop of the sensor into premain; logged */
    eis_size_t premain;             /* the image the warp reads */
    /* the image the warp writes, non-zero and at most 3968 each way (see
     * "Spacing codes") */
    eis_size_t output;
    int32_t lens_focal_length; /* um, at least 1; no LDC above 35000 */
    uint8_t reserved_164[4];
    double reserved1; /* kept as a float, not used */
    /* the two table buffers, at least EIS_WARP_TABLE_BUFFER_SIZE bytes each,
     * written every frame and at close; valid until the next set-up */
    int16_t *hor_table_addr;
    int16_t *ver_table_addr;
    /* the view a still camera shows, premain pixels: width a multiple of 16,
     * height of 8, non-zero, at most vin and premain */
    eis_size_t eis_output;
    /* optional, 0 = computed: the time of one vin line, ms (see "Timing");
     * a timing update from get_stats_rt replaces it with the computed one */
    double line_time_in_ms;
    eis_filter_func_t func_pitch_filter; /* mandatory in filter mode 2 only */
    eis_filter_func_t func_yaw_filter;
    eis_filter_func_t func_rotate_filter;
    uint8_t reserved_232[16];
    uint16_t pitch_filter_scale;  /* bias window, gyro samples; 0 = 128 */
    uint16_t flags;               /* EIS_FLAG_* */
    uint16_t yaw_filter_scale;    /* bias window, gyro samples; 0 = 64 */
    uint16_t rotate_filter_scale; /* bias window, gyro samples; 0 = 128 */
    /* gyro samples the exposure window is moved, positive = later */
    int8_t gyro_sample_offset;
    /* with EIS_FLAG_SMOOTH_FILTER: the corner of the smoothing, in 0.01 Hz
     * (1 to 255: 0.01 to 2.55 Hz); 0 = 0.20 Hz.  Lower keeps the view
     * steadier and needs more room; not read without the flag. */
    uint8_t smooth_corner_chz;
    uint8_t reserved_258[6];
    eis_callback_ops_t eis_callback_ops; /* get_stats_rt mandatory */
    /* mandatory in lut mode: memory for the library's tables, lut_radius.total
     * + 1 + the whole part of the last radius doubles; valid until the next
     * set-up */
    void *lut_mem_addr;
    int32_t lut_mem_size; /* bytes; non-zero whenever lut_mem_addr is set */
    uint8_t reserved_300[4];
    uint32_t lut_mode; /* EIS_LUT_MODE_* */
    uint8_t reserved_308[4];
    /* degrees, the full field of view across the optical centre (the
     * diagonal one for a radius table that covers premain's corners); read
     * only in lut mode, where the table spans half of it, and above 180 (see
     * "Geometry") */
    float lens_fov;
    uint8_t reserved_316[4];
    eis_lut_radius_t lut_radius; /* lut mode only */
    uint32_t vibration_control;  /* EIS_VIB_* */
    /* rad/s, dead band of the detector; values up to 0.01 become 0.01 */
    float vibration_sensitivity;
    uint8_t reserved_344[4];
    eis_point_f32_t opt_center; /* premain pixels, 0 = centre of premain */
    uint8_t reserved_356[4];
    eis_frame_sync_ops_t eis_frame_sync; /* func_apply_frame_sync mandatory */
    uint8_t reserved_368[8];
    uint8_t channel_id;     /* must equal the channel of the call */
    uint8_t modes;          /* EIS_MODES(sensor_mode, filter_mode) */
    uint8_t warp_calc_mode; /* EIS_WARP_CALC_* */
    uint8_t axis_bypass;    /* EIS_BYPASS_* */
    uint32_t roi_control;   /* EIS_ROI_ENABLE */
    /* premain pixels, with EIS_ROI_ENABLE: the centre of the view; a window
     * of the eis_output size around it must lie inside premain */
    eis_point_i16_t roi_center;
    uint8_t reserved_388[4];
} eis_setup_t;

/* Application context registered after setup (setup clears it). */
typedef struct eis_user_context_s {
    void *pdata; /* must not be NULL; handed back in every callback record */
    uint8_t reserved[120];
} eis_user_context_t;

/* Filled by eis_version(): the version of the loaded library, to compare with
 * EIS_VERSION_* of the header an application was built against. */
typedef struct eis_version_s {
    uint32_t major;
    uint32_t minor;
    uint32_t patch;
    uint32_t date; /* 0xYYYYMMDD */
    char description[64];
} eis_version_t;

/* Filled by eis_get_vibrate_frequency_mc(). */
typedef struct eis_vibrate_freq_s {
    float pitch; /* Hz, last accepted frequency, 0 when none */
    float yaw;
    float rotate;
    uint32_t reserved; /* always 0 */
} eis_vibrate_freq_t;

/* ------------------------------------------------------------------ */
/* Exported functions                                                  */
/* ------------------------------------------------------------------ */

/* Validate the record and initialise the channel from it.  The channel must
 * not be running; setup clears everything held before, including the user
 * context, the motion state and the frame counters.  0; -1 channel above 3 or record refused (a
 * NULL record included); -2 running or initialisation failed (the channel is then not set up). */
EIS_API int eis_setup_mc(uint32_t channel, const eis_setup_t *setup);
/* eis_setup_mc() on channel 0.  The two deprecated pointers are never used;
 * a non-NULL one is reported. */
EIS_API int eis_setup(const eis_setup_t *setup, void *deprecated_apply_warp,
                      void *deprecated_get_stat);
/* Store a copy of the user context.  Register it after setup.  0; -1 channel
 * above 3, ctx NULL, or ctx->pdata NULL (nothing is then stored). */
EIS_API int eis_setup_user_context(uint32_t channel, const eis_user_context_t *ctx);
/* Start the channel's worker thread (and, in warp_calc_mode 0, its two
 * half-grid threads), with the caller's scheduling and CPU affinity.  0 (also
 * when already running); -1 channel above 3; -2 not set up or thread not
 * started. */
EIS_API int eis_open_mc(uint32_t channel);
EIS_API int eis_open(void);
/* Stop and join the worker; with restore_vin_fov_at_close set (in the
 * channel's rt_param as the last frame left it), send one full-field-of-view
 * command on the caller's thread.  That happens on every close of a set-up
 * channel, also when it is not running: closing twice sends it twice.  The
 * motion state and the counters stay for the next open.  0 (also when not
 * running); -1 channel above 3; -2 not set up or restore failed. */
EIS_API int eis_close_mc(uint32_t channel);
EIS_API int eis_close(void);
/* Switch the sending of warp commands (bit 0 of enable), from the next
 * frame on; a disabled channel keeps integrating.  Closing a running channel
 * disables it: after a re-open nothing is sent until this is called again
 * (the first frame dropped for it after an open is logged at info level).
 * 0; -1
 * channel above 3; -2 not set up. */
EIS_API int eis_enable_mc(uint32_t channel, uint32_t enable);
EIS_API int eis_enable(uint32_t enable);
/* Copy the version record.  0; -1 version NULL. */
EIS_API int eis_version(eis_version_t *version);
/* Last accepted vibration frequency per axis.  0; -1 channel above 3 or freq
 * NULL; -2 detection off. */
EIS_API int eis_get_vibrate_frequency_mc(uint32_t channel, eis_vibrate_freq_t *freq);
EIS_API int get_vibrate_frequency(eis_vibrate_freq_t *freq);
/* Print the sections of module_map (EIS_MODULE_*) of a channel's
 * configuration, and with EIS_MODULE_COUNTERS its frame counters, to stream,
 * beside the worker: values the worker updates per frame show their latest
 * state.  0 (also for an empty map, which prints nothing); -1 channel above
 * 3; -2 stream NULL. */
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
EIS_CHECK_OFFSET(eis_setup_t, smooth_corner_chz, 257);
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
