/*
 * Example application: the whole calling order of libeis, driven by a
 * simulated camera.
 *
 *   1. fill a setup record (1920x1080 sensor at 30 fps, 1 kHz gyroscope) and
 *      provide the two warp-table buffers;
 *   2. eis_setup_mc(), then eis_setup_user_context() (setup clears the
 *      context, so the user context comes after it);
 *   3. eis_open_mc() starts the worker thread, eis_enable_mc(.., 1) asks for
 *      warp commands;
 *   4. the worker calls get_stats_rt() once per frame: this program plays the
 *      camera driver and blocks until the next frame is due, then hands over
 *      the frame's gyroscope samples and timing;
 *   5. the worker hands every warp command to on_frame_sync(), where a real
 *      application would program its warp engine; here a line is printed;
 *   6. after about three seconds: a summary, the vibration frequency query,
 *      the context dump, eis_enable_mc(.., 0) and eis_close_mc(), which
 *      restores the full field of view with one last command;
 *   7. the channel is opened again: closing disabled it, so its frames are
 *      dropped until eis_enable_mc(.., 1) is called once more; the frame
 *      counters show those frames (and any that arrived while the new
 *      half-grid threads were starting); then the last close.
 * Every channel-taking call uses its _mc form on channel 0, as the README's
 * calling order does.
 *
 * The simulated motion is a hand-held shake: a slow pan of a few degrees plus
 * a small 8 Hz vibration, so the input window is seen moving with the shake
 * to cancel it, while the slow pan passes through as intended motion.
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "eis.h"

#define FRAME_RATE_HZ 30
#define GYRO_RATE_HZ 1000
#define GYRO_LSB 16.4 /* counts per degree per second */
#define RUN_FRAMES (3 * FRAME_RATE_HZ)
#define REOPEN_DISABLED_FRAMES 10 /* frames after the re-open, before the enable */
#define REOPEN_ENABLED_FRAMES 30
#define PTS_PER_FRAME 3000u /* 90 kHz time stamps */
#define SHUTTER_MS 8.0f
#define VBLANK_MS 1.0

#define TWO_PI (2.0 * 3.14159265358979323846)

/* Everything the two threads share is guarded by `lock`: the driver state is
 * changed on the worker thread inside the callbacks and read by main. */
typedef struct camera_s {
    pthread_mutex_t lock;
    pthread_cond_t changed;
    int streaming;         /* main starts and stops the sensor */
    int stream_done;       /* the worker asked for a frame after the last one */
    unsigned frames_sent;  /* frames delivered by get_stats_rt */
    unsigned stream_end;   /* the sensor stops once this many were delivered */
    uint32_t gyro_counter; /* running gyroscope sample counter */
    uint32_t pts;
    struct timespec next_frame; /* CLOCK_MONOTONIC time the next frame is due */

    /* What came back through on_frame_sync. */
    unsigned commands;
    uint32_t min_x, max_x, min_y, max_y;
    int closing; /* the next command is the restore at close */
} camera_t;

static camera_t g_camera;

/* The warp engine's tables: the library writes the displacement grids here. */
static int16_t g_hor_table[EIS_WARP_TABLE_BUFFER_SIZE / sizeof(int16_t)];
static int16_t g_ver_table[EIS_WARP_TABLE_BUFFER_SIZE / sizeof(int16_t)];

/* ------------------------------------------------------------------ */
/* Simulated motion                                                    */
/* ------------------------------------------------------------------ */

/* One sine component of the motion: amplitude_deg * sin(2 pi hz (t + delay_s)). */
typedef struct wave_s {
    double amplitude_deg;
    double hz;
    double delay_s;
} wave_t;

/* A hand-held shake: yaw pans 3 degrees at 0.5 Hz and pitch 1 degree at
 * 0.3 Hz (intended motion, which the stabilisation follows), and both carry a
 * 0.3 degree vibration at 8 Hz (the shake it removes); roll only vibrates. */
