#ifndef EIS_API_CLOSE_RESTORE_H
#define EIS_API_CLOSE_RESTORE_H

#include "channel/context.h"

namespace eis {

// Sends one full-field-of-view command (the whole premain image, no tables)
// and lays the warp grids out again for a later open.  Runs on the caller's
// thread of eis_close_mc with state_lock held and no worker alive.  0, or -2
// when the grids cannot be laid out again (the command was still sent).
int do_restore_vin_fov_at_close(eis_context_t &ctx);

}  // namespace eis

#endif
