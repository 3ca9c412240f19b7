/*
 * Redraws one line on stderr in place as work advances, whenever the permille changes, until
 * finish() or the destructor ends it.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace eis_sim {

ProgressBar::ProgressBar(std::string label, bool enabled)
    : label_(std::move(label)), active_(enabled && isatty(STDERR_FILENO) != 0) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::update(int done, int total) {
    if (!active_ || total <= 0) return;
    // 1000LL keeps the product from overflowing int; 1 of 3 gives 333, hence 13 of 40 cells and
    // 33%.
    const int permille = static_cast<int>(1000LL * done / total);
    if (permille == last_permille_) return;
    last_permille_ = permille;
    const int width = 40;
    const int filled = permille * width / 1000;
    std::fprintf(stderr, "\r%s [", label_.c_str());
    for (int i = 0; i < width; ++i) std::fputc(i < filled ? '#' : '.', stderr);
    std::fprintf(stderr, "] %3d%% (%d/%d)", permille / 10, done, total);
    std::fflush(stderr);
}

void ProgressBar::finish() {
    if (!active_) return;
    // Ends the line if a bar was drawn.
    if (last_permille_ >= 0) std::fprintf(stderr, "\n");
    active_ = false;
}

}  // namespace eis_sim
