// A progress bar on stderr, drawn only when stderr is a terminal.
#ifndef EIS_SIM_PROGRESS_H
#define EIS_SIM_PROGRESS_H

#include <string>

namespace eis_sim {

class ProgressBar {
public:
    explicit ProgressBar(std::string label, bool enabled = true);
    ~ProgressBar();
    void update(int done, int total);
    void finish();

private:
    std::string label_;
    bool active_;
    int last_permille_ = -1;
};

}  // namespace eis_sim

#endif
