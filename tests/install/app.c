/*
 * The smallest application of an installed libeis: it reports the library it
 * loaded beside the header it was built with, then sets up, opens and closes
 * channel 0.  The package tests build it against an installed tree; the
 * version test runs the copy built with the library.
 *
 * Prints "library M.m.p" and "header M.m.p", then one "name: result" line
 * per call; exits 0 only when every call succeeded.
 */
#include <stdio.h>
#include <string.h>

#include "eis.h"

static int16_t g_hor_table[EIS_WARP_TABLE_BUFFER_SIZE / sizeof(int16_t)];
static int16_t g_ver_table[EIS_WARP_TABLE_BUFFER_SIZE / sizeof(int16_t)];
static int g_camera; /* stands for the application state behind pdata */

/* No frame ever arrives: the worker keeps asking until the channel closes. */
static int get_stats_rt(eis_stats_t *stats, eis_frame_info_t *info) {
    (void)stats;
    (void)info;
    return 1;
}

static void on_frame_sync(eis_warp_cmd_t *cmd, eis_sync_info_t *sync) {
    (void)cmd;
    (void)sync;
}

/* A 1920x1080 rolling-shutter sensor at 30 fps with a 1 kHz gyroscope. */
static void fill_setup(eis_setup_t *s) {
    memset(s, 0, sizeof *s);
    s->accel_full_scale_range = 4.0;
    s->accel_lsb = 8192.0;
    s->gyro_full_scale_range = 2000.0;
    s->gyro_lsb = 16.4;
    s->gyro_sample_rate = 1000;
    s->gravity_axis = 2;
    s->vin.width = 1920;
    s->vin.height = 1080;
    s->vin_bin.x = 1;
    s->vin_bin.y = 1;
    s->vin_cell.x = 2.0;
    s->vin_cell.y = 2.0;
    s->vin_frame_rate = 30.0;
    s->vin_vblank = 1.0;
    s->modes = EIS_MODES(EIS_SENSOR_ROLLING_SHUTTER_LINEAR, EIS_FILTER_ACTION);
    s->premain_input.width = 1920;
    s->premain_input.height = 1080;
    s->premain.width = 1920;
    s->premain.height = 1080;
    s->output.width = 1920;
    s->output.height = 1080;
    s->eis_output.width = 1728;
    s->eis_output.height = 976;
    s->lens_focal_length = 3000;
    s->lens_fov = 120.0f;
    s->hor_table_addr = g_hor_table;
    s->ver_table_addr = g_ver_table;
    s->eis_callback_ops.get_stats_rt = get_stats_rt;
    s->eis_frame_sync.func_apply_frame_sync = on_frame_sync;
}

static int report(const char *call, int rc) {
    printf("%s: %d\n", call, rc);
    return rc != 0;
}

int main(void) {
    eis_version_t version;
    eis_setup_t setup;
    eis_user_context_t user;
    int failed = 0;

    if (report("eis_version", eis_version(&version))) return 1;
    printf("library %u.%u.%u\n", (unsigned)version.major, (unsigned)version.minor,
           (unsigned)version.patch);
    printf("header %d.%d.%d\n", EIS_VERSION_MAJOR, EIS_VERSION_MINOR, EIS_VERSION_PATCH);

    fill_setup(&setup);
    if (report("eis_setup_mc", eis_setup_mc(0, &setup))) return 1;
    memset(&user, 0, sizeof user);
    user.pdata = &g_camera;
    if (report("eis_setup_user_context", eis_setup_user_context(0, &user))) return 1;
    if (report("eis_open_mc", eis_open_mc(0))) return 1;
    failed |= report("eis_close_mc", eis_close_mc(0));
    return failed;
}
