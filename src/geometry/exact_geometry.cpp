#include "geometry/exact_geometry.h"

#include <cmath>

namespace eis {

float exact_lens_t::table_angle_of(float r) const {
    if (!(r < radius[n - 1]))
        return static_cast<float>(n - 1) * step + (r - radius[n - 1]) / last_slope;
    // The last entry not above r; the table increases (set-up refuses none
    // that does not, but stops building at the first step down, so a search
    // that meets one still ends inside the table).
    int lo = 0;
    int hi = n - 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (radius[mid] <= r)
            lo = mid;
        else
            hi = mid;
    }
    const float span = radius[lo + 1] - radius[lo];
    const float t = span > 0.0f ? (r - radius[lo]) / span : 0.0f;
    return (static_cast<float>(lo) + t) * step;
}

exact_lens_t rectilinear_lens(float f) {
    return exact_lens_t{exact_lens_t::kind_t::rectilinear, f, nullptr, 0, 0.0f, 0.0f, 0.0f};
}

exact_lens_t exact_lens_of(const eis_context_t &ctx) {
    const lens_model_t model = lens_model_of(ctx);
    const float f = model.f;
    if (!model.distortion) return rectilinear_lens(f);
    exact_lens_t lens{exact_lens_t::kind_t::equidistant, f, nullptr, 0, 0.0f, 0.0f, 0.0f};
    const lens_lut_t *lut = model.lut;
    if (lut == nullptr || lut->lut_radius.table == nullptr || lut->lut_radius.total < 2 ||
        !(lut->lut_step > 0.0f))
        return lens;
    const int n = lut->lut_radius.total;
    const float step =
        static_cast<float>(static_cast<double>(lut->lut_step) * PI_F_AS_DOUBLE / 180.0);
    const float *radius = lut->lut_radius.table;
    const float last_slope = (radius[n - 1] - radius[n - 2]) / step;
    // A table whose last segment does not rise cannot be continued past its
    // end; such a lens keeps the equidistant model.
    if (!(last_slope > 0.0f) || !std::isfinite(last_slope)) return lens;
    lens.kind = exact_lens_t::kind_t::table;
    lens.radius = radius;
    lens.n = n;
    lens.step = step;
    lens.inv_step = 1.0f / step;
    lens.last_slope = last_slope;
    return lens;
}

void set_exact_rotation(sample_rotation_t &rot, float sy, float cy, float sp, float cp, float sr,
                        float cr) {
    // Rx(-pitch) Ry(yaw)
    const float a[3][3] = {{cy, 0.0f, sy}, {-sp * sy, cp, sp * cy}, {-cp * sy, -sp, cp * cy}};
    // Rz(-rotate) on the left: rows (cr, sr, 0), (-sr, cr, 0), (0, 0, 1).
    for (int j = 0; j < 3; ++j) {
        rot.m[0][j] = cr * a[0][j] + sr * a[1][j];
        rot.m[1][j] = cr * a[1][j] - sr * a[0][j];
        rot.m[2][j] = a[2][j];
    }
}

void set_exact_rotation(sample_rotation_t &rot, const angle_sample_t &a) {
    set_exact_rotation(rot, a.yaw.sin_a, a.yaw.cos_a, a.pitch.sin_a, a.pitch.cos_a, a.rotate.sin_a,
                       a.rotate.cos_a);
}

namespace {

// A row missed by u pixels is made up by interpolating the column along the
// last secant: what is left is of the order of u^2 / f, below a thousandth of
// a pixel for this u.
constexpr float ROW_MET = 0.25f;
// Before a secant exists the column cannot be interpolated: the first
// evaluation stands alone only when it meets the row this closely.
constexpr float ROW_HIT = 0.01f;
constexpr int EXACT_COLUMN_STEPS = 8;

}  // namespace

float exact_camera_t::column_at_row(float x, float y, const sample_rotation_t &rot,
                                    column_search_t &search) const {
    float ya;
    float slope;
    if (search.started) {
        ya = search.output_row + (y - search.source_row) / search.slope;
        slope = search.slope;
    } else {
        // The output point that the source point (x, y) comes from: M^T turns
        // the source ray back into the output ray.
        const image_point_t s = back_project(source, x, y);
        const float f = source.f;
        const float X = rot.m[0][0] * s.x + rot.m[1][0] * s.y + rot.m[2][0] * f;
        const float Y = rot.m[0][1] * s.x + rot.m[1][1] * s.y + rot.m[2][1] * f;
        const float Z = rot.m[0][2] * s.x + rot.m[1][2] * s.y + rot.m[2][2] * f;
        ya = project(output, X, Y, Z).y;
        slope = 1.0f;
    }

    // Secant steps: the last two evaluations along the column give the slope
    // of the source row and, at the end, the column between them.
    image_point_t a = forward(x, ya, rot);
    float u = (y - a.y) / slope;
    if (!(std::fabs(u) >= ROW_HIT)) {
        search = column_search_t{ya + u, y, slope, true};
        return a.x;
    }
    // The second evaluation goes straight to the estimate; it is at least
    // ROW_HIT away, which keeps the secant above the rounding of the rows.
    float yb = ya + u;
    image_point_t b = forward(x, yb, rot);
    for (int step = 0;; ++step) {
        slope = (b.y - a.y) / (yb - ya);
        if (!(std::fabs(slope) > 1e-3f) || !std::isfinite(slope)) {
            search.started = false;
            return b.x;
        }
        u = (y - b.y) / slope;
        if (std::fabs(u) < ROW_MET || step == EXACT_COLUMN_STEPS) {
            const float column = b.x + (b.x - a.x) * (u / (yb - ya));
            search = column_search_t{yb + u, y, slope, true};
            return column;
        }
        a = b;
        ya = yb;
        yb = yb + u;
        b = forward(x, yb, rot);
    }
}

}  // namespace eis
