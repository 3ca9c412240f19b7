#include "motion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace eis_sim {

namespace {
constexpr double kDeg = M_PI / 180.0;
constexpr double kTwoPi = 2.0 * M_PI;

double pick(double value, double fallback) { return value >= 0.0 ? value : fallback; }

// Several sinusoids with random frequencies in [lo, hi] and random phases
// whose amplitudes add up (in RMS) to `amplitude` on that axis.
void add_band(SyntheticMotion &m, std::mt19937 &rng, int axis, double amplitude, double lo, double hi, int count) {
    std::uniform_real_distribution<double> freq(lo, hi);
    std::uniform_real_distribution<double> phase(0.0, kTwoPi);
    const double each = amplitude / std::sqrt(static_cast<double>(count));
    for (int i = 0; i < count; ++i) m.terms.push_back({axis, each, freq(rng), phase(rng)});
}
}  // namespace

double angle_of(const Angles &a, int axis) { return axis == kYaw ? a.yaw : axis == kPitch ? a.pitch : a.roll; }

void set_angle(Angles &a, int axis, double value) {
    if (axis == kYaw)
        a.yaw = value;
    else if (axis == kPitch)
        a.pitch = value;
    else
        a.roll = value;
}

Angles SyntheticMotion::at(double t) const {
    double moved = t;  // seconds of the steady rates so far
    if (move_hold_s > 0.0) {
        const double cycle = 2.0 * move_hold_s;
        const double done = std::floor(t / cycle);
        moved = done * move_hold_s + std::min(t - done * cycle, move_hold_s);
    }
    Angles a{offset.yaw + rate.yaw * moved, offset.pitch + rate.pitch * moved, offset.roll + rate.roll * moved};
    for (const SineTerm &s : terms) {
        double v = s.amplitude * std::sin(kTwoPi * s.frequency * t + s.phase);
        set_angle(a, s.axis, angle_of(a, s.axis) + v);
    }
    return a;
}

const std::vector<std::string> &preset_names() {
    static const std::vector<std::string> names = {"handheld", "walking",    "vibration", "pan",       "pan-stop",
                                                   "rig",      "slow-pitch", "slow-yaw",  "slow-roll", "running"};
    return names;
}

