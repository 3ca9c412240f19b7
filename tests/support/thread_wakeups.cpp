/*
 * Walks this process's threads under /proc/self/task, picks those whose comm equals a requested
 * name, and adds up the voluntary switch counter found in each one's status.
 */
#include "support/thread_wakeups.h"

#include <dirent.h>

#include <fstream>
#include <string>

namespace eis_test {

long voluntary_switches(std::initializer_list<const char *> names) {
    DIR *dir = opendir("/proc/self/task");
    if (dir == nullptr) return -1;
    long total = 0;
    while (const dirent *e = readdir(dir)) {
        // Skips "." and ".."; the other entries are thread ids.
        if (e->d_name[0] == '.') continue;
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(task + "/comm");
        std::string name;
        std::getline(comm, name);
        bool wanted = false;
        for (const char *n : names) wanted = wanted || name == n;
        if (!wanted) continue;
        std::ifstream status(task + "/status");
        std::string line;
        // Matching at position 0 keeps out nonvoluntary_ctxt_switches, which contains the same
        // text.
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += std::stol(line.substr(line.find(':') + 1));
    }
    closedir(dir);
    return total;
}

}  // namespace eis_test