static const wave_t kYawPan = {3.0, 0.5, 0.0};
static const wave_t kPitchPan = {1.0, 0.3, 0.0};
static const wave_t kYawShake = {0.3, 8.0, 0.0};
static const wave_t kPitchShake = {0.3, 8.0, 0.01};
static const wave_t kRollShake = {0.1, 8.0, 0.0};

static double wave_angle(const wave_t *w, double t) {
    return w->amplitude_deg * sin(TWO_PI * w->hz * (t + w->delay_s));
}

/* Its angular rate in degrees per second: the derivative. */
static double wave_rate(const wave_t *w, double t) {
    return w->amplitude_deg * TWO_PI * w->hz * cos(TWO_PI * w->hz * (t + w->delay_s));
}

static int16_t to_counts(double deg_per_s) {
    double c = deg_per_s * GYRO_LSB;
    if (c > 32767.0) c = 32767.0;
    if (c < -32768.0) c = -32768.0;
    return (int16_t)lround(c);
}

/* One gyroscope sample as the sensor reports it: rate counts per axis. */
static void shake_sample(eis_gyro_sample_t *s, uint32_t counter) {
    const double t = (double)counter / GYRO_RATE_HZ;
    memset(s, 0, sizeof *s);
    s->counter = counter;
    s->gyro_z = to_counts(wave_rate(&kYawPan, t) + wave_rate(&kYawShake, t));     /* yaw */
    s->gyro_y = to_counts(wave_rate(&kPitchPan, t) + wave_rate(&kPitchShake, t)); /* pitch */
    s->gyro_x = to_counts(wave_rate(&kRollShake, t));                             /* roll */
}

/* ------------------------------------------------------------------ */
/* Callbacks (called on the channel's worker thread)                   */
/* ------------------------------------------------------------------ */

static void add_ns(struct timespec *ts, long ns) {
    ts->tv_nsec += ns;
    while (ts->tv_nsec >= 1000000000L) {
        ts->tv_nsec -= 1000000000L;
        ts->tv_sec += 1;
    }
}

static void sleep_until(const struct timespec *deadline) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, deadline, NULL) == EINTR) {
    }
}

/* The camera driver: wait for the next frame's end of exposure, then deliver
 * its gyroscope samples and timing.  Returns 1 (nothing yet) while the sensor
 * is not streaming; never blocks for more than one frame period, so a close
 * is never held up for long. */
static int get_stats_rt(eis_stats_t *stats, eis_frame_info_t *info) {
    camera_t *cam = (camera_t *)info->pdata;
    const struct timespec one_period = {0, 1000000000L / FRAME_RATE_HZ};
    struct timespec due;
    unsigned frame;
    uint32_t first, last, n;

    pthread_mutex_lock(&cam->lock);
    if (cam->streaming && cam->frames_sent >= cam->stream_end) {
        /* The worker is back after the last frame: it has been handled. */
        cam->streaming = 0;
        cam->stream_done = 1;
        pthread_cond_broadcast(&cam->changed);
    }
    if (!cam->streaming) {
        pthread_mutex_unlock(&cam->lock);
        nanosleep(&one_period, NULL);
        return 1;
    }
    due = cam->next_frame;
    add_ns(&cam->next_frame, one_period.tv_nsec);
    pthread_mutex_unlock(&cam->lock);
    sleep_until(&due);

    pthread_mutex_lock(&cam->lock);
    frame = cam->frames_sent++;
    /* 1000 Hz over 30 fps: 33 or 34 samples per frame, no sample lost. */
    first = cam->gyro_counter;
    last = (uint32_t)(((uint64_t)(frame + 1) * GYRO_RATE_HZ) / FRAME_RATE_HZ);
    n = last - first;
    cam->gyro_counter = last;
    cam->pts += PTS_PER_FRAME;

    stats->sample_count = n;
    for (uint32_t i = 0; i < n; ++i) shake_sample(&stats->samples[i], first + i);

    info->frame_pts = cam->pts;
    info->shutter_time = SHUTTER_MS;
    if (frame == 0) {
        /* Tell the library the sensor's actual timing once. */
        info->info_flags = EIS_INFO_TIMING_UPDATE;
        info->frame_rate = FRAME_RATE_HZ * 1000u; /* mHz */
        info->vblank = VBLANK_MS;
    }
    pthread_cond_broadcast(&cam->changed);
    pthread_mutex_unlock(&cam->lock);
    return 0;
}