std::unique_ptr<SyntheticMotion> make_preset(const std::string &name, const PresetOptions &o) {
    auto m = std::make_unique<SyntheticMotion>();
    std::mt19937 rng(o.seed);
    if (name == "handheld") {
        // Slow wander of the hand (kept, it is intended framing) plus tremor.
        const double a = pick(o.amplitude_deg, 0.3) * kDeg;
        const double f = pick(o.frequency_hz, 2.0);
        add_band(*m, rng, kYaw, 1.2 * kDeg, 0.1, 0.3, 2);
        add_band(*m, rng, kPitch, 0.8 * kDeg, 0.1, 0.3, 2);
        add_band(*m, rng, kRoll, 0.5 * kDeg, 0.1, 0.3, 2);
        add_band(*m, rng, kYaw, a, f * 0.5, f * 1.5, 3);
        add_band(*m, rng, kPitch, a, f * 0.5, f * 1.5, 3);
        add_band(*m, rng, kRoll, 0.7 * a, f * 0.5, f * 1.5, 3);
    } else if (name == "walking") {
        // Vertical bob at the step rate, sideways sway at half of it.
        const double a = pick(o.amplitude_deg, 0.6) * kDeg;
        const double f = pick(o.frequency_hz, 2.0);
        std::uniform_real_distribution<double> phase(0.0, kTwoPi);
        m->terms.push_back({kPitch, a, f, phase(rng)});
        m->terms.push_back({kPitch, 0.3 * a, 2.0 * f, phase(rng)});
        m->terms.push_back({kRoll, 0.8 * a, 0.5 * f, phase(rng)});
        m->terms.push_back({kYaw, 0.5 * a, 0.5 * f, phase(rng)});
        m->terms.push_back({kYaw, 0.15 * a, 1.5 * f, phase(rng)});
        add_band(*m, rng, kYaw, 0.5 * kDeg, 0.1, 0.25, 2);
    } else if (name == "vibration") {
        // Small fast shake, as on a vehicle or a drone: 8 to 15 Hz by default.
        const double a = pick(o.amplitude_deg, 0.15) * kDeg;
        const double f = pick(o.frequency_hz, 11.5);
        const double lo = f * 8.0 / 11.5, hi = f * 15.0 / 11.5;
        add_band(*m, rng, kYaw, a, lo, hi, 3);
        add_band(*m, rng, kPitch, a, lo, hi, 3);
        add_band(*m, rng, kRoll, a, lo, hi, 3);
    } else if (name == "pan" || name == "pan-stop") {
        // A steady pan to the right with jitter on top; pan-stop pans for
        // 3 s, holds for 3 s, and again.
        const double a = pick(o.amplitude_deg, 0.2) * kDeg;
        const double f = pick(o.frequency_hz, 6.0);
        m->rate.yaw = pick(o.pan_deg_s, 10.0) * kDeg;
        if (name == "pan-stop") m->move_hold_s = 3.0;
        add_band(*m, rng, kYaw, a, f * 0.6, f * 1.5, 3);
        add_band(*m, rng, kPitch, a, f * 0.6, f * 1.5, 3);
        add_band(*m, rng, kRoll, 0.5 * a, f * 0.6, f * 1.5, 2);
    } else if (name == "rig") {
        // The phone-test rig: the camera rolls from 10 degrees to 25 and back,
        // 0.3 s per move and no rest, a 1.7 Hz swing (-a sets the swing, -f
        // its frequency).
        const double swing = pick(o.amplitude_deg, 15.0) * kDeg;
        const double f = pick(o.frequency_hz, 1.0 / 0.6);
        m->offset.roll = 10.0 * kDeg + 0.5 * swing;
        m->terms.push_back({kRoll, 0.5 * swing, f, -0.5 * M_PI});
    } else if (name == "slow-pitch" || name == "slow-yaw" || name == "slow-roll") {
        // Slow intended motion that a filter must pass without enlarging it:
        // +-1.5 degrees of pitch, +-3 degrees of yaw or +-4 degrees of roll
        // at 0.3 Hz.
        const int axis = name == "slow-pitch" ? kPitch : name == "slow-yaw" ? kYaw : kRoll;
        const double a = pick(o.amplitude_deg, axis == kPitch ? 1.5 : axis == kYaw ? 3.0 : 4.0) * kDeg;
        m->terms.push_back({axis, a, pick(o.frequency_hz, 0.3), 0.0});
    } else if (name == "running") {
        // A camera carried at a run: a strong bob at the step rate (2.8 Hz)
        // with the sharp harmonics of the foot strikes, sway in roll and yaw
        // at half the step rate, and a slow wander of the heading.
        const double a = pick(o.amplitude_deg, 1.2) * kDeg;
        const double f = pick(o.frequency_hz, 2.8);
        std::uniform_real_distribution<double> phase(0.0, kTwoPi);
        m->terms.push_back({kPitch, a, f, phase(rng)});
        m->terms.push_back({kPitch, 0.35 * a, 2.0 * f, phase(rng)});
        m->terms.push_back({kPitch, 0.15 * a, 3.0 * f, phase(rng)});
        m->terms.push_back({kPitch, 0.08 * a, 4.0 * f, phase(rng)});
        m->terms.push_back({kRoll, 0.9 * a, 0.5 * f, phase(rng)});
        m->terms.push_back({kRoll, 0.2 * a, 1.5 * f, phase(rng)});
        m->terms.push_back({kYaw, 0.6 * a, 0.5 * f, phase(rng)});
        m->terms.push_back({kYaw, 0.15 * a, 1.5 * f, phase(rng)});
        add_band(*m, rng, kYaw, 1.0 * kDeg, 0.1, 0.25, 2);
        add_band(*m, rng, kPitch, 0.4 * kDeg, 0.1, 0.25, 2);
    } else {
        return nullptr;
    }
    return m;
}

std::unique_ptr<SyntheticMotion> make_single_axis_sine(int axis, double amplitude_rad, double frequency_hz) {
    auto m = std::make_unique<SyntheticMotion>();
    m->terms.push_back({axis, amplitude_rad, frequency_hz, 0.0});
    return m;
}

std::vector<eis_gyro_sample_t> synthesize_gyro(const Motion &motion, const GyroModel &g, double duration_s) {
    std::vector<eis_gyro_sample_t> out;
    const double dt = 1.0 / g.rate_hz;
    const int n = static_cast<int>(std::ceil(duration_s * g.rate_hz)) + 1;
    std::mt19937 rng(g.seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    const std::array<double, 3> bias = motion.sensor_bias();
    Quat prev = motion.orientation(-dt);
    for (int k = 0; k < n; ++k) {
        const Quat cur = motion.orientation(k * dt);
        const Angles turn = body_turn(prev, cur);
        // gyro_x drives rotate (roll), gyro_y pitch, gyro_z yaw.
        const double rates[3] = {turn.roll / dt, turn.pitch / dt, turn.yaw / dt};
        int16_t counts[3];
        for (int i = 0; i < 3; ++i) {
            const double dps =
                g.axis_sign[i] * rates[i] / kDeg + bias[static_cast<size_t>(i)] / kDeg + g.rate_error_dps[i];
            double c = dps * g.lsb + g.offset[i];
            if (g.noise_dps > 0.0) c += g.noise_dps * g.lsb * noise(rng);
            counts[i] = static_cast<int16_t>(std::clamp(std::lround(c), -32768L, 32767L));
        }
        eis_gyro_sample_t s;
        std::memset(&s, 0, sizeof s);
        s.counter = static_cast<uint32_t>(k);
        s.gyro_x = counts[0];
        s.gyro_y = counts[1];
        s.gyro_z = counts[2];
        out.push_back(s);
        prev = cur;
    }
    return out;
}

}  // namespace eis_sim
