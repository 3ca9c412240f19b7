// Vibration frequency detector: a zero-crossing counter with a dead band on
// the angular rate of each axis.
//
// A sign change of the rate is half a period, so crossing_count sign changes
// spread over the samples since last_crossing give the frequency.
// last_crossing moves only when an estimate is accepted: a refused (too high)
// estimate is tried again at the next sign change over a longer span.
//
// All of vib_state is owned by the worker thread, except vib_freq, which the
// query reads from the application's thread; it is therefore stored and
// loaded as whole atomic words.
#include "vibration/vibration.h"

#include <cassert>

#include "common/numeric.h"
#include "utils_log.h"

namespace eis {

namespace {

const char *const kAxisNames[3] = {"pitch", "yaw", "rotate"};

// Raw count difference to rad/s: counts / gyro_lsb is deg/s.
double rate_of(int16_t raw, int16_t offset, float gyro_lsb) {
    const int diff = static_cast<int>(raw) - static_cast<int>(offset);
    return static_cast<double>(diff) * PI_F_AS_DOUBLE / 180.0 / static_cast<double>(gyro_lsb);
}

}  // namespace

void init_eis_vibrate(eis_context_t &ctx, const eis_setup_t &setup) {
    vib_state_t &vib = ctx.vib_state;
    for (int a = 0; a < 3; ++a) {
        vib.last_crossing[a] = setup.gyro_shift.counter;
        vib.vib_sign[a] = 0;
        vib.crossing_count[a] = 0;
        vib.quiet_count[a] = 0;
    }

    const float sensitivity = exceeds(setup.vibration_sensitivity, VIB_MIN_SENSITIVITY)
                                  ? setup.vibration_sensitivity
                                  : VIB_MIN_SENSITIVITY;
    uint32_t confidence = (setup.vibration_control & EIS_VIB_CONFIDENCE_INTERVAL_MASK) >>
                          EIS_VIB_CONFIDENCE_INTERVAL_SHIFT;
    if (confidence == 0) confidence = VIB_DEFAULT_CONFIDENCE_INTERVAL;

    vib.control = (setup.vibration_control & EIS_VIB_DETECT_ENABLE ? VIB_DETECT_ENABLE : 0u) |
                  (confidence << VIB_CONFIDENCE_SHIFT);
    vib.vibration_sensitivity = sensitivity;
    log_debug("init_eis_vibrate", "vibration sensitivity %f, confidence_interval: %d\n",
              static_cast<double>(sensitivity), static_cast<int>(confidence));

    gyro_ref_t &ref = ctx.gyro_ref;
    ref.gyro_lsb = static_cast<float>(setup.gyro_lsb);
    ref.accel_lsb = static_cast<float>(setup.accel_lsb);
    ref.gyro_sample_rate = static_cast<uint32_t>(setup.gyro_sample_rate);
    ref.gyro_shift = setup.gyro_shift;
}

void update_vib_freq(const eis_gyro_sample_t &sample, const gyro_ref_t &ref, vib_state_t &state) {
    const eis_gyro_sample_t &shift = ref.gyro_shift;
    const double pitch = rate_of(sample.gyro_y, shift.gyro_y, ref.gyro_lsb);
    const double yaw = rate_of(sample.gyro_z, shift.gyro_z, ref.gyro_lsb);
    const double rotate = rate_of(sample.gyro_x, shift.gyro_x, ref.gyro_lsb);
    const auto rate = static_cast<int32_t>(ref.gyro_sample_rate);
    get_dir_vib_freq(0, state, rate, sample.counter, pitch);
    get_dir_vib_freq(1, state, rate, sample.counter, yaw);
    get_dir_vib_freq(2, state, rate, sample.counter, rotate);
}

void get_dir_vib_freq(int axis, vib_state_t &state, int32_t sample_rate, uint32_t counter,
                      double rate) {
    assert(axis >= 0 && axis < 3);
    const float v = static_cast<float>(rate);
    const float s = state.vibration_sensitivity;
    const int8_t previous = state.vib_sign[axis];
    int8_t sign;
    bool check_quiet = true;

    if (exceeds(v, s)) {
        sign = 1;
    } else if (is_below(v, -s)) {
        sign = -1;
    } else {
        // Inside the dead band the last sign is kept, so a crossing through
        // the band still counts once the rate leaves it on the other side.
        sign = previous;
        ++state.quiet_count[axis];
    }

    // A sample in the dead band keeps the sign, so only a sample outside it
    // can make a sign change; the first sign after setup (from 0) is none.
    if (previous * sign < 0) {
        // A sign change is the axis moving: the quiet count measures one
        // stillness, not the dead-band samples that a shake near the band
        // spends around each of its crossings.  Counted over many crossings
        // those add up and a steady shake would read as zero.
        state.quiet_count[axis] = 0;
        ++state.crossing_count[axis];
        if (state.crossing_count[axis] > vib_confidence_interval(state)) {
            // The span wraps with the 32-bit sample counter; a zero span
            // gives an infinite estimate, which is refused below.
            const float half_rate = static_cast<float>(sample_rate) * 0.5f;
            const float count = static_cast<float>(state.crossing_count[axis]);
            const float span = static_cast<float>(counter - state.last_crossing[axis]);
            const float freq = half_rate * count / span;
            if (is_below(freq, VIB_MAX_FREQUENCY)) {
                log_debug("get_dir_vib_freq", "****** %s frequency: %f********** \n",
                          kAxisNames[axis], static_cast<double>(freq));
                state.crossing_count[axis] = 0;
                state.last_crossing[axis] = counter;
                shared_store(state.vib_freq[axis], freq);
            } else {
                --state.crossing_count[axis];
            }
            check_quiet = false;
        }
    }

    if (check_quiet && state.quiet_count[axis] > VIB_QUIET_LIMIT) {
        log_debug("get_dir_vib_freq", "****** %s frequency: zero ********** \n", kAxisNames[axis]);
        state.quiet_count[axis] = 0;
        shared_store(state.vib_freq[axis], 0.0f);
    }
    state.vib_sign[axis] = sign;
}

}  // namespace eis
