// Wake-ups of named threads of this process, from the kernel's per-thread
// accounting: every sleep that ends counts one voluntary context switch.
#ifndef EIS_TESTS_THREAD_WAKEUPS_H
#define EIS_TESTS_THREAD_WAKEUPS_H

#include <initializer_list>

namespace eis_test {

// Voluntary context switches so far of every thread whose name is one of
// `names` (as Linux keeps them: at most 15 characters), summed; -1 when the
// accounting cannot be read.
long voluntary_switches(std::initializer_list<const char *> names);

// The two half-grid threads of any channel.
inline long half_grid_wakeups() {
    return voluntary_switches({"top_half_vcoord", "bottom_half_vco"});
}

}  // namespace eis_test

#endif
