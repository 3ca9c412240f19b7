// Software warp engine: applies a libeis warp command and its two
// displacement tables to an input image, the way the tables are defined.
//
// Coordinates.  Output pixel (i, j) sits at output coordinate (i, j): column i,
// row j from the output's top-left corner; the first grid column and row of
// both tables lie on coordinate 0.  Input positions are VIN pixels from the
// VIN's top-left corner, pixel (i, j) at (i, j).  The command's input window
// starts at (input_x, input_y) and is input_width x input_height pixels;
// W x H is the output size.
//
// Plain scaling.  Without displacements, output coordinate (xo, yo) reads the
// input window at (xo * input_width / W, yo * input_height / H).
//
// Vertical table (ver_rows x ver_cols, on the output grid).  Grid point
// (r, c) lies at output coordinate (c * sc, r * sr), sc and sr the column and
// row spacings of ver_spacing_codes.  Its value dv (1/16 output pixel) gives
// the source row: ys = (yo + dv / 16) * input_height / H, measured from the
// input window's top.  dv is the difference to the plain scaling, in output
// pixels.
//
// Horizontal table (hor_rows x hor_cols, on output columns by input rows).
// Grid column c lies at output column c * sh, sh the column spacing of
// hor_spacing_codes.  Grid row r lies at input-window row
// r * input_height / (hor_rows - 1): the rows are spread evenly over the whole
// input window height, first row on its top edge, last on its bottom edge
// (row 0 only when there is a single row).  The high nibble of
// hor_spacing_codes names the spacing the library chose for that row count;
// the row positions themselves follow the spread (HorRowPlacement::spread).
// Its value dh (1/16 input pixel), looked up at the output column and the
// source row ys found above, gives the source column:
// xs = xo * input_width / W + dh / 16, from the input window's left edge.
// dh is the difference to the plain scaling, in input pixels.
//
// Both tables are interpolated bilinearly between their grid points; a
// position beyond the last grid point takes the value at the nearest edge.
// A table whose enable byte is 0 contributes no displacement.  Pixels are
// sampled bilinearly from the input image; positions outside it read 0
// (black), so a window that leaves the sensor shows up.
#ifndef EIS_SIM_WARP_ENGINE_H
#define EIS_SIM_WARP_ENGINE_H

#include <cstdint>
#include <vector>

#include "eis.h"

namespace eis_sim {

// An 8-bit grey image, row after row without padding.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    Image() = default;
    Image(int w, int h, uint8_t fill = 0)
        : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h), fill) {}
    uint8_t at(int x, int y) const {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
    uint8_t &at(int x, int y) {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

// A warp command as the engine receives it: the command record and copies
// of the two table buffers taken while the command was current.
struct WarpJob {
    eis_warp_cmd_t cmd{};
    std::vector<int16_t> hor;  // at least hor_rows * hor_cols entries
    std::vector<int16_t> ver;  // at least ver_rows * ver_cols entries
};

// Where the rows of the horizontal table lie.  `spread`: evenly over the
// input window height (how libeis computes the values).  `at_spacing`: at
// multiples of the row spacing named by the spacing code, as an engine that
// trusts the code alone would place them; kept to measure the difference.
enum class HorRowPlacement { spread, at_spacing };

struct WarpOptions {
    HorRowPlacement hor_rows = HorRowPlacement::spread;
};

struct Point2 {
    double x = 0.0;
    double y = 0.0;
};

// Grid spacing in pixels of a 4-bit spacing code: 8 << code for 0..4; any
// other code reads as 32 pixels.
int spacing_of_code(unsigned code);

// Bilinear interpolation of a rows x cols table (values in 1/16 pixel) at
// fractional grid position (gc, gr); the result is in pixels.  Positions
// beyond the grid take the value at the nearest edge.
double interpolate_table(const std::vector<int16_t> &table, int rows, int cols, double gc, double gr);

// The input position (VIN pixels from the top-left corner) that output
// coordinate (xo, yo) reads.
Point2 map_output_point(const WarpJob &job, double xo, double yo, const WarpOptions &options = {});

// Bilinear sample of an image at a fractional position; 0 outside.
double sample_bilinear(const Image &image, double x, double y);

// Renders the command's output image (output_width x output_height) from
// the input image.
Image warp_image(const WarpJob &job, const Image &input, const WarpOptions &options = {});

}  // namespace eis_sim

#endif