/* The warp command for a frame (or, at close, the full field of view).  A
 * real application programs its warp engine from cmd and the two tables
 * before returning; the next frame rewrites them. */
static void on_frame_sync(eis_warp_cmd_t *cmd, eis_sync_info_t *sync) {
    camera_t *cam = (camera_t *)sync->pdata;
    int closing;

    pthread_mutex_lock(&cam->lock);
    closing = cam->closing;
    if (!closing) {
        if (cam->commands == 0 || cmd->input_x < cam->min_x) cam->min_x = cmd->input_x;
        if (cam->commands == 0 || cmd->input_x > cam->max_x) cam->max_x = cmd->input_x;
        if (cam->commands == 0 || cmd->input_y < cam->min_y) cam->min_y = cmd->input_y;
        if (cam->commands == 0 || cmd->input_y > cam->max_y) cam->max_y = cmd->input_y;
        cam->commands++;
    }
    pthread_mutex_unlock(&cam->lock);

    if (closing) {
        printf("close pts %6u  input %4ux%-4u at (%3u, %3u)  tables %ux%u / %ux%u%s\n",
               (unsigned)sync->frame_pts, (unsigned)cmd->input_width, (unsigned)cmd->input_height,
               (unsigned)cmd->input_x, (unsigned)cmd->input_y, (unsigned)cmd->hor_rows,
               (unsigned)cmd->hor_cols, (unsigned)cmd->ver_rows, (unsigned)cmd->ver_cols,
               (cmd->cmd_flags & EIS_CMD_FULL_VIEW) ? "  (full field of view)" : "");
    } else {
        /* The 8 Hz shake at the middle of the frame's exposure, for comparison
         * with the window's movement. */
        const double t = ((double)(sync->frame_pts / PTS_PER_FRAME) - 0.5) / FRAME_RATE_HZ;
        printf(
            "frame pts %6u  input %4ux%-4u at (%3u, %3u)  hor %2ux%-2u  ver %2ux%-2u"
            "  shake yaw %+.2f pitch %+.2f deg\n",
            (unsigned)sync->frame_pts, (unsigned)cmd->input_width, (unsigned)cmd->input_height,
            (unsigned)cmd->input_x, (unsigned)cmd->input_y, (unsigned)cmd->hor_rows,
            (unsigned)cmd->hor_cols, (unsigned)cmd->ver_rows, (unsigned)cmd->ver_cols,
            wave_angle(&kYawShake, t), wave_angle(&kPitchShake, t));
    }
    fflush(stdout);
}

/* ------------------------------------------------------------------ */
/* Set-up record                                                       */
/* ------------------------------------------------------------------ */

