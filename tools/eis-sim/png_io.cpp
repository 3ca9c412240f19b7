/*
 * Writes 8-bit grey or RGB images to PNG files through libpng. Both public overloads only choose
 * the colour type and pixel size and hand their buffer to one shared writer, which turns every
 * failure it detects into a std::runtime_error.
 */
#include "png_io.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace eis_sim {

namespace {

// Expects height rows of width * bytes_per_pixel bytes with no padding between them, and
// bytes_per_pixel must match colour_type, since libpng works out the row length from the header.
void write_rows(const std::string &path, int width, int height, int colour_type, int bytes_per_pixel,
                const uint8_t *data) {
    // The smart pointer closes the file on the throwing paths too; libpng only borrows the handle.
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) throw std::runtime_error("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) throw std::runtime_error("libpng: cannot create a writer");
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("libpng: cannot create an info record");
    }
    // libpng reports errors by longjmp; nothing with a destructor lives
    // between here and the end of the writes.
    if (setjmp(png_jmpbuf(png))) {  // NOLINT(cert-err52-cpp): libpng's only error path
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng: failed to write " + path);
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colour_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The offset is computed in size_t so large images do not overflow int; row 2 of a 960-pixel
    // RGB image starts at byte 5760.
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(data + static_cast<size_t>(y) * static_cast<size_t>(width) *
                                                            static_cast<size_t>(bytes_per_pixel)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

}  // namespace

void write_png(const std::string &path, const Image &image) {
    write_rows(path, image.width, image.height, PNG_COLOR_TYPE_GRAY, 1, image.pixels.data());
}

void write_png(const std::string &path, const RgbImage &image) {
    write_rows(path, image.width, image.height, PNG_COLOR_TYPE_RGB, 3, image.rgb.data());
}

}  // namespace eis_sim
