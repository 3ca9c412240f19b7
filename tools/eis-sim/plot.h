// Small line plots rasterised into RGB images, with a built-in 3x5 pixel
// font for titles, tick labels and legends.
#ifndef EIS_SIM_PLOT_H
#define EIS_SIM_PLOT_H

#include <string>
#include <vector>

#include "png_io.h"

namespace eis_sim {

struct Series {
    std::string label;
    uint32_t colour = 0x000000;
    std::vector<double> x, y;
    bool markers = false;  // draw points instead of a line
};

struct PlotSpec {
    std::string title;
    std::string x_label;
    std::string y_label;
    bool log_x = false;
    bool log_y = false;
    int width = 960;
    int height = 300;
};

RgbImage draw_plot(const PlotSpec &spec, const std::vector<Series> &series);
// Text in the built-in font, scale pixels per font pixel; returns the width.
int draw_text(RgbImage &img, int x, int y, const std::string &text, uint32_t colour, int scale = 2);
RgbImage stack_vertical(const std::vector<RgbImage> &panels);

}  // namespace eis_sim

#endif
