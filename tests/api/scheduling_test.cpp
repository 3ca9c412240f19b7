// What an integrator relies on to give a channel's threads their priority and
// CPU: the worker and its half-grid threads take the scheduling policy and
// CPU affinity of the thread that opens the channel, and get_stats_rt runs
// on the worker, where it may change that thread's own scheduling.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "eis.h"
#include "support/fake_app.h"
#include "support/log_capture.h"

namespace {

using eis_test::FakeApp;
using eis_test::make_frame;
namespace logs = eis_test::log_capture;

struct Placement {
    int policy = -1;
    cpu_set_t cpus{};
};

Placement placement_of(pid_t tid) {
    Placement p;
    p.policy = sched_getscheduler(tid);
    CPU_ZERO(&p.cpus);
    sched_getaffinity(tid, sizeof p.cpus, &p.cpus);
    return p;
}

// The process's threads by name.
std::map<std::string, pid_t> threads_by_name() {
    std::map<std::string, pid_t> out;
    DIR *dir = opendir("/proc/self/task");
    if (dir == nullptr) return out;
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        out[name] = static_cast<pid_t>(std::stol(e->d_name));
    }
    closedir(dir);
    return out;
}

// SCHED_BATCH and a one-CPU affinity need no privilege, and differ from what
// the test's own threads have.
TEST(Scheduling, ChannelThreadsTakeTheOpenersPolicyAndCpus) {
    logs::clear();
    cpu_set_t one;
    CPU_ZERO(&one);
    ASSERT_EQ(sched_getaffinity(0, sizeof one, &one), 0);
    int cpu = 0;
    while (!CPU_ISSET(cpu, &one)) ++cpu;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);

    FakeApp app(1);
    app.setup().warp_calc_mode = EIS_WARP_CALC_HALF_GRID_THREADS;
    ASSERT_EQ(app.do_setup(), EIS_OK) << logs::dump();
    std::atomic<int> worker_policy{-1};
    app.set_stats_hook([&](eis_stats_t *, eis_frame_info_t *) {
        worker_policy = sched_getscheduler(0);
        return 1;
    });

    std::thread opener([&] {
        sched_param param{};
        ASSERT_EQ(pthread_setschedparam(pthread_self(), SCHED_BATCH, &param), 0);
        ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
        ASSERT_EQ(app.open(), EIS_OK);
    });
    opener.join();
    ASSERT_TRUE(app.wait_calls(1)) << logs::dump();
    // The call is counted before the hook runs: wait for the hook itself,
    // which a slow machine (an emulated one) may not have reached yet.
    for (int i = 0; i < 500 && worker_policy.load() == -1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    std::map<std::string, pid_t> threads = threads_by_name();
    for (const char *name : {"generate_warp_v", "top_half_vcoord", "bottom_half_vco"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(threads.count(name), 1u);
        const Placement p = placement_of(threads[name]);
        EXPECT_EQ(p.policy, SCHED_BATCH);
        EXPECT_TRUE(CPU_EQUAL(&p.cpus, &one));
    }
    EXPECT_EQ(worker_policy.load(), SCHED_BATCH);
    ASSERT_EQ(app.close(), EIS_OK);
}

}  // namespace
