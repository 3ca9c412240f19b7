/*
 * Writes equally sized grey frames as an endlessly repeating GIF. write_gif checks the frames and
 * builds the palette before it opens the output, so bad input leaves an existing file untouched;
 * then it sends the blocks in the order the format demands: screen, loop extension, and for each
 * frame its control block, descriptor and rows. GifFile owns the giflib handle throughout, turns
 * error codes into exceptions and releases the handle when one of them unwinds.
 */
#include "gif_io.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <stdexcept>

namespace eis_sim {

namespace {

class GifFile {
public:
    explicit GifFile(const std::string &path) : path_(path) {
        // Opened here rather than by giflib, which would make the file
        // readable by its owner only.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        // Reports are written by the main thread only, after every rendering
        // thread has been joined, so strerror's shared buffer is safe here.
        if (fd < 0)
            throw std::runtime_error("cannot write " + path + ": " +
                                     std::strerror(errno));  // NOLINT(concurrency-mt-unsafe)
        // A throw from a constructor skips the destructor, so until giflib has taken the
        // descriptor over it must be closed by hand.
        int error = 0;
        gif_ = EGifOpenFileHandle(fd, &error);
        if (gif_ == nullptr) {
            ::close(fd);
            fail(error);
        }
    }
    // Does work only when an exception left the file open, since close() clears gif_. The error is
    // dropped because a destructor must not throw.
    ~GifFile() {
        int error = 0;
        if (gif_ != nullptr) EGifCloseFile(gif_, &error);
    }
    // A copy would close the same handle a second time.
    GifFile(const GifFile &) = delete;
    GifFile &operator=(const GifFile &) = delete;

    void check(int result) const {
        if (result == GIF_ERROR) fail(gif_->Error);
    }
    // gif_ is cleared before the result is examined, so the destructor does not close again if
    // fail throws. Call it once, after the last write.
    void close() {
        int error = 0;
        const int result = EGifCloseFile(gif_, &error);
        gif_ = nullptr;
        if (result == GIF_ERROR) fail(error);
    }
    GifFileType *get() const { return gif_; }

private:
    [[noreturn]] void fail(int error) const {
        // giflib has no text for codes it does not know and returns null.
        const char *text = GifErrorString(error);
        throw std::runtime_error("cannot write " + path_ + ": " + (text ? text : "giflib error"));
    }
    std::string path_;
    GifFileType *gif_ = nullptr;
};

}  // namespace

void write_gif(const std::string &path, const std::vector<Image> &frames, int delay_cs) {
    if (frames.empty()) throw std::runtime_error("cannot write " + path + ": no frames");
    const int w = frames.front().width, h = frames.front().height;
    for (const Image &f : frames)
        if (f.width != w || f.height != h) throw std::runtime_error("cannot write " + path + ": frames differ in size");

    // A grey palette: pixel values are their own colour indexes.
    GifColorType grey[256];
    for (int i = 0; i < 256; ++i)
        grey[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(i), static_cast<GifByteType>(i)};
    ColorMapObject *palette = GifMakeMapObject(256, grey);
    if (palette == nullptr) throw std::runtime_error("cannot write " + path + ": out of memory");

    GifFile gif(path);
    // The result is held back until the palette is freed; checking at once would leak it on
    // failure.
    const int screen = EGifPutScreenDesc(gif.get(), w, h, 8, 0, palette);
    GifFreeMapObject(palette);
    gif.check(screen);

    // The application extension that makes viewers loop the animation.
    const GifByteType loop_id[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // The last two bytes are the repeat count, low byte first, where zero means without end.
    const GifByteType loop_forever[] = {1, 0, 0};
    gif.check(EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE));
    gif.check(EGifPutExtensionBlock(gif.get(), sizeof loop_id, loop_id));
    gif.check(EGifPutExtensionBlock(gif.get(), sizeof loop_forever, loop_forever));
    gif.check(EGifPutExtensionTrailer(gif.get()));

    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.DelayTime = delay_cs;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType control_bytes[4];
    // The delay is the same for every frame, so the bytes are packed once.
    const size_t control_size = EGifGCBToExtension(&control, control_bytes);
    std::vector<GifPixelType> row(static_cast<size_t>(w));
    for (const Image &f : frames) {
        // A control block applies only to the image after it, so it is repeated for each frame.
        gif.check(EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(control_size), control_bytes));
        // No colour map of its own means the shared grey palette; not interlaced means rows go
        // from top to bottom.
        gif.check(EGifPutImageDesc(gif.get(), 0, 0, w, h, false, nullptr));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) row[static_cast<size_t>(x)] = f.at(x, y);
            gif.check(EGifPutLine(gif.get(), row.data(), w));
        }
    }
    // Closed explicitly because a failure while finishing the file would go unreported in the
    // destructor.
    gif.close();
}

}  // namespace eis_sim
