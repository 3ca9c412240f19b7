// The benchmark program: Google Benchmark's usual output, then one table of
// the figures that matter, reference and fast path side by side from the
// same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench_setup.h"
#include "channel/context.h"
#include "filter_motion.h"

namespace {

struct result_t {
    double time = 0.0;  // in the benchmark's unit
    std::map<std::string, double> counters;
};

// Keeps one result per benchmark name while the console output goes on as usual. The rows printed
// after the run look their figures up here, so the reporter must outlive the whole table.
class collecting_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            // Failed runs and aggregates such as mean or median are left out, so a stored time
            // comes from a measured run. A failed benchmark therefore has no entry and its row is
            // dropped.
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            std::string name = run.benchmark_name();
            // The library appends this suffix to benchmarks that use manual time. Cutting it lets
            // the frame benchmark be found as "BM_FrameEndToEnd/ldc:0/lut:0/exact:0/fast:1", like
            // the others.
            const std::string manual = "/manual_time";
            if (name.size() > manual.size() &&
                name.compare(name.size() - manual.size(), manual.size(), manual) == 0)
                name.resize(name.size() - manual.size());
            // Repetitions that share a name land in the same entry, so the last one reported wins.
            result_t &r = results[name];
            r.time = run.GetAdjustedRealTime();
            for (const auto &[key, counter] : run.counters) r.counters[key] = counter.value;
        }
        // The base class still gets the full list, including the runs skipped above.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, result_t> results;
};

// The pointer refers into the reporter's map. Null means that no such result was stored, for
// instance because a command-line filter left the benchmark out.
const result_t *find(const collecting_reporter &rep, const std::string &name) {
    const auto it = rep.results.find(name);
    return it == rep.results.end() ? nullptr : &it->second;
}

// Prints reference, fast and their quotient for the two runs whose names differ only in the last
// argument. With a null counter the run's time is compared, otherwise the named counter. If either
// run is absent the row is silently omitted.
void pair_row(const collecting_reporter &rep, const char *label, const std::string &stem,
              const char *counter, int ratio_decimals = 1) {
    const result_t *ref = find(rep, stem + "/fast:0");
    const result_t *fast = find(rep, stem + "/fast:1");
    if (ref == nullptr || fast == nullptr) return;
    const auto value = [&](const result_t &r) {
        if (counter == nullptr) return r.time;
        const auto it = r.counters.find(counter);
        return it == r.counters.end() ? 0.0 : it->second;
    };
    const double a = value(*ref);
    const double b = value(*fast);
    // The ".*" takes its precision from ratio_decimals. The ratio is reference over fast, so 300
    // against 40 prints 7.5x and a value above 1 means the fast path took less time. A fast value
    // of zero prints a ratio of 0 instead of dividing by it.
    std::printf("%-44s %12.1f %12.1f %9.*fx\n", label, a, b, ratio_decimals, b > 0.0 ? a / b : 0.0);
}

// The value goes under the second figure column and the first stays blank, as there is no
// reference to set it against.
void single_row(const collecting_reporter &rep, const char *label, const char *name,
                const char *counter) {
    const result_t *r = find(rep, name);
    if (r == nullptr) return;
    const auto it = r->counters.find(counter);
    if (it == r->counters.end()) return;
    std::printf("%-44s %12s %12.1f\n", label, "", it->second);
}

