// Lens look-up tables.
//
// The application describes its lens by a radius table: the image radius in
// pixels at field angles 0, lut_step, 2 lut_step, ... degrees.  From it the
// set-up builds, in the application's LUT memory, the field angle of every
// radius entry (lut_radius_angle) and the inverse table lut_angle: the field
// angle of each whole radius 0, 1, 2, ... pixels.  The radius table itself is
// read in place.
//
// Every read of the radius table and every write into the LUT memory stays
// inside what the application gave us: a set-up whose tables would not fit is
// refused instead of being built partly outside the memory.
#include "init/lens_lut.h"

#include <cmath>

#include "common/numeric.h"
#include "utils_log.h"

namespace eis {

namespace {
constexpr double HALF_TURN_DEG = 180.0;
// Per-pixel angle increments are formed in single precision.
constexpr float RAD_PER_DEG_F = 0.017453292f;

uint16_t low16(int64_t v) { return static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFFu); }

// Past its last entry the table extrapolates one pixel per step one way and in
// proportion to the radius the other, so premain points beyond its last
// radius are read from the wrong places.  The warp may read anywhere in
// premain, out to the corner farthest from the optical centre; a table that
// stops short of it is reported, with both radii, and kept.
void check_lens_lut_reach(const eis_context_t &ctx, int ch) {
    const lens_lut_t &lut = ctx.lens_lut;
    const float last_radius = lut.lut_radius.table[lut.lut_radius.total - 1];
    const eis_window_t &vin = ctx.vin_area;
    const float dx = std::fmax(std::fabs(vin.left), std::fabs(vin.right));
    const float dy = std::fmax(std::fabs(vin.top), std::fabs(vin.bottom));
    const float corner = std::sqrt(dx * dx + dy * dy);
    if (!is_below(last_radius, corner)) return;
    log_error("init_lens_lut",
              "Channel %d: The radius look up table ends at %f pixels, short of the %f pixels "
              "from the optical center to the farthest corner of premain; the picture folds "
              "beyond it.\n",
              ch, static_cast<double>(last_radius), static_cast<double>(corner));
}
}  // namespace

