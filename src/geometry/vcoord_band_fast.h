// Fast sample matching for the band procedure (see vcoord_band_fast.cpp for
// the bound and why it finds the reference's sample).  In a header so that
// the differential test can hold each matcher's choice against the other's.
#ifndef EIS_GEOMETRY_VCOORD_BAND_FAST_H
#define EIS_GEOMETRY_VCOORD_BAND_FAST_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "geometry/vcoord_band_impl.h"

namespace eis {
namespace band_fast {

using band_impl::band_extent_t;
using band_impl::frame_samples_t;
using band_impl::full_scan_t;
using band_impl::lens_preserving_mapping_t;
using band_impl::rectilinear_mapping_t;

// More than the creep of the best distance over a frame (256 * 1e-6).
constexpr double MATCH_MARGIN = 1e-3;
// Allowance for the rounding of one evaluated source row, relative to the
// magnitudes involved: some 170 units of single-precision rounding, several
// times what the chain of operations of a mapping can accumulate.
constexpr double ROUNDING_PER_MAGNITUDE = 2e-5;
constexpr double ROUNDING_FLOOR = 1e-2;

// What the step bounds of a frame are built from: the band's extent and the
// largest magnitude of each rotation parameter over the frame.
struct frame_extent_t {
    double x;  // largest |x| of a prepared point
    double y;  // largest |y|
    double f_tp, tp_f, f_ty, ty_f, s, c;
};

// step[i] bounds how far any point of the band moves between samples i and
// i + 1; magnitude bounds the size of the values of the mapping (for the
// rounding allowance); extra is a further allowance for a look-up table.
// false when no bound can be formed for this frame.
bool step_bounds(const rectilinear_mapping_t &m, const frame_extent_t &e,
                 const frame_samples_t &frame, double *step, double &magnitude, double &extra);
bool step_bounds(const lens_preserving_mapping_t &m, const frame_extent_t &e,
                 const frame_samples_t &frame, double *step, double &magnitude, double &extra);

inline float focal_of(const rectilinear_mapping_t &m) { return m.f; }
inline float focal_of(const lens_preserving_mapping_t &m) { return m.lens.f; }

// What the matcher's work costs, in sixteenths of an evaluation of the full
// scan (whole numbers, so that the running sums stay cheap): one of its
// evaluations, one sample its scans pass over without evaluating, and its
// fixed work per point (the guesses of the start, the replay).  Counted with
// callgrind on the largest grid with 256 samples: the full scan spends about
// 115 instructions per evaluation with either distorting mapping (190 with a
// lens table) and 36 with a lens the model treats as rectilinear; the
// matcher adds about 75 to each evaluation, 15 to each sample passed over
// and 150 to each point.  The figures are rounded up, so the estimate errs
// towards the full scan.
constexpr int64_t WORK_UNITS_PER_EVALUATION = 16;
struct work_weights_t {
    int64_t evaluation;
    int64_t pass;
    int64_t point;
};
constexpr work_weights_t DISTORTING_WEIGHTS{29, 3, 24};  // 1.8, 0.19 and 1.5 evaluations
constexpr work_weights_t PLAIN_WEIGHTS{51, 8, 72};       // 3.2, 0.5 and 4.5 evaluations
inline work_weights_t work_weights_of(const rectilinear_mapping_t &) { return DISTORTING_WEIGHTS; }
inline work_weights_t work_weights_of(const lens_preserving_mapping_t &m) {
    return m.lens.distortion ? DISTORTING_WEIGHTS : PLAIN_WEIGHTS;
}

// Matching with the bound; one per band call.
//
// With a the sample of the smallest distance found so far (the anchor) and
// v_a its source row, the source row under a later sample S lies in
// v_a +- (P[S] - P[a]), so S is at least (row_S - P[S]) - (v_a - P[a]) or
// (v_a + P[a]) - (row_S + P[S]) away from its exposure row; for an earlier
// sample the signs of P turn.  With row - P and row + P formed once per frame,
// the bound of a sample costs a few additions, and the smallest row - P of
// all later samples (largest of all earlier ones) ends the scan in either
// direction as soon as it places every remaining sample beyond the margin.
//
// Where the bound prunes little (fast motion, or sample rows that barely
// differ) the matcher would evaluate nearly every sample and, with its own
// work on top, cost more than the full scan.  It keeps a running estimate of
// its work against what the full scan would have spent on the same points;
// once its estimate is the larger, the remaining points of the band go to
// the full scan, which chooses the same samples.  A band thus never costs
// much more than the full scan, whatever the motion.
//
// The per-sample figures and the evaluations of a point live in the band's
// scratch slot (band_scratch_t), which the matcher uses for its whole life.
struct pruned_match_t {
    frame_samples_t frame;
    band_scratch_t *work = nullptr;  // the band's scratch slot
    bool usable = false;
    double slack = 0.0;  // rounding allowance, pixels
    int hint = 0;        // chosen sample of the previous point
    // Running work of the band's points so far, in work units: what the full
    // scan would have spent on them (count evaluations per point) less the
    // matcher's estimate of its own.
    work_weights_t weights{};
    int64_t allowance = 0;  // per point: the full scan's work less the matcher's fixed work
    int64_t extra_per_evaluation = 0;  // what an evaluation costs beyond passing its sample
    int64_t balance = 0;
    // The remaining points go to the full scan; usable is cleared with it, so
    // that a point of an ordinary band tests one flag only.
    bool handed_over = false;