static void fill_setup(eis_setup_t *s) {
    memset(s, 0, sizeof *s);
    /* Inertial sensor: 2000 deg/s range, 16.4 counts per deg/s, 1 kHz. */
    s->accel_full_scale_range = 4.0;
    s->accel_lsb = 8192.0;
    s->gyro_full_scale_range = 2000.0;
    s->gyro_lsb = GYRO_LSB;
    s->gyro_sample_rate = GYRO_RATE_HZ;
    s->gravity_axis = 2;

    /* Image sensor: 1920x1080, 2 um cells, 30 fps, 1 ms blanking. */
    s->vin.width = 1920;
    s->vin.height = 1080;
    s->vin_bin.x = 1;
    s->vin_bin.y = 1;
    s->vin_cell.x = 2.0;
    s->vin_cell.y = 2.0;
    s->vin_frame_rate = FRAME_RATE_HZ;
    s->vin_vblank = VBLANK_MS;
    s->modes = EIS_MODES(EIS_SENSOR_ROLLING_SHUTTER_LINEAR, EIS_FILTER_ACTION);

    /* Pipeline: the warp reads the full sensor image and writes a 1728x976
     * stabilised window, leaving a margin for the correction. */
    s->premain_input.width = 1920;
    s->premain_input.height = 1080;
    s->premain.width = 1920;
    s->premain.height = 1080;
    s->output.width = 1920;
    s->output.height = 1080;
    s->eis_output.width = 1728;
    s->eis_output.height = 976;

    /* Lens: 3 mm focal length, 120 degrees field of view. */
    s->lens_focal_length = 3000;
    s->lens_fov = 120.0f;

    /* Buffers and callbacks owned by the application. */
    s->hor_table_addr = g_hor_table;
    s->ver_table_addr = g_ver_table;
    s->eis_callback_ops.get_stats_rt = get_stats_rt;
    s->eis_frame_sync.func_apply_frame_sync = on_frame_sync;

    s->flags = EIS_FLAG_RESTORE_VIN_FOV_AT_CLOSE;
    s->warp_calc_mode = EIS_WARP_CALC_HALF_GRID_THREADS;
    s->vibration_control = EIS_VIB_DETECT_ENABLE;
    s->vibration_sensitivity = 0.05f; /* rad/s */
    s->channel_id = 0;
}

/* ------------------------------------------------------------------ */

/* Streams `frames` more frames, the first one frame period from now, and
 * waits until the worker has handled the last of them; gives up after 10 s. */
static int stream_frames(camera_t *cam, unsigned frames) {
    struct timespec limit;
    int done;

    pthread_mutex_lock(&cam->lock);
    clock_gettime(CLOCK_MONOTONIC, &cam->next_frame);
    add_ns(&cam->next_frame, 1000000000L / FRAME_RATE_HZ);
    cam->stream_end = cam->frames_sent + frames;
    cam->stream_done = 0;
    cam->streaming = 1;
    pthread_mutex_unlock(&cam->lock);

    clock_gettime(CLOCK_REALTIME, &limit);
    limit.tv_sec += 10;
    pthread_mutex_lock(&cam->lock);
    while (!cam->stream_done) {
        if (pthread_cond_timedwait(&cam->changed, &cam->lock, &limit) == ETIMEDOUT) break;
    }
    done = cam->stream_done;
    pthread_mutex_unlock(&cam->lock);
    if (!done) printf("the worker did not come back within 10 s\n");
    return done;
}

/* Commands received so far (the restore at close not counted). */
static unsigned commands_of(camera_t *cam) {
    unsigned n;
    pthread_mutex_lock(&cam->lock);
    n = cam->commands;
    pthread_mutex_unlock(&cam->lock);
    return n;
}

static void set_closing(camera_t *cam, int closing) {
    pthread_mutex_lock(&cam->lock);
    cam->closing = closing;
    pthread_mutex_unlock(&cam->lock);
}

