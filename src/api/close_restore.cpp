// The restore at close: leaves the warp engine reading the whole image with
// no displacement, so the stream stays usable after stabilisation stops.
#include "api/close_restore.h"

#include <cassert>
#include <cstddef>
#include <cstring>

#include "channel/reentry.h"
#include "init/grid_layout.h"
#include "utils_log.h"

namespace eis {

namespace {

constexpr const char *kStep = "do_restore_vin_fov_at_close";

// The engine's fixed parameter of the vertical table.
constexpr uint64_t VER_PARAM = 0x6000;

// Everything from valid up to ver_param is rewritten by the full-view
// command; the leading reserved bytes and ver_param itself are not.
constexpr size_t FULL_VIEW_CLEAR_BEGIN = offsetof(eis_warp_cmd_t, valid);
constexpr size_t FULL_VIEW_CLEAR_END = offsetof(eis_warp_cmd_t, ver_param);

void build_full_view_command(eis_context_t &ctx) {
    eis_warp_cmd_t &cmd = ctx.warp_cmd;
    std::memset(reinterpret_cast<uint8_t *>(&cmd) + FULL_VIEW_CLEAR_BEGIN, 0,
                FULL_VIEW_CLEAR_END - FULL_VIEW_CLEAR_BEGIN);
    cmd.valid = 1;
    cmd.cmd_flags = static_cast<uint8_t>(cmd.cmd_flags | EIS_CMD_FULL_VIEW);
    cmd.input_x = 0;
    cmd.input_y = 0;
    cmd.input_width = ctx.vin_area.width;
    cmd.input_height = ctx.vin_area.height;
    cmd.output_width = ctx.output_area.width;
    cmd.output_height = ctx.output_area.height;
    cmd.hor_param = 0;
    cmd.ver_param = VER_PARAM;
}

}  // namespace

int do_restore_vin_fov_at_close(eis_context_t &ctx) {
    log_info(kStep, "Channel %d: Restore to VIN FoV.\n", static_cast<int>(ctx.channel_id));

    build_full_view_command(ctx);

    // Validation refuses a setup without both buffers, so a set-up channel
    // always has them.
    assert(ctx.hor_table.table_addr != nullptr && ctx.ver_table.table_addr != nullptr);
    std::memset(ctx.hor_table.table_addr, 0, EIS_WARP_TABLE_BUFFER_SIZE);
    std::memset(ctx.ver_table.table_addr, 0, EIS_WARP_TABLE_BUFFER_SIZE);

    // sync_info keeps the pts the worker last left in it (0 when no frame
    // arrived since the setup), but names this channel and the application's
    // current pdata like every other frame-sync record: frames that were
    // delivered and never sent leave both unwritten.
    ctx.sync_info.channel = static_cast<uint8_t>(ctx.channel_id);
    if (void *pdata = user_pdata(ctx)) ctx.sync_info.pdata = pdata;
    {
        // state_lock is held around the call: a setup, open or close of this
        // channel from inside it is refused instead of waiting for itself.
        callback_scope in_callback(ctx.channel_id);
        ctx.func_apply_frame_sync(&ctx.warp_cmd, &ctx.sync_info);
    }

    // The full-view command wiped the grid members of warp_cmd; lay them out
    // again so a later open starts from a complete command.
    if (init_warp_table_density(ctx.channel_id, ctx) < 0) {
        log_error(kStep, "Fail to Re-init EIS warp table density.\n");
        return EIS_ERR_STATE;
    }
    return EIS_OK;
}

}  // namespace eis