int init_lens_lut(eis_context_t &ctx, const eis_setup_t &setup) {
    const int ch = setup.channel_id;
    lens_lut_t &lut = ctx.lens_lut;
    const float *radius = setup.lut_radius.table;

    lut.lut_mode = 1;
    lut.lut_radius.table = radius;

    // Entry count and step: a given count spans half the field of view;
    // without one, there is an entry per degree up to half the field of view.
    if (setup.lut_radius.total >= 2) {
        lut.lut_radius.total = setup.lut_radius.total;
        lut.lut_step = static_cast<float>(static_cast<double>(setup.lens_fov) * 0.5 /
                                          static_cast<double>(setup.lut_radius.total - 1));
    } else {
        lut.lut_step = 1.0f;
        lut.lut_radius.total = low16(trunc_u32(static_cast<double>(setup.lens_fov) * 0.5 + 1.0));
    }
    const uint16_t radius_total = lut.lut_radius.total;

    // Every look-up divides the field angle by the step.
    if (!(lut.lut_step > 0.0f)) {
        log_error("init_lens_lut",
                  "Channel %d: lens_fov %f gives a radius look up table step of %f degrees; it "
                  "must be above 0.\n",
                  ch, static_cast<double>(setup.lens_fov), static_cast<double>(lut.lut_step));
        return -1;
    }
    if (radius == nullptr) {
        log_error("init_lens_lut",
                  "Channel %d: The radius look up table lut_radius.table is NULL.\n", ch);
        return -1;
    }
    // A count of 0 (negative field of view, or a count wrapped to 16 bits)
    // leaves no last radius to read.
    if (radius_total == 0) {
        log_error("init_lens_lut",
                  "Channel %d: The radius look up table has no entry (lut_radius.total 0, lens_fov "
                  "%f).\n",
                  ch, static_cast<double>(setup.lens_fov));
        return -1;
    }

    const float last_radius = radius[radius_total - 1];
    lut.lut_angle.total = low16(static_cast<int64_t>(trunc_i32(last_radius)) + 1);
    const uint16_t angle_total = lut.lut_angle.total;

    log_debug("init_lens_lut",
              "Channel %d: lut_radius.total = %d, lut_angle.total = %d, lut_step: %f\n", ch,
              radius_total, angle_total, static_cast<double>(lut.lut_step));

    // lut_angle.total is 16 bits wide: a last radius whose entry count wraps
    // to 0 would leave no inverse table at all.
    if (angle_total == 0) {
        log_error("init_lens_lut",
                  "Channel %d: The last radius %f of the radius look up table is too large: "
                  "lut_angle.total wraps to 0.\n",
                  ch, static_cast<double>(last_radius));
        return -1;
    }

    double *mem = static_cast<double *>(setup.lut_mem_addr);
    lut.lut_radius_angle = mem;
    lut.lut_angle.table = mem == nullptr ? nullptr : mem + radius_total;
    if (mem == nullptr) return 0;  // refused by validation before we get here

    const int64_t needed =
        (static_cast<int64_t>(radius_total) + angle_total) * static_cast<int64_t>(sizeof(double));
    if (setup.lut_mem_size < needed) {
        log_error("init_lens_lut",
                  "Channel %d: LUT memory of %d bytes is too small: lut_radius.total %d and "
                  "lut_angle.total %d need %lld bytes.\n",
                  ch, setup.lut_mem_size, radius_total, angle_total,
                  static_cast<long long>(needed));
        return -1;
    }

    double *radius_angle = lut.lut_radius_angle;
    double *angle = lut.lut_angle.table;
    radius_angle[0] = 0.0;
    angle[0] = 0.0;

    const float step = lut.lut_step;
    uint32_t r = 1;  // next whole radius to fill
    for (uint32_t i = 1; i < radius_total; ++i) {
        const float slope = (radius[i] - radius[i - 1]) / step;  // pixels per degree
        if (!(static_cast<double>(slope) > FLOAT_TOLERANCE)) {
            // The table is kept as far as it is monotonic and the set-up goes
            // on.  Both counts shrink to what was written, so the look-ups
            // past that point extrapolate from the last entry built instead
            // of reading LUT memory the build never wrote.
            lut.lut_radius.total = static_cast<uint16_t>(i);
            lut.lut_angle.total = static_cast<uint16_t>(r);
            log_error("init_lens_lut",
                      "Channel %d: Radius look up table No.%d [%f] cannot be less than No.%d "
                      "[%f].  The relationship between degree and radius must be monotonic "
                      "increasing.\n",
                      ch, static_cast<int>(i), static_cast<double>(radius[i]),
                      static_cast<int>(i - 1), static_cast<double>(radius[i - 1]));
            break;
        }
        radius_angle[i] =
            static_cast<double>(static_cast<float>(i) * step) * PI_F_AS_DOUBLE / HALF_TURN_DEG;

        // Each whole radius of this segment adds the segment's angle per
        // pixel to the angle of the radius below it.  The count bound keeps a
        // last radius just below a whole number from filling one entry more.
        const double per_pixel = static_cast<double>(RAD_PER_DEG_F / slope);
        while (r < angle_total && !exceeds(static_cast<float>(r), radius[i])) {
            angle[r] = angle[r - 1] + per_pixel;
            ++r;
        }
    }
    check_lens_lut_reach(ctx, ch);
    return 0;
}

float lut_radius_of_angle(const lens_lut_t *lut, double angle) {
    if (lut == nullptr || lut->lut_radius.table == nullptr || lut->lut_radius.total == 0)
        return 0.0f;
    const float *radius = lut->lut_radius.table;
    const int32_t total = lut->lut_radius.total;

    const float a = static_cast<float>(angle);
    // Entry index from the double angle; |trunc(v)| equals trunc(|v|), and the
    // saturating conversion keeps a NaN or huge angle a valid index.
    const double steps =
        std::fabs(angle * HALF_TURN_DEG / PI_F_AS_DOUBLE / static_cast<double>(lut->lut_step));
    const int32_t k = trunc_i32(steps);

    float rho;
    if (k >= total - 1 || lut->lut_radius_angle == nullptr) {
        // Beyond the last entry: one pixel per step past it.
        rho = static_cast<float>(k) + radius[total - 1] + 1.0f - static_cast<float>(total);
    } else {
        const double *ra = lut->lut_radius_angle;
        const float t =
            static_cast<float>((static_cast<double>(std::fabs(a)) - ra[k]) / (ra[k + 1] - ra[k]));
        rho = std::fma(t, radius[k + 1] - radius[k], radius[k]);
    }
    return static_cast<double>(a) > FLOAT_TOLERANCE ? rho : -rho;
}

}  // namespace eis