int main(void) {
    camera_t *cam = &g_camera;
    eis_version_t version;
    eis_setup_t setup;
    eis_user_context_t user;
    eis_vibrate_freq_t vib;
    unsigned before;
    int rc;

    pthread_mutex_init(&cam->lock, NULL);
    pthread_cond_init(&cam->changed, NULL);

    if (eis_version(&version) == 0)
        printf("%s %u.%u.%u\n", version.description, (unsigned)version.major,
               (unsigned)version.minor, (unsigned)version.patch);

    fill_setup(&setup);
    rc = eis_setup_mc(0, &setup);
    printf("eis_setup_mc: %d\n", rc);
    if (rc != 0) return 1;

    memset(&user, 0, sizeof user);
    user.pdata = cam; /* handed back in every callback record */
    rc = eis_setup_user_context(0, &user);
    printf("eis_setup_user_context: %d\n", rc);

    rc = eis_open_mc(0);
    printf("eis_open_mc: %d\n", rc);
    if (rc != 0) return 1;
    rc = eis_enable_mc(0, 1);
    printf("eis_enable_mc: %d\n", rc);

    printf(
        "\nOne line per warp command: frame pts, input window (width x height at x, y\n"
        "from the top left of the sensor image), horizontal and vertical table rows x\n"
        "columns, and the simulated 8 Hz shake at that frame.\n");

    /* Start the sensor. */
    stream_frames(cam, RUN_FRAMES);

    pthread_mutex_lock(&cam->lock);
    printf("\nsummary: %u frames delivered, %u warp commands received\n", cam->frames_sent,
           cam->commands);
    if (cam->commands > 0)
        printf("input window moved: input_x %u .. %u (%u pixels), input_y %u .. %u (%u pixels)\n",
               (unsigned)cam->min_x, (unsigned)cam->max_x, (unsigned)(cam->max_x - cam->min_x),
               (unsigned)cam->min_y, (unsigned)cam->max_y, (unsigned)(cam->max_y - cam->min_y));
    pthread_mutex_unlock(&cam->lock);

    rc = eis_get_vibrate_frequency_mc(0, &vib);
    if (rc == 0)
        printf("vibration frequency: pitch %.2f Hz, yaw %.2f Hz, rotate %.2f Hz\n",
               (double)vib.pitch, (double)vib.yaw, (double)vib.rotate);
    else
        printf("eis_get_vibrate_frequency_mc: %d\n", rc);

    printf("\n");
    /* The configuration, then the frame counters: how many frames were
     * delivered and sent, and why any others got no command. */
    rc = eis_dump_context(0, stdout, EIS_MODULE_ALL | EIS_MODULE_COUNTERS);
    printf("eis_dump_context: %d\n\n", rc);

    /* Disabled, the worker keeps integrating and sends nothing.  Close stops
     * the worker, then sends the full-field-of-view command on this thread:
     * the line printed by on_frame_sync. */
    rc = eis_enable_mc(0, 0);
    printf("eis_enable_mc: %d\n", rc);
    set_closing(cam, 1);
    rc = eis_close_mc(0);
    printf("eis_close_mc: %d\n", rc);
    set_closing(cam, 0);

    /* Closing disabled the channel: after the new open its frames are
     * dropped (the first one is logged at info level) until it is enabled
     * again. */
    printf("\nOpen again, then enable after %u frames:\n", (unsigned)REOPEN_DISABLED_FRAMES);
    rc = eis_open_mc(0);
    printf("eis_open_mc: %d\n", rc);
    if (rc != 0) return 1;
    before = commands_of(cam);
    stream_frames(cam, REOPEN_DISABLED_FRAMES);
    printf("reopened, disabled: %u warp commands\n", commands_of(cam) - before);
    rc = eis_enable_mc(0, 1);
    printf("eis_enable_mc: %d\n", rc);
    before = commands_of(cam);
    stream_frames(cam, REOPEN_ENABLED_FRAMES);
    printf("reopened, enabled: %u warp commands for %u frames\n", commands_of(cam) - before,
           (unsigned)REOPEN_ENABLED_FRAMES);

    /* The counters survive close and open: "Dropped disabled" holds the
     * frames before the enable, "Dropped half-grid" any frame that arrived
     * before both new half-grid threads had started (one or two when a frame
     * follows the open at once; none here, where the first comes a frame
     * period later). */
    rc = eis_dump_context(0, stdout, EIS_MODULE_COUNTERS);
    printf("eis_dump_context: %d\n\n", rc);

    set_closing(cam, 1);
    rc = eis_close_mc(0);
    printf("eis_close_mc: %d\n", rc);

    pthread_cond_destroy(&cam->changed);
    pthread_mutex_destroy(&cam->lock);
    return 0;
}
