#include "view_path_solver.h"

#include <algorithm>
#include <cmath>

namespace eis_sim {

namespace {

constexpr int kAxes = 3;
// Unknowns are interleaved frame by frame (3 k + axis), so a second
// difference reaches two frames, six unknowns, either side.
constexpr int kBand = 6;
constexpr int kRowsPerFrame = 8;
// The barrier grows by this factor per round.
constexpr double kBarrierGrowth = 30.0;
// The rounds end when the gap, per frame, is below this (weighted units,
// output pixels squared: a second difference of about 3e-3 px, far below
// what the figures show; a gap ten times smaller changes none of them in
// the fourth decimal).
constexpr double kGapPerFrame = 1e-5;
// Newton ends a round when half its squared decrement is below this.
constexpr double kDecrementEnd = 1e-5;
// A step halved this often without the barrier objective falling ends the
// round: the step is then lost in rounding.
constexpr int kMaxHalvings = 40;
constexpr int kMaxNewton = 3000;

// A symmetric positive definite band matrix, upper half stored row by row,
// factorised in place as U^T U.
class BandMatrix {
public:
    BandMatrix(int n, int p) : n_(n), p_(p), a_(static_cast<size_t>(n) * static_cast<size_t>(p + 1), 0.0) {}
    double &at(int i, int j) {
        return a_[static_cast<size_t>(i) * static_cast<size_t>(p_ + 1) + static_cast<size_t>(j - i)];
    }
    double at(int i, int j) const {
        return a_[static_cast<size_t>(i) * static_cast<size_t>(p_ + 1) + static_cast<size_t>(j - i)];
    }
    void assign_scaled(const BandMatrix &m, double k) {
        for (size_t i = 0; i < a_.size(); ++i) a_[i] = k * m.a_[i];
    }

    bool factorise() {
        for (int i = 0; i < n_; ++i) {
            const int last = std::min(n_ - 1, i + p_);
            for (int j = i; j <= last; ++j) {
                double sum = at(i, j);
                for (int k = std::max(0, j - p_); k < i; ++k) sum -= at(k, i) * at(k, j);
                if (j == i) {
                    if (!(sum > 0.0)) return false;
                    at(i, i) = std::sqrt(sum);
                } else {
                    at(i, j) = sum / at(i, i);
                }
            }
        }
        return true;
    }

    // Solves U^T U x = b after factorise.
    void solve(std::vector<double> &b) const {
        for (int i = 0; i < n_; ++i) {
            double sum = b[static_cast<size_t>(i)];
            for (int k = std::max(0, i - p_); k < i; ++k) sum -= at(k, i) * b[static_cast<size_t>(k)];
            b[static_cast<size_t>(i)] = sum / at(i, i);
        }
        for (int i = n_ - 1; i >= 0; --i) {
            double sum = b[static_cast<size_t>(i)];
            for (int j = i + 1; j <= std::min(n_ - 1, i + p_); ++j) sum -= at(i, j) * b[static_cast<size_t>(j)];
            b[static_cast<size_t>(i)] = sum / at(i, i);
        }
    }

private:
    int n_, p_;
    std::vector<double> a_;
};

// One inequality g . u_k <= h on a frame's scaled correction.
struct Row {
    double g[kAxes];
    double h;
};

double axis_of(const Angles &a, int axis) { return axis == 0 ? a.yaw : axis == 1 ? a.pitch : a.roll; }

// Index of frame k's angle of an axis among the camera's angles, three a
// frame.
size_t camera_at(int k, int axis) {
    return static_cast<size_t>(kAxes) * static_cast<size_t>(k) + static_cast<size_t>(axis);
}

// One residual of the least-squares objective: sum of coef * x[index] plus
// a constant.
struct Residual {
    int count = 0;
    int index[3] = {0, 0, 0};
    double coef[3] = {0.0, 0.0, 0.0};
    double constant = 0.0;
};

struct Problem {
    int frames = 0;
    int per_frame = kAxes;
    int band = kBand;
    std::vector<Residual> residuals;
    Row rows[kRowsPerFrame]{};

    size_t at(int k, int axis) const {
        return static_cast<size_t>(per_frame) * static_cast<size_t>(k) + static_cast<size_t>(axis);
    }
    int unknowns() const { return per_frame * frames; }

    static double value(const Residual &r, const std::vector<double> &x) {
        double v = r.constant;
        for (int i = 0; i < r.count; ++i) v += r.coef[i] * x[static_cast<size_t>(r.index[i])];
        return v;
    }

