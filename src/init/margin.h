#ifndef EIS_INIT_MARGIN_H
#define EIS_INIT_MARGIN_H

#include "channel/context.h"

namespace eis {

// Angular margins per axis and the adaptive margin ratio.  The roll margin
// is the true roll room, so init_true_room runs first.  Cannot fail.
void init_eis_margin(eis_context_t &ctx, const eis_setup_t &setup);

}  // namespace eis

#endif
