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

using band_impl::band_points_t;
using band_impl::frame_samples_t;
using band_impl::full_scan_t;
using band_impl::lens_preserving_mapping_t;
using band_impl::rectilinear_mapping_t;

constexpr int BLOCK = 16;
constexpr int MAX_BLOCKS = EIS_MAX_GYRO_SAMPLES / BLOCK;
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

// Matching with the bound; one per band call.
struct pruned_match_t {
    frame_samples_t frame;
    bool usable = false;
    double slack = 0.0;                       // rounding allowance, pixels
    double p[EIS_MAX_GYRO_SAMPLES];           // running sum of the steps
    double row[EIS_MAX_GYRO_SAMPLES];         // exposure rows
    double lo_a[MAX_BLOCKS], hi_a[MAX_BLOCKS];  // row - P per block
    double lo_b[MAX_BLOCKS], hi_b[MAX_BLOCKS];  // row + P per block
    int hint = 0;                             // chosen sample of the previous point

    template <class Mapping>
    void begin(const frame_samples_t &fr, const Mapping &mapping, const band_points_t &points) {
        frame = fr;
        if (fr.global_shutter || fr.count < 2) return;

        frame_extent_t e{points.max_abs_x, points.max_abs_y, 0, 0, 0, 0, 0, 0};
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
            max_row = std::max(max_row, std::fabs(row[i]));
        }
        double step[EIS_MAX_GYRO_SAMPLES];
        double magnitude = 0.0;
        double extra = 0.0;
        if (!step_bounds(mapping, e, fr, step, magnitude, extra)) return;

        p[0] = 0.0;
        for (int i = 0; i + 1 < fr.count; ++i) p[i + 1] = p[i] + step[i];
        const double reach = p[fr.count - 1] + max_row + magnitude;
        // Every figure must be finite, or no comparison below can be trusted
        // (a NaN slips through them all).
        if (!std::isfinite(reach) || !std::isfinite(e.f_tp + e.tp_f + e.f_ty + e.ty_f + e.s + e.c))
            return;
        // Two evaluated rows are compared, each with its own rounding and
        // look-up allowance.
        slack = 2.0 * (ROUNDING_PER_MAGNITUDE *
                           (magnitude + max_row + static_cast<double>(focal_of(mapping))) +
                       extra) +
                ROUNDING_FLOOR;
        if (!std::isfinite(slack)) return;

        for (int b = 0; b * BLOCK < fr.count; ++b) {
            lo_a[b] = lo_b[b] = std::numeric_limits<double>::infinity();
            hi_a[b] = hi_b[b] = -std::numeric_limits<double>::infinity();
            for (int i = b * BLOCK; i < std::min(fr.count, (b + 1) * BLOCK); ++i) {
                lo_a[b] = std::min(lo_a[b], row[i] - p[i]);
                hi_a[b] = std::max(hi_a[b], row[i] - p[i]);
                lo_b[b] = std::min(lo_b[b], row[i] + p[i]);
                hi_b[b] = std::max(hi_b[b], row[i] + p[i]);
            }
        }
        hint = fr.count / 2;
        usable = true;
    }

    // First sample whose exposure row is not above v: where the point's own
    // exposure is to be expected.  Only a starting guess; the rows need not
    // be sorted for the result to be right.
    int expected_sample(float v) const {
        int lo = 0;
        int hi = frame.count;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (row[mid] < v)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    template <class SourceRow>
    int match(SourceRow source_row, float &src_y) {
        const full_scan_t reference{frame};
        if (!usable) return reference.match(source_row, src_y);

        const int count = frame.count;
        float value[EIS_MAX_GYRO_SAMPLES];
        float distance[EIS_MAX_GYRO_SAMPLES];
        uint64_t evaluated[EIS_MAX_GYRO_SAMPLES / 64] = {};
        float min_distance = std::numeric_limits<float>::infinity();
        int anchor = -1;
        bool finite = true;

        const auto evaluate = [&](int i) {
            if ((evaluated[i >> 6] >> (i & 63)) & 1u) return;
            evaluated[i >> 6] |= uint64_t{1} << (i & 63);
            const float v = source_row(frame.rotations[i]);
            const float d = band_impl::match_distance(v, frame.samples[i].row);
            value[i] = v;
            distance[i] = d;
            if (!std::isfinite(d)) finite = false;
            if (d < min_distance || anchor < 0) {
                min_distance = d;
                anchor = i;
            }
        };

        // Start where the previous point was matched, then jump to where this
        // point's source row is exposed, twice, so the anchor sits next to the
        // crossing of source row and exposure row.
        evaluate(std::clamp(hint, 0, count - 1));
        for (int round = 0; round < 2 && finite; ++round) {
            const int k = expected_sample(value[anchor]);
            if (k < count) evaluate(k);
            if (k > 0) evaluate(k - 1);
        }

        // Every sample the bound cannot place beyond the smallest distance
        // plus the margin is evaluated.
        const auto threshold = [&] {
            return static_cast<double>(min_distance) + MATCH_MARGIN + slack;
        };
        for (int b = 0; b * BLOCK < count && finite; ++b) {
            const int first = b * BLOCK;
            const int end = std::min(count, first + BLOCK);
            const double va = value[anchor];
            const double pa = p[anchor];
            double lower;
            if (first > anchor)
                lower = std::max((va + pa) - hi_b[b], lo_a[b] - (va - pa));
            else if (end - 1 < anchor)
                lower = std::max((va - pa) - hi_a[b], lo_b[b] - (va + pa));
            else
                lower = -1.0;  // the anchor's own block: sample by sample
            if (lower > threshold()) continue;
            for (int i = first; i < end && finite; ++i) {
                const double a_i = row[i] - p[i];
                const double b_i = row[i] + p[i];
                const double v_a = value[anchor];
                const double p_a = p[anchor];
                const double bound = i > anchor ? std::max((v_a + p_a) - b_i, a_i - (v_a - p_a))
                                                : std::max((v_a - p_a) - a_i, b_i - (v_a + p_a));
                if (i != anchor && bound > threshold()) continue;
                evaluate(i);
            }
        }
        if (!finite) return reference.match(source_row, src_y);

        // Replay the reference's rule over the evaluated samples.  None was
        // taken when even the closest lies beyond the start distance.
        if (!band_impl::takes_over(min_distance, band_impl::MATCH_START_DISTANCE)) return 0;
        int best = -1;
        float best_distance = min_distance;
        for (int w = 0; w < EIS_MAX_GYRO_SAMPLES / 64; ++w) {
            for (uint64_t bits = evaluated[w]; bits != 0; bits &= bits - 1) {
                const int i = w * 64 + __builtin_ctzll(bits);
                if (best < 0 ? distance[i] == min_distance
                             : band_impl::takes_over(distance[i], best_distance)) {
                    best = i;
                    best_distance = distance[i];
                }
            }
        }
        src_y = value[best];
        hint = best;
        return best;
    }
};

}  // namespace band_fast
}  // namespace eis

#endif  // EIS_GEOMETRY_VCOORD_BAND_FAST_H