// A single benchmark's time beside a share of another's (reference) time.
void share_row(const collecting_reporter &rep, const char *label, const char *name,
               const char *of) {
    const result_t *r = find(rep, name);
    const result_t *base = find(rep, of);
    // Written as a negated comparison so that a NaN base is refused along with zero and negative
    // ones.
    if (r == nullptr || base == nullptr || !(base->time > 0.0)) return;
    std::printf("%-44s %12.1f %12.2f %9.1f%%\n", label, base->time, r->time,
                100.0 * r->time / base->time);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows from argv, so whatever is left is a
    // mistake and ends the program before anything is timed.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    collecting_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-44s %12s %12s %10s\n", "case (same run)", "reference", "fast", "ratio");
    // The stem must spell the arguments in the order ldc, lut, exact in which
    // lens_cases_on_both_paths names them; pair_row adds the fast argument. A renamed or reordered
    // argument makes the row vanish without an error.
    pair_row(reporter, "warp step, mode 1, LDC off (us)", "BM_WarpStep/ldc:0/lut:0/exact:0",
             nullptr);
    pair_row(reporter, "warp step, mode 1, LDC on (us)", "BM_WarpStep/ldc:1/lut:0/exact:0",
             nullptr);
    pair_row(reporter, "warp step, mode 1, lens LUT (us)", "BM_WarpStep/ldc:0/lut:1/exact:0",
             nullptr);
    for (int m = 0; m < eis_bench::HOSTILE_MOTIONS; ++m) {
        for (int ldc : {0, 1}) {
            const std::string label = std::string(eis_bench::hostile_motion_name(
                                          static_cast<eis_bench::hostile_motion>(m))) +
                                      (ldc != 0 ? ", LDC on (us)" : ", LDC off (us)");
            // Two decimals keep ratios close to 1 apart: 1.04 would print as 1.0 with the default
            // single one.
            pair_row(
                reporter, label.c_str(),
                "BM_HostileWarpStep/motion:" + std::to_string(m) + "/ldc:" + std::to_string(ldc),
                nullptr, 2);
        }
    }
    // The percentiles are counters that the benchmark sets itself in microseconds, so they do not
    // depend on its display unit.
    pair_row(reporter, "frame, mode 0, LDC off, p50 (us)", "BM_FrameEndToEnd/ldc:0/lut:0/exact:0",
             "p50_us");
    pair_row(reporter, "frame, mode 0, LDC off, p99 (us)", "BM_FrameEndToEnd/ldc:0/lut:0/exact:0",
             "p99_us");
    pair_row(reporter, "frame, mode 0, LDC on, p99 (us)", "BM_FrameEndToEnd/ldc:1/lut:0/exact:0",
             "p99_us");
    pair_row(reporter, "frame, mode 0, lens LUT, p99 (us)", "BM_FrameEndToEnd/ldc:0/lut:1/exact:0",
             "p99_us");
    pair_row(reporter, "exact: warp step, mode 1, LDC off (us)", "BM_WarpStep/ldc:0/lut:0/exact:1",
             nullptr);
    pair_row(reporter, "exact: warp step, mode 1, LDC on (us)", "BM_WarpStep/ldc:1/lut:0/exact:1",
             nullptr);
    pair_row(reporter, "exact: warp step, mode 1, lens LUT (us)", "BM_WarpStep/ldc:0/lut:1/exact:1",
             nullptr);
    pair_row(reporter, "exact: frame, mode 0, LDC off, p99 (us)",
             "BM_FrameEndToEnd/ldc:0/lut:0/exact:1", "p99_us");
    pair_row(reporter, "exact: frame, mode 0, LDC on, p99 (us)",
             "BM_FrameEndToEnd/ldc:1/lut:0/exact:1", "p99_us");
    pair_row(reporter, "exact: frame, mode 0, lens LUT, p99 (us)",
             "BM_FrameEndToEnd/ldc:0/lut:1/exact:1", "p99_us");
    // A second heading, because share_row prints the base time first and then the filter's time as
    // a percentage of it: 2 against 50 gives 4.0%.
    std::printf("%-44s %12s %12s %10s\n", "motion filter, 34 samples (same run)", "warp step",
                "filter", "share");
    share_row(reporter, "action filter vs warp step, LDC off (us)", "BM_FilterPass/smooth:0",
              "BM_WarpStep/ldc:0/lut:0/exact:0/fast:1");
    share_row(reporter, "smooth filter vs warp step, LDC off (us)", "BM_FilterPass/smooth:1",
              "BM_WarpStep/ldc:0/lut:0/exact:0/fast:1");
    // Starts at 1 because motion 0, the quiet shake, is covered by the BM_FilterPass rows above
    // and is not registered for BM_FilterMotion.
    for (int m = 1; m < eis_bench::FILTER_MOTIONS; ++m) {
        for (int smooth : {0, 1}) {
            const std::string label =
                std::string(smooth != 0 ? "smooth" : "action") + " filter, " +
                eis_bench::filter_motion_name(static_cast<eis_bench::filter_motion>(m)) + " (us)";
            // The temporary name string lives until the end of the full call expression, so the
            // pointer stays valid while share_row uses it.
            share_row(reporter, label.c_str(),
                      ("BM_FilterMotion/motion:" + std::to_string(m) +
                       "/smooth:" + std::to_string(smooth))
                          .c_str(),
                      "BM_WarpStep/ldc:0/lut:0/exact:0/fast:1");
        }
    }
    single_row(reporter, "hand-shake round trip, p50 (us)", "BM_HandShake", "p50_us");
    single_row(reporter, "hand-shake round trip, p99 (us)", "BM_HandShake", "p99_us");
    // A fixed iteration count is part of the benchmark's name, and the reporter strips only the
    // manual-time suffix, so it has to be spelled out here.
    single_row(reporter, "idle half-grid thread wake-ups (per s)", "BM_IdleWakeups/iterations:1",
               "half_wakeups_per_s");
    single_row(reporter, "close of an idle channel (ms)", "BM_IdleWakeups/iterations:1",
               "close_ms");
    std::printf("%-44s %12s %12zu\n", "context size per channel (bytes)", "",
                sizeof(eis::eis_context_t));
    return 0;
}