    template <class Mapping>
    void begin(const frame_samples_t &fr, const Mapping &mapping, const band_extent_t &extent,
               band_scratch_t &scratch) {
        frame = fr;
        work = &scratch;
        scratch.full_scan_points = 0;
        weights = work_weights_of(mapping);
        allowance = WORK_UNITS_PER_EVALUATION * fr.count - weights.point;
        extra_per_evaluation = weights.evaluation - weights.pass;
        if (fr.global_shutter || fr.count < 2) return;

        float *const row = scratch.row;
        double *const p = scratch.p;
        double *const lo = scratch.lo;
        double *const hi = scratch.hi;
        double *const lo_after = scratch.lo_after;
        double *const lo_before_max = scratch.lo_before_max;
        frame_extent_t e{extent.max_abs_x, extent.max_abs_y, 0, 0, 0, 0, 0, 0};
        double max_row = 0.0;
        for (int i = 0; i < fr.count; ++i) {
            const sample_rotation_t &r = fr.rotations[i];
            e.f_tp = std::max(e.f_tp, std::fabs(static_cast<double>(r.f_tp)));
            e.tp_f = std::max(e.tp_f, std::fabs(static_cast<double>(r.tp_f)));
            e.f_ty = std::max(e.f_ty, std::fabs(static_cast<double>(r.f_ty)));
            e.ty_f = std::max(e.ty_f, std::fabs(static_cast<double>(r.ty_f)));
            e.s = std::max(e.s, std::fabs(static_cast<double>(r.s)));
            e.c = std::max(e.c, std::fabs(static_cast<double>(r.c)));
            row[i] = fr.samples[i].row;
            max_row = std::max(max_row, std::fabs(static_cast<double>(row[i])));
        }
        double *const step = scratch.step;
        double magnitude = 0.0;
        double extra = 0.0;
        if (!step_bounds(mapping, e, fr, step, magnitude, extra)) return;

        p[0] = 0.0;
        for (int i = 0; i + 1 < fr.count; ++i) p[i + 1] = p[i] + step[i];
        // Two evaluated rows are compared, each with its own rounding and
        // look-up allowance.
        slack = 2.0 * (ROUNDING_PER_MAGNITUDE *
                           (magnitude + max_row + static_cast<double>(focal_of(mapping))) +
                       extra) +
                ROUNDING_FLOOR;
        // Every figure must be finite, or no comparison below can be trusted
        // (a NaN slips through them all).
        const double reach = p[fr.count - 1] + max_row + magnitude + slack;
        if (!std::isfinite(reach) || !std::isfinite(e.f_tp + e.tp_f + e.f_ty + e.ty_f + e.s + e.c))
            return;

        for (int i = 0; i < fr.count; ++i) {
            lo[i] = row[i] - p[i];
            hi[i] = row[i] + p[i];
        }
        lo_before_max[0] = lo[0];
        for (int i = 1; i < fr.count; ++i) lo_before_max[i] = std::max(lo_before_max[i - 1], lo[i]);
        lo_after[fr.count - 1] = lo[fr.count - 1];
        for (int i = fr.count - 2; i >= 0; --i) lo_after[i] = std::min(lo_after[i + 1], lo[i]);
        hint = fr.count / 2;
        usable = true;
    }

    // First sample whose exposure row is not above v: where the point's own
    // exposure is to be expected.  Only a starting guess; the rows need not
    // be sorted for the result to be right.
    int expected_sample(float v) const {
        const float *const row = work->row;
        int first = 0;
        int last = frame.count;
        while (first < last) {
            const int mid = (first + last) / 2;
            if (row[mid] < v)
                first = mid + 1;
            else
                last = mid;
        }
        return first;
    }

    // Adds one point's work to the running figures and hands the rest of the
    // band to the full scan once the matcher has cost more.
    void account(int evaluations, int passes) {
        balance += allowance - extra_per_evaluation * evaluations - weights.pass * passes;
        if (balance < 0) {
            handed_over = true;
            usable = false;
        }
    }