    double objective(const std::vector<double> &x) const {
        double f = 0.0;
        for (const Residual &r : residuals) {
            const double v = value(r, x);
            f += v * v;
        }
        return f;
    }

    void objective_gradient(const std::vector<double> &x, std::vector<double> &g) const {
        std::fill(g.begin(), g.end(), 0.0);
        for (const Residual &r : residuals) {
            const double v = value(r, x);
            for (int i = 0; i < r.count; ++i) g[static_cast<size_t>(r.index[i])] += 2.0 * r.coef[i] * v;
        }
    }

    BandMatrix objective_hessian() const {
        BandMatrix h(unknowns(), band);
        for (const Residual &r : residuals)
            for (int i = 0; i < r.count; ++i)
                for (int j = 0; j < r.count; ++j)
                    if (r.index[j] >= r.index[i]) h.at(r.index[i], r.index[j]) += 2.0 * r.coef[i] * r.coef[j];
        return h;
    }

    double slack(const std::vector<double> &u, int k, const Row &r) const {
        return r.h - (r.g[0] * u[at(k, 0)] + r.g[1] * u[at(k, 1)] + r.g[2] * u[at(k, 2)]);
    }

    // The barrier's value; infinite outside.
    double barrier(const std::vector<double> &u) const {
        double phi = 0.0;
        for (int k = 0; k < frames; ++k)
            for (const Row &r : rows) {
                const double s = slack(u, k, r);
                if (!(s > 0.0)) return INFINITY;
                phi -= std::log(s);
            }
        return phi;
    }
};

// The view's second differences, z = scaled camera angle + correction.
void add_acceleration(Problem &q, const std::vector<double> &z0) {
    for (int a = 0; a < kAxes; ++a)
        for (int k = 1; k + 1 < q.frames; ++k) {
            Residual r;
            r.count = 3;
            const double c[3] = {1.0, -2.0, 1.0};
            for (int i = 0; i < 3; ++i) {
                r.index[i] = static_cast<int>(q.at(k - 1 + i, a));
                r.coef[i] = c[i];
                r.constant += c[i] * z0[camera_at(k - 1 + i, a)];
            }
            q.residuals.push_back(r);
        }
}

// The view's energy above a corner: min over a slow path s of
// |z - s|^2 + lambda |D2 s|^2, with lambda = corner^-4, is the energy of z
// through the high-pass lambda w^4 / (1 + lambda w^4): flat above the
// corner, falling as w^4 below it, so a turn or a pan far below it costs
// next to nothing.  s joins the unknowns, three more per frame after the
// correction, written as s - z0 so that it, too, starts at zero.
void add_energy_above(Problem &q, const std::vector<double> &z0, double corner_rad_per_frame) {
    const double root_lambda = 1.0 / (corner_rad_per_frame * corner_rad_per_frame);
    const double c[3] = {1.0, -2.0, 1.0};
    for (int a = 0; a < kAxes; ++a)
        for (int k = 0; k < q.frames; ++k) {
            Residual r;
            r.count = 2;
            r.index[0] = static_cast<int>(q.at(k, a));
            r.coef[0] = 1.0;
            r.index[1] = static_cast<int>(q.at(k, kAxes + a));
            r.coef[1] = -1.0;
            q.residuals.push_back(r);
            if (k == 0 || k + 1 == q.frames) continue;
            Residual d;
            d.count = 3;
            for (int i = 0; i < 3; ++i) {
                d.index[i] = static_cast<int>(q.at(k - 1 + i, kAxes + a));
                d.coef[i] = root_lambda * c[i];
                d.constant += root_lambda * c[i] * z0[camera_at(k - 1 + i, a)];
            }
            q.residuals.push_back(d);
        }
}

}  // namespace

std::array<double, 2> room_share(const Angles &d, const std::array<double, 3> &room, double roll_sideways) {
    return {(std::fabs(d.yaw) + roll_sideways * std::fabs(d.roll)) / room[0],
            std::fabs(d.pitch) / room[1] + std::fabs(d.roll) / room[2]};
}

ViewPath solve_view_path(const ViewPathProblem &p) {
    ViewPath out;
    const int n = static_cast<int>(p.camera.size());
    out.correction.assign(p.camera.size(), Angles{});
    if (n < 3) return out;

    // Unknowns in weighted units, so that every axis counts its pixels and
    // the constraints carry the scales.
    double scale[kAxes];
    for (int a = 0; a < kAxes; ++a) scale[a] = std::sqrt(std::max(p.weight[static_cast<size_t>(a)], 1e-30));
    Problem q;
    q.frames = n;
    std::vector<double> z0(camera_at(n, 0));
    for (int k = 0; k < n; ++k)
        for (int a = 0; a < kAxes; ++a) z0[camera_at(k, a)] = scale[a] * axis_of(p.camera[static_cast<size_t>(k)], a);
    if (p.corner_per_frame > 0.0) {
        q.per_frame = 2 * kAxes;
        q.band = 2 * 2 * kAxes;  // the slow path's second differences
        add_energy_above(q, z0, p.corner_per_frame);
    } else {
        add_acceleration(q, z0);
    }
    // |d_yaw| + roll_sideways |d_roll| <= room_yaw and
    // |d_pitch| + (room_pitch / room_roll) |d_roll| <= room_pitch, each as
    // four half-planes.
    const double ry = p.room[0], rp = p.room[1], rr = p.room[2];
    int row = 0;
    for (int sy : {1, -1})
        for (int sr : {1, -1}) {
            q.rows[row++] = {{sy / scale[0], 0.0, sr * p.roll_sideways / scale[2]}, ry};
            q.rows[row++] = {{0.0, sy / scale[1], sr * (rp / rr) / scale[2]}, rp};
        }

    const int m = kRowsPerFrame * n;
    const BandMatrix hf = q.objective_hessian();
    BandMatrix h(q.unknowns(), q.band);
    std::vector<double> u(static_cast<size_t>(q.unknowns()), 0.0), grad(u.size()), step(u.size()), trial(u.size());

    const double f0 = q.objective(u);
    double t = f0 > 0.0 ? m / f0 : 1.0;
    const double gap_end = kGapPerFrame * n;
    int steps = 0;
    for (;;) {
        for (int inner = 0; inner < 100 && steps < kMaxNewton; ++inner, ++steps) {
            q.objective_gradient(u, grad);
            h.assign_scaled(hf, t);
            for (double &g : grad) g *= t;
            for (int k = 0; k < n; ++k)
                for (const Row &r : q.rows) {
                    const double s = q.slack(u, k, r);
                    for (int i = 0; i < kAxes; ++i) {
                        grad[q.at(k, i)] += r.g[i] / s;
                        for (int j = i; j < kAxes; ++j)
                            h.at(static_cast<int>(q.at(k, i)), static_cast<int>(q.at(k, j))) +=
                                r.g[i] * r.g[j] / (s * s);
                    }
                }
            if (!h.factorise()) break;
            for (size_t i = 0; i < u.size(); ++i) step[i] = -grad[i];
            h.solve(step);
            double decrement = 0.0;
            for (size_t i = 0; i < u.size(); ++i) decrement -= grad[i] * step[i];
            if (decrement / 2.0 <= kDecrementEnd) break;
            // The longest step that stays inside, then back off until the
            // barrier objective falls enough.
            double alpha = 1.0;
            for (int k = 0; k < n; ++k)
                for (const Row &r : q.rows) {
                    const double dir =
                        r.g[0] * step[q.at(k, 0)] + r.g[1] * step[q.at(k, 1)] + r.g[2] * step[q.at(k, 2)];
                    if (dir > 0.0) alpha = std::min(alpha, 0.99 * q.slack(u, k, r) / dir);
                }
            const double psi = t * q.objective(u) + q.barrier(u);
            bool fell = false;
            for (int halving = 0; halving < kMaxHalvings && !fell; ++halving) {
                if (halving > 0) alpha *= 0.5;
                for (size_t i = 0; i < u.size(); ++i) trial[i] = u[i] + alpha * step[i];
                fell = t * q.objective(trial) + q.barrier(trial) <= psi - 0.25 * alpha * decrement;
            }
            if (!fell) break;
            u.swap(trial);
        }
        if (m / t <= gap_end || steps >= kMaxNewton) break;
        t *= kBarrierGrowth;
    }
    out.newton_steps = steps;
    out.gap = m / t;
    for (int k = 0; k < n; ++k) {
        Angles &d = out.correction[static_cast<size_t>(k)];
        d.yaw = u[q.at(k, 0)] / scale[0];
        d.pitch = u[q.at(k, 1)] / scale[1];
        d.roll = u[q.at(k, 2)] / scale[2];
    }
    return out;
}

}  // namespace eis_sim