    // The full scan of a rolling-shutter frame, out of line.  Inlined into
    // match() (once for the unusable bound, once for the hand-over, once for
    // a non-finite row) it made the compiled pruned scans some 13
    // instructions a point dearer, more than the hand-over's bookkeeping
    // itself; a call per point is nothing beside the count evaluations of
    // the scan.
    template <class SourceRow>
    [[gnu::noinline]] int full_scan(SourceRow source_row, float &src_y) const {
        return full_scan_t{frame}.match(source_row, src_y);
    }

    template <class SourceRow>
    int match(SourceRow source_row, float &src_y) {
        if (!usable) {
            // A global shutter evaluates one sample: no call for that.
            if (frame.global_shutter) return full_scan_t{frame}.match(source_row, src_y);
            if (handed_over) ++work->full_scan_points;
            return full_scan(source_row, src_y);
        }

        const int count = frame.count;
        band_scratch_t &w = *work;
        uint64_t evaluated[EIS_MAX_GYRO_SAMPLES / 64] = {};
        float min_distance = std::numeric_limits<float>::infinity();
        int anchor = -1;
        bool finite = true;
        int evaluations = 0;

        const auto is_evaluated = [&](int i) {
            return ((evaluated[i >> 6] >> (i & 63)) & 1u) != 0;
        };
        const auto evaluate = [&](int i) {
            evaluated[i >> 6] |= uint64_t{1} << (i & 63);
            ++evaluations;
            const float v = source_row(frame.rotations[i]);
            const float d = band_impl::match_distance(v, w.row[i]);
            w.value[i] = v;
            w.distance[i] = d;
            if (!std::isfinite(d)) finite = false;
            if (d < min_distance || anchor < 0) {
                min_distance = d;
                anchor = i;
            }
        };
        const auto try_sample = [&](int i) {
            if (i >= 0 && i < count && !is_evaluated(i)) evaluate(i);
        };

        // Start where the previous point was matched, then jump twice to
        // where this point's source row is exposed, so that the anchor sits
        // at the crossing of source row and exposure row.
        try_sample(std::clamp(hint, 0, count - 1));
        for (int round = 0; round < 2 && finite; ++round) {
            const int k = expected_sample(w.value[anchor]);
            try_sample(k);
            try_sample(k - 1);
        }

        // Every sample the bound cannot place beyond the smallest distance
        // plus the margin is evaluated: first the later samples, then the
        // earlier ones (the anchor only moves forward during the first scan,
        // so every sample of the second lies before it).
        const auto threshold = [&] {
            return static_cast<double>(min_distance) + MATCH_MARGIN + slack;
        };
        const int start = anchor;
        int later = start + 1;  // where the scan of the later samples stopped
        for (; later < count && finite; ++later) {
            const int i = later;
            const double v_a = w.value[anchor];
            const double p_a = w.p[anchor];
            if (w.lo_after[i] - (v_a - p_a) > threshold()) break;
            if (is_evaluated(i)) continue;
            if (std::max(w.lo[i] - (v_a - p_a), (v_a + p_a) - w.hi[i]) > threshold()) continue;
            evaluate(i);
        }
        int earlier = start - 1;  // where the scan of the earlier samples stopped
        for (; earlier >= 0 && finite; --earlier) {
            const int i = earlier;
            const double v_a = w.value[anchor];
            const double p_a = w.p[anchor];
            if ((v_a - p_a) - w.lo_before_max[i] > threshold()) break;
            if (is_evaluated(i)) continue;
            if (std::max((v_a - p_a) - w.lo[i], w.hi[i] - (v_a + p_a)) > threshold()) continue;
            evaluate(i);
        }
        // The samples between the two stops are those the scans looked at,
        // the anchor included.
        account(evaluations, std::min(later - earlier, count));
        if (!finite) return full_scan(source_row, src_y);

        // Replay the reference's rule over the evaluated samples.  None was
        // taken when even the closest lies beyond the start distance.
        if (!band_impl::takes_over(min_distance, band_impl::MATCH_START_DISTANCE)) return 0;
        int best = -1;
        float best_distance = min_distance;
        for (int word = 0; word < EIS_MAX_GYRO_SAMPLES / 64; ++word) {
            for (uint64_t bits = evaluated[word]; bits != 0; bits &= bits - 1) {
                const int i = word * 64 + __builtin_ctzll(bits);
                if (best < 0 ? w.distance[i] == min_distance
                             : band_impl::takes_over(w.distance[i], best_distance)) {
                    best = i;
                    best_distance = w.distance[i];
                }
            }
        }
        // The anchor is evaluated and holds min_distance, so the loop always
        // finds a sample; cppcheck cannot follow the bit mask and assumes none.
        // cppcheck-suppress negativeIndex
        src_y = w.value[best];
        hint = best;
        return best;
    }
};

}  // namespace band_fast
}  // namespace eis

#endif  // EIS_GEOMETRY_VCOORD_BAND_FAST_H
