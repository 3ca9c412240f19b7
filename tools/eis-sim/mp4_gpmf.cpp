/*
 * Pulls gyro rates, exposure times and video facts out of an MP4 clip or a bare GPMF stream and
 * turns them into a RateLog. For an MP4, the box tree gives per-sample offsets, sizes and
 * durations, and the metadata track's samples are then read from the file one by one. Both inputs
 * meet in walk_gpmf, which decodes a payload, and in assemble, which puts the payloads on one even
 * clock. Parsing works on Span views that carry their file offset, so errors can name the byte.
 * The stored axis order stays untouched until clip_rate_log maps it to the simulator's axes.
 */
#include "mp4_gpmf.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>

namespace eis_sim {

namespace {

// Sizes the reader refuses beyond: a sample table or a payload this large
// is a damaged file, not a clip.
constexpr uint64_t kMaxMoovBytes = 256ull << 20;
// Checked for each metadata sample before its buffer is allocated, so a corrupt size ends in a
// ClipParseError rather than a huge allocation.
constexpr uint64_t kMaxPayloadBytes = 64ull << 20;

// MP4 and GPMF numbers are big-endian. Assembling them byte by byte works on hosts of either byte
// order and at unaligned addresses; the caller must have checked that the bytes exist.
uint16_t be16(const unsigned char *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t be32(const unsigned char *p) {
    // The casts come before the shifts because a byte of 0x80 or more, promoted to int and shifted
    // by 24, would not fit a signed int.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
uint64_t be64(const unsigned char *p) { return (static_cast<uint64_t>(be32(p)) << 32) | be32(p + 4); }

// Box types and GPMF keys come straight from the file and may hold arbitrary bytes, so they pass
// through here before entering a message. The cast matters: isprint is undefined for negative char
// values.
std::string printable(const std::string &fourcc) {
    std::string s;
    for (char c : fourcc) s += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    return s;
}

// A byte range of a buffer read from the file at `base`; offsets in
// messages are file offsets.
struct Span {
    // Borrowed, like source: the buffer and the name must outlive the span and the boxes cut from
    // it. begin and end are indices into the whole buffer, not into the parent box.
    const std::string *buf;
    size_t begin, end;
    // File offset of the buffer's first byte. With a moov body read from byte 48, index 100 is
    // reported as byte 148.
    uint64_t base;
    const std::string *source;

    // No bounds check here; callers establish the range first, through need() or a comparison of
    // their own.
    const unsigned char *at(size_t i) const { return reinterpret_cast<const unsigned char *>(buf->data()) + i; }
    size_t size() const { return end - begin; }
    [[noreturn]] void fail(size_t i, const std::string &what) const { throw ClipParseError(*source, base + i, what); }
    // Testing i > end first keeps end - i from wrapping, and comparing n with the remainder avoids
    // a sum i + n that could overflow. With end 100, i 96 and n 8, 8 > 4 fails.
    void need(size_t i, size_t n, const char *what) const {
        if (i > end || n > end - i) fail(i, std::string(what) + " runs past the end of its box");
    }
};

// The type is four raw characters; the body leaves out the header and is a view into the parent's
// buffer, not a copy.
struct Box {
    std::string type;
    Span body;
};

// Splits a container body into its direct child boxes, without descending. A 32-bit size of 1
// means the real size follows as 64 bits, and 0 means the box reaches to the end of its parent.
std::vector<Box> children(const Span &s) {
    std::vector<Box> out;
    size_t i = s.begin;
    while (i < s.end) {
        if (s.end - i < 8) s.fail(i, "a box header runs past the end of its parent");
        uint64_t size = be32(s.at(i));
        const std::string type(reinterpret_cast<const char *>(s.at(i + 4)), 4);
        size_t header = 8;
        if (size == 1) {
            if (s.end - i < 16) s.fail(i, "box '" + printable(type) + "': its 64-bit size runs past its parent");
            size = be64(s.at(i + 8));
            header = 16;
        } else if (size == 0) {
            size = s.end - i;
        }
        // The size counts the header, so anything smaller is malformed. Refusing it also
        // guarantees that i advances by at least 8 per round; a size of 0 from the 64-bit field
        // would otherwise loop forever.
        if (size < header || size > s.end - i)
            s.fail(i, "box '" + printable(type) + "' of " + std::to_string(size) + " bytes runs past its parent");
        // A 24-byte box at index 100 with a short header gets the body 108 to 124.
        out.push_back({type, {s.buf, i + header, i + static_cast<size_t>(size), s.base, s.source}});
        i += static_cast<size_t>(size);
    }
    return out;
}

// Returns the first match, or nullptr. The pointer goes into the vector passed in, which is why
// read_track keeps each level's list in a named local.
const Box *find(const std::vector<Box> &boxes, const char *type) {
    for (const Box &b : boxes)
        if (b.type == type) return &b;
    return nullptr;
}

// The three sample tables run in parallel: read_track returns them either all empty, when a box it
// needs is absent, or all with one entry per sample.
struct Track {
    std::string handler, format;
    uint32_t timescale = 0;
    std::vector<uint64_t> offset;    // file offset of each sample
    std::vector<uint32_t> size;      // bytes of each sample
    std::vector<uint64_t> duration;  // timescale units of each sample
    int width = 0, height = 0;
};

// Version-and-flags word of a full box, then the body after it.
size_t full_box(const Span &s) {
    s.need(s.begin, 4, "the version word");
    return s.begin + 4;
}

// Descends trak, mdia, minf, stbl and flattens the compact sample tables into one entry per
// sample. An absent container or stsz gives back what was found so far, so the caller can pass
// over the track; tables that contradict each other throw, whichever track they belong to.
Track read_track(const Box &trak, const std::string &source) {
    Track t;
    const std::vector<Box> tk = children(trak.body);
    const Box *mdia = find(tk, "mdia");
    if (mdia == nullptr) return t;
    const std::vector<Box> md = children(mdia->body);
    if (const Box *mdhd = find(md, "mdhd")) {
        const Span &s = mdhd->body;
        s.need(s.begin, 1, "mdhd");
        // Version 1 stores the creation and modification times in 64 bits instead of 32, which
        // moves the time scale from 4 + 4 + 4 = 12 to 4 + 8 + 8 = 20.
        const size_t ts = s.begin + (*s.at(s.begin) == 1 ? 20 : 12);
        s.need(ts, 4, "mdhd's time scale");
        t.timescale = be32(s.at(ts));
    }
    if (const Box *hdlr = find(md, "hdlr")) {
        const Span &s = hdlr->body;
        // The handler type follows the version word and a four-byte predefined field.
        s.need(s.begin + 8, 4, "hdlr's handler type");
        t.handler.assign(reinterpret_cast<const char *>(s.at(s.begin + 8)), 4);
    }
    const Box *minf = find(md, "minf");
    if (minf == nullptr) return t;
    const std::vector<Box> mi = children(minf->body);
    const Box *stbl = find(mi, "stbl");
    if (stbl == nullptr) return t;
    const std::vector<Box> st = children(stbl->body);

    // Has to come after hdlr is read, because the picture size is taken only when the handler is
    // 'vide'. Only the first sample entry is looked at.
    if (const Box *stsd = find(st, "stsd")) {
        const Span &s = stsd->body;
        const size_t e = full_box(s) + 4;  // after the entry count
        // An entry starts with its own size and then its format code, so the format lies at e + 4.
        s.need(e, 8, "stsd's first entry");
        t.format.assign(reinterpret_cast<const char *>(s.at(e + 4)), 4);
        // A visual sample entry holds the picture size 24 bytes into its body.
        if (t.handler == "vide" && e + 36 <= s.end) {
            t.width = be16(s.at(e + 32));
            t.height = be16(s.at(e + 34));
        }
    }
    const Box *stsz = find(st, "stsz");
    if (stsz == nullptr) return t;
    {
        const Span &s = stsz->body;
        const size_t b = full_box(s);
        s.need(b, 8, "stsz");
        // A nonzero common size applies to all samples and no table follows; only a zero announces
        // one size per sample.
        const uint32_t fixed = be32(s.at(b)), count = be32(s.at(b + 4));
        if (fixed == 0) s.need(b + 8, static_cast<size_t>(count) * 4, "stsz's sample sizes");
        t.size.resize(count);
        for (uint32_t k = 0; k < count; ++k) t.size[k] = fixed != 0 ? fixed : be32(s.at(b + 8 + 4 * size_t{k}));
    }
    // The count from stsz is the reference that the durations and offsets below must reach.
    const size_t samples = t.size.size();

    // Durations: stts runs, cut to the sample count.
    if (const Box *stts = find(st, "stts")) {
        const Span &s = stts->body;
        const size_t b = full_box(s);
        s.need(b, 4, "stts");
        const uint32_t n = be32(s.at(b));
        s.need(b + 4, static_cast<size_t>(n) * 8, "stts's entries");
        // Each run says that so many consecutive samples last delta units. Both loops stop at the
        // sample count, so an oversized run length in the file cannot grow the vector past it: a
        // run of 5 for 2 samples yields two durations.
        for (uint32_t k = 0; k < n && t.duration.size() < samples; ++k) {
            const uint32_t run = be32(s.at(b + 4 + 8 * size_t{k})), delta = be32(s.at(b + 8 + 8 * size_t{k}));
            for (uint32_t r = 0; r < run && t.duration.size() < samples; ++r) t.duration.push_back(delta);
        }
    }
    // Too few durations must not pass: read_mp4_gpmf indexes duration by sample number.
    if (t.duration.size() < samples)
        throw ClipParseError(source, trak.body.base + trak.body.begin,
                             "track '" + printable(t.handler) + "': stts gives " + std::to_string(t.duration.size()) +
                                 " durations for " + std::to_string(samples) + " samples");

    // Chunk offsets, then samples placed chunk by chunk after stsc.
    std::vector<uint64_t> chunk;
    // stco holds 32-bit offsets and co64 holds 64-bit ones; they serve the same purpose, and stco
    // is used if both are present. w is the entry width.
    const Box *stco = find(st, "stco");
    const Box *co64 = find(st, "co64");
    if (stco != nullptr || co64 != nullptr) {
        const Span &s = (stco != nullptr ? stco : co64)->body;
        const size_t b = full_box(s), w = stco != nullptr ? 4 : 8;
        s.need(b, 4, "the chunk offsets");
        const uint32_t n = be32(s.at(b));
        s.need(b + 4, static_cast<size_t>(n) * w, "the chunk offsets");
        for (uint32_t k = 0; k < n; ++k)
            chunk.push_back(w == 4 ? be32(s.at(b + 4 + 4 * size_t{k})) : be64(s.at(b + 4 + 8 * size_t{k})));
    }
    // An stsc entry holds from its first_chunk, counted from 1, until the next entry's. The third
    // word of the 12-byte entry, the sample description index, is skipped.
    struct Run {
        uint32_t first_chunk, per_chunk;
    };
    std::vector<Run> runs;
    if (const Box *stsc = find(st, "stsc")) {
        const Span &s = stsc->body;
        const size_t b = full_box(s);
        s.need(b, 4, "stsc");
        const uint32_t n = be32(s.at(b));
        s.need(b + 4, static_cast<size_t>(n) * 12, "stsc's entries");
        for (uint32_t k = 0; k < n; ++k)
            runs.push_back({be32(s.at(b + 4 + 12 * size_t{k})), be32(s.at(b + 8 + 12 * size_t{k}))});
    }
    // r is the run in force and only moves forward. With runs {1, 3} and {3, 2}, chunks 1 and 2
    // hold three samples each; at c = 2 the test 3 <= 3 moves to the second run, so chunk 3 holds
    // two.
    size_t r = 0;
    for (size_t c = 0; c < chunk.size() && t.offset.size() < samples; ++c) {
        while (r + 1 < runs.size() && runs[r + 1].first_chunk <= c + 1) ++r;
        // Without stsc entries, one sample per chunk is assumed.
        const uint32_t per = runs.empty() ? 1 : runs[r].per_chunk;
        uint64_t at = chunk[c];
        for (uint32_t k = 0; k < per && t.offset.size() < samples; ++k) {
            t.offset.push_back(at);
            // Samples lie back to back within a chunk, so the size of the one just placed leads to
            // the next. A chunk at 1000 with sizes 10, 20 and 30 gives 1000, 1010 and 1030.
            at += t.size[t.offset.size() - 1];
        }
    }
    if (t.offset.size() < samples)
        throw ClipParseError(source, trak.body.base + trak.body.begin,
                             "track '" + printable(t.handler) + "': its chunks place " +
                                 std::to_string(t.offset.size()) + " of " + std::to_string(samples) + " samples");
    return t;
}

// Element size of a GPMF value type, 0 for types the reader does not
// decode (strings, nested, complex).
size_t type_size(char type) {
    // Has to stay in step with value_at: a type given a size here but no case there would decode
    // as 0.
    switch (type) {
        case 'b':
        case 'B': return 1;
        case 's':
        case 'S': return 2;
        case 'l':
        case 'L':
        case 'f':
        case 'q': return 4;
        case 'd':
        case 'j':
        case 'J':
        case 'Q': return 8;
        default: return 0;
    }
}

// Decodes one element to double; p must have type_size(type) readable bytes. 64-bit integers
// beyond 2^53 lose their lowest bits.
double value_at(char type, const unsigned char *p) {
    switch (type) {
        case 'b': return static_cast<int8_t>(p[0]);
        case 'B': return p[0];
        case 's': return static_cast<int16_t>(be16(p));
        case 'S': return be16(p);
        case 'l': return static_cast<int32_t>(be32(p));
        case 'L': return be32(p);
        // Fixed point with 16 fraction bits: 0x00018000 is 98304, and 98304 / 65536 = 1.5.
        case 'q': return static_cast<int32_t>(be32(p)) / 65536.0;
        case 'f': {
            const uint32_t u = be32(p);
            float f = 0.0f;
            // Copying the bits reads them as a float without breaking the aliasing rules.
            std::memcpy(&f, &u, sizeof f);
            return f;
        }
        case 'd': {
            const uint64_t u = be64(p);
            double d = 0.0;
            std::memcpy(&d, &u, sizeof d);
            return d;
        }
        case 'j': return static_cast<double>(static_cast<int64_t>(be64(p)));
        case 'J': return static_cast<double>(be64(p));
        case 'Q': return static_cast<double>(static_cast<int64_t>(be64(p))) / 4294967296.0;
        default: return 0.0;
    }
}

// The gyro and shutter of one payload.
struct Payload {
    // Set by the first GYRO entry met; later ones in the same payload are ignored, and the fields
    // from device to stmp_us describe that first one's stream.
    bool has_gyro = false;
    std::string device, stream_name, orin;
    std::vector<double> scal;
    bool has_stmp = false;
    double stmp_us = 0.0;
    std::vector<std::array<double, 3>> gyro;  // scaled, stored order
    std::vector<double> shutter;
};

// What a STRM has announced so far. It is gathered here because these entries describe the data
// that follows them.
struct StreamState {
    std::string name, orin;
    std::vector<double> scal;
    bool has_stmp = false;
    double stmp_us = 0.0;
};

// Recursive walk over key, type, element size and repeat entries. device is shared by the streams
// of one DEVC, and stream is nullptr outside a STRM, where stream-level keys are skipped. Order
// matters: name, scale, orientation and time stamp are copied when GYRO is met, so only those
// stored before it count.
void walk_gpmf(const Span &s, Payload &out, std::string &device, StreamState *stream) {
    size_t i = s.begin;
    while (i < s.end) {
        if (s.end - i < 8) s.fail(i, "a GPMF entry header runs past the end of its container");
        const std::string key(reinterpret_cast<const char *>(s.at(i)), 4);
        const char type = static_cast<char>(*s.at(i + 4));
        const size_t ssize = *s.at(i + 5), repeat = be16(s.at(i + 6));
        // Data is padded to a multiple of four, and the size field does not include the padding:
        // three 6-byte samples are 18 bytes and take up 20.
        const size_t bytes = ssize * repeat, padded = (bytes + 3) & ~size_t{3};
        if (bytes > s.end - i - 8)
            s.fail(i, "GPMF entry '" + printable(key) + "' of " + std::to_string(bytes) +
                          " bytes runs past its container");
        const Span data{s.buf, i + 8, i + 8 + bytes, s.base, s.source};
        const size_t elem = type_size(type);
        auto numbers = [&]() {
            std::vector<double> v;
            // Strings, nested and complex types yield an empty list rather than an error.
            if (elem == 0) return v;
            for (size_t k = 0; k + elem <= bytes; k += elem) v.push_back(value_at(type, data.at(data.begin + k)));
            return v;
        };
        auto text = [&]() {
            std::string t(reinterpret_cast<const char *>(data.at(data.begin)), bytes);
            // Text may be padded with zero bytes, so it is cut at the first one.
            t.erase(std::find(t.begin(), t.end(), '\0'), t.end());
            return t;
        };
        // Type 0 marks a container. A DEVC gets a fresh device name and a STRM a fresh state, so
        // nothing leaks into a sibling; other containers inherit both.
        if (type == 0) {
            if (key == "DEVC") {
                std::string dev;
                walk_gpmf(data, out, dev, nullptr);
            } else if (key == "STRM") {
                StreamState st;
                walk_gpmf(data, out, device, &st);
            } else {
                walk_gpmf(data, out, device, stream);
            }
        } else if (key == "DVNM" && type == 'c') {
            device = text();
        } else if (stream != nullptr) {
            if (key == "STNM" && type == 'c') {
                stream->name = text();
            } else if (key == "ORIN" && type == 'c') {
                stream->orin = text();
            } else if (key == "SCAL") {
                stream->scal = numbers();
            } else if (key == "STMP" && elem > 0 && bytes >= elem) {
                stream->has_stmp = true;
                // Only the first value is kept, in microseconds.
                stream->stmp_us = value_at(type, data.at(data.begin));
            } else if (key == "SHUT" && elem > 0) {
                const std::vector<double> v = numbers();
                // Appended as stored: SCAL is not applied to exposure times.
                out.shutter.insert(out.shutter.end(), v.begin(), v.end());
            } else if (key == "GYRO" && !out.has_gyro) {
                // Three values of one decodable type are required; for type 's' that means 6-byte
                // samples.
                if (elem == 0 || ssize != 3 * elem)
                    s.fail(i, "GYRO holds " + std::to_string(ssize) + "-byte samples of type '" + std::string(1, type) +
                                  "'; three numbers a sample are needed");
                const std::vector<double> &sc = stream->scal;
                // Ruled out before the division below, which would otherwise give infinite or
                // undefined rates.
                for (double x : sc)
                    if (x == 0.0) s.fail(i, "GYRO's SCAL is 0");
                const std::vector<double> v = numbers();
                for (size_t k = 0; k + 2 < v.size(); k += 3) {
                    std::array<double, 3> g{};
                    for (size_t c = 0; c < 3; ++c) {
                        // Three or more scales apply column by column, fewer make the first one
                        // serve all columns, and none leaves the values as they are.
                        const double scale = sc.empty() ? 1.0 : sc.size() >= 3 ? sc[c] : sc[0];
                        g[c] = v[k + c] / scale;
                    }
                    out.gyro.push_back(g);
                }
                out.has_gyro = true;
                out.device = device;
                out.stream_name = stream->name;
                out.orin = stream->orin;
                out.scal = sc;
                out.has_stmp = stream->has_stmp;
                out.stmp_us = stream->stmp_us;
            }
        }
        // The last entry of a container may lack its padding. The min then lands i exactly on
        // s.end instead of beyond it.
        i += 8 + std::min(padded, s.end - i - 8);
    }
}

// "Gyroscope (z,x,y)" -> "ZXY"; "" when the name gives no order.
std::string order_from_name(const std::string &name) {
    // Reads the last parenthesised part of the name. A minus makes the next letter lower case, the
    // mark for a reversed axis, so "(-y,x,z)" becomes "yXZ".
    const size_t open = name.rfind('('), close = name.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return "";
    std::string order;
    bool negative = false;
    for (size_t k = open + 1; k < close; ++k) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(name[k])));
        if (c == '-') {
            negative = true;
        } else if (c == 'x' || c == 'y' || c == 'z') {
            order += negative ? c : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            negative = false;
        } else if (c != ',' && c != ' ') {
            // One unexpected character means the parentheses hold something other than an axis
            // list, so nothing is taken from them.
            return "";
        }
    }
    // Only the length is checked here; a repeated letter is caught later by
    // orientation_of_axis_order.
    return order.size() == 3 ? order : "";
}

// Models whose stream name does not tell the stored order.
const char *order_of_model(const std::string &device) {
    // Same notation as ORIN: the first stored number is Y reversed, then X, then Z.
    if (device.find("Fusion") != std::string::npos) return "yXZ";
    return nullptr;
}

struct Timed {
    double start_s, length_s;
};

// Merges the payloads into one clip; times must have an entry for each payload. Device, stream
// name, scale and axis order come from the first payload with GYRO and are taken to hold for the
// whole clip.
GpmfClip assemble(const std::vector<Payload> &payloads, const std::vector<Timed> &times, const std::string &source) {
    GpmfClip clip;
    const Payload *first = nullptr;
    for (const Payload &p : payloads)
        if (p.has_gyro && first == nullptr) first = &p;
    if (first == nullptr) throw ClipParseError(source, 0, "no GYRO stream in the GPMF data");
    clip.device = first->device;
    clip.stream_name = first->stream_name;
    // For information only: walk_gpmf has already divided the samples.
    clip.scale = first->scal.empty() ? 1.0 : first->scal[0];
    // Sources are tried from the most to the least explicit: the clip's own ORIN, the model, the
    // stream name, then a default. The choice is recorded for the log's description.
    if (!first->orin.empty()) {
        clip.axis_order = first->orin;
        clip.axis_order_source = "ORIN";
    } else if (const char *m = order_of_model(first->device)) {
        clip.axis_order = m;
        clip.axis_order_source = "the model";
    } else if (!order_from_name(first->stream_name).empty()) {
        clip.axis_order = order_from_name(first->stream_name);
        clip.axis_order_source = "the stream name";
    } else {
        clip.axis_order = "ZXY";
        clip.axis_order_source = "assumed, the order of the HERO5 to HERO8";
    }
    // One clock for the whole stream: the rate is the samples of every
    // payload but the last over the time from the first payload's start to
    // the last one's, and the samples are spaced evenly from the first
    // start.  The last payload is usually cut short by the end of the
    // recording, so its own length says nothing about its rate; spreading
    // each payload over its own length would also put a step at every
    // payload boundary.
    std::vector<size_t> with_gyro;
    for (size_t k = 0; k < payloads.size(); ++k) {
        const Payload &p = payloads[k];
        // Exposure times are collected from payloads without gyro data too.
        clip.shutter_s.insert(clip.shutter_s.end(), p.shutter.begin(), p.shutter.end());
        if (p.has_gyro && !p.gyro.empty()) with_gyro.push_back(k);
    }
    clip.payloads = with_gyro.size();
    const Timed &first_time = times[with_gyro.front()];
    // With a single gyro payload, its own length is the only measure of the rate there is.
    double rate = static_cast<double>(payloads[with_gyro.front()].gyro.size()) / first_time.length_s;
    if (with_gyro.size() >= 2) {
        size_t before_last = 0;
        for (size_t i = 0; i + 1 < with_gyro.size(); ++i) before_last += payloads[with_gyro[i]].gyro.size();
        // Payloads of 200, 200 and 50 samples starting at 0, 1 and 2 s give 400 / 2 = 200 Hz; the
        // short last one does not pull the rate down.
        rate = static_cast<double>(before_last) / (times[with_gyro.back()].start_s - first_time.start_s);
    }
    // Written as a negation so that NaN is caught as well; isfinite catches a division by a zero
    // time span.
    if (!(rate > 0.0) || !std::isfinite(rate)) throw ClipParseError(source, 0, "the payload times give no gyro rate");
    for (size_t k : with_gyro)
        for (const auto &g : payloads[k].gyro) {
            // The count so far is the index of the new sample, so time starts at 0 whatever the
            // first payload's start: at 200 Hz, sample 3 lies at 0.015 s.
            clip.time.push_back(static_cast<double>(clip.time.size()) / rate);
            clip.stored.push_back(g);
        }
    if (clip.time.size() < 2) throw ClipParseError(source, 0, "fewer than two gyro samples in the GPMF data");
    return clip;
}

}  // namespace

// The offset ends up in the message text, as in "clip.mp4: byte 48: ...".
ClipParseError::ClipParseError(const std::string &source, uint64_t offset, const std::string &message)
    : std::runtime_error(source + ": byte " + std::to_string(offset) + ": " + message) {}

// The first box's type sits after its 32-bit size, hence bytes 4 to 7. At least eight bytes of the
// file are needed.
bool looks_like_mp4(const std::string &head) {
    if (head.size() < 8) return false;
    const std::string type = head.substr(4, 4);
    return type == "ftyp" || type == "moov" || type == "mdat" || type == "free" || type == "wide" || type == "skip";
}

bool looks_like_gpmf(const std::string &head) {
    // A bare stream opens with a DEVC key whose type byte is 0, the mark of a container.
    return head.size() >= 8 && head.compare(0, 4, "DEVC") == 0 && head[4] == 0;
}

// Reads a bare GPMF stream. The buffer is the whole file, so the base is 0 and indices are file
// offsets.
GpmfClip parse_gpmf_payloads(const std::string &bytes, const std::string &source) {
    // Consecutive DEVC entries; each one a payload.
    std::vector<Payload> payloads;
    const Span all{&bytes, 0, bytes.size(), 0, &source};
    size_t i = 0;
    // Fewer than eight bytes left over at the end cannot hold an entry header and are ignored.
    while (i + 8 <= bytes.size()) {
        const size_t len = size_t{*all.at(i + 5)} * be16(all.at(i + 6));
        const size_t padded = (len + 3) & ~size_t{3};
        // Clamped because the last entry may lack its padding; its unpadded length must still fit,
        // which the next check ensures.
        const size_t end = std::min(bytes.size(), i + 8 + padded);
        if (i + 8 + len > bytes.size()) all.fail(i, "GPMF entry runs past the end of the file");
        Payload p;
        std::string device;
        // The span includes the entry's own header, so walk_gpmf meets the DEVC itself and opens
        // its container.
        walk_gpmf({&bytes, i, end, 0, &source}, p, device, nullptr);
        payloads.push_back(std::move(p));
        i = end;
    }
    // Without a container clock, STMP places the payloads where every one
    // has it; otherwise each is the second a GPMF payload covers.
    bool stamped = true;
    // A payload without gyro data does not need a stamp. A single gyro payload lacking one
    // switches the whole file to the one-second grid.
    for (const Payload &p : payloads) stamped = stamped && (!p.has_gyro || p.has_stmp);
    std::vector<Timed> times(payloads.size());
    for (size_t k = 0; k < payloads.size(); ++k) {
        times[k] = {static_cast<double>(k), 1.0};
        if (!stamped) continue;
        times[k].start_s = payloads[k].stmp_us * 1e-6;
    }
    // Lengths follow from the next start; the last payload has none and keeps 1 s.
    if (stamped)
        for (size_t k = 0; k + 1 < payloads.size(); ++k) times[k].length_s = times[k + 1].start_s - times[k].start_s;
    return assemble(payloads, times, source);
}

// Finds moov, builds the track tables, then reads the GPMF samples in track order. The video track
// is optional and supplies only frame facts.
GpmfClip read_mp4_gpmf(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    in.seekg(0, std::ios::end);
    const uint64_t file_size = static_cast<uint64_t>(in.tellg());
    // Top-level boxes are walked by seeking: only moov is read whole.
    std::string moov;
    uint64_t moov_at = 0;
    for (uint64_t at = 0; at + 8 <= file_size;) {
        unsigned char h[16];
        in.seekg(static_cast<std::streamoff>(at));
        in.read(reinterpret_cast<char *>(h), 8);
        uint64_t size = be32(h);
        uint64_t header = 8;
        if (size == 1) {
            // The 64-bit size directly follows the eight bytes just read, so no seek is needed.
            in.read(reinterpret_cast<char *>(h + 8), 8);
            size = be64(h + 8);
            header = 16;
        } else if (size == 0) {
            size = file_size - at;
        }
        const std::string type(reinterpret_cast<const char *>(h + 4), 4);
        // Covers a failed read, a box running past the file, and a size below the header, with
        // which the walk might not advance.
        if (!in || size < header || size > file_size - at)
            throw ClipParseError(path, at, "box '" + printable(type) + "' runs past the end of the file");
        if (type == "moov") {
            if (size - header > kMaxMoovBytes) throw ClipParseError(path, at, "moov box larger than 256 MB");
            moov.resize(static_cast<size_t>(size - header));
            in.seekg(static_cast<std::streamoff>(at + header));
            in.read(moov.data(), static_cast<std::streamsize>(moov.size()));
            // Becomes the base of the spans over moov, so that errors inside it name file offsets.
            moov_at = at + header;
            break;
        }
        at += size;
    }
    if (moov.empty()) throw ClipParseError(path, 0, "no moov box: not an MP4 clip, or one still being written");

    Track meta, video;
    bool have_meta = false, have_video = false;
    // The boxes point into moov and path, which both outlive the loop. The first track of each
    // kind wins.
    for (const Box &b : children({&moov, 0, moov.size(), moov_at, &path})) {
        if (b.type != "trak") continue;
        Track t = read_track(b, path);
        if (!have_meta && t.format == "gpmd") {
            meta = std::move(t);
            have_meta = true;
        } else if (!have_video && t.handler == "vide") {
            video = std::move(t);
            have_video = true;
        }
    }
    if (!have_meta) throw ClipParseError(path, moov_at, "no GPMF metadata track (sample format 'gpmd')");
    // Checked before the payload times are divided by it.
    if (meta.timescale == 0) throw ClipParseError(path, moov_at, "the GPMF track's time scale is 0");

    std::vector<Payload> payloads;
    std::vector<Timed> times;
    // Kept in integer time-scale units so that rounding does not build up: at a scale of 1000,
    // durations of 1001 give starts of 0, 1.001 and 2.002 s.
    uint64_t clock = 0;
    for (size_t k = 0; k < meta.size.size(); ++k) {
        const uint64_t at = meta.offset[k], n = meta.size[k];
        // at is compared with the file size first, so the subtraction cannot wrap.
        if (n > kMaxPayloadBytes || at > file_size || n > file_size - at)
            throw ClipParseError(
                path, at,
                "GPMF payload " + std::to_string(k) + " of " + std::to_string(n) + " bytes lies outside the file");
        std::string bytes(static_cast<size_t>(n), '\0');
        in.seekg(static_cast<std::streamoff>(at));
        in.read(bytes.data(), static_cast<std::streamsize>(n));
        Payload p;
        std::string device;
        walk_gpmf({&bytes, 0, bytes.size(), at, &path}, p, device, nullptr);
        payloads.push_back(std::move(p));
        times.push_back(
            {static_cast<double>(clock) / meta.timescale, static_cast<double>(meta.duration[k]) / meta.timescale});
        clock += meta.duration[k];
    }
    GpmfClip clip = assemble(payloads, times, path);
    if (have_video && video.timescale > 0 && !video.duration.empty()) {
        uint64_t total = 0;
        for (uint64_t d : video.duration) total += d;
        clip.frames = static_cast<int>(video.duration.size());
        // The mean rate over the track: 300 frames of 1001 units at a scale of 30000 give 300 *
        // 30000 / 300300, about 29.97.
        clip.frame_rate =
            total > 0 ? static_cast<double>(clip.frames) * video.timescale / static_cast<double>(total) : 0.0;
        clip.width = video.width;
        clip.height = video.height;
    }
    return clip;
}

// Turns "which camera axis each stored column holds" into "which stored column each simulator axis
// takes", with X, Y and Z in the result standing for the first, second and third column and lower
// case for a reversed sign. "ZXY" becomes "ZyX": backward is the third column, right the second
// reversed, up the first.
std::string orientation_of_axis_order(const std::string &order) {
    if (order.size() != 3) throw std::invalid_argument("axis order must have three letters: '" + order + "'");
    // The simulator's x is the camera's Y (backward), its y the camera's -X
    // (X points left), its z the camera's Z (up).
    const struct {
        char axis;
        int sign;
    } want[3] = {{'Y', 1}, {'X', -1}, {'Z', 1}};
    std::string out;
    for (const auto &w : want) {
        int found = -1, sign = 1;
        for (int c = 0; c < 3; ++c) {
            const char l = order[static_cast<size_t>(c)];
            if (std::toupper(static_cast<unsigned char>(l)) == w.axis) {
                if (found >= 0) throw std::invalid_argument("axis order names " + std::string(1, w.axis) + " twice");
                found = c;
                sign = std::islower(static_cast<unsigned char>(l)) ? -1 : 1;
            }
        }
        // With exactly three letters and three distinct axes to find, this also rejects an order
        // holding any other character.
        if (found < 0) throw std::invalid_argument("axis order '" + order + "' lacks " + std::string(1, w.axis));
        const char letter = static_cast<char>('X' + found);
        // The stored sign and the wanted one multiply, so two reversals cancel: "Yxz" gives "XYz".
        out += sign * w.sign < 0 ? static_cast<char>(std::tolower(letter)) : letter;
    }
    return out;
}

RateLog clip_rate_log(const GpmfClip &clip, const std::string &orientation_override) {
    RateLog log;
    // An override is used as given and is in the result's notation of orientation_of_axis_order,
    // naming stored columns, not in that of axis_order, which names camera axes.
    const std::string orientation =
        orientation_override.empty() ? orientation_of_axis_order(clip.axis_order) : orientation_override;
    log.time = clip.time;
    // The one place where rates leave the stored order; clip.stored itself is not changed.
    for (const auto &g : clip.stored) log.rate.push_back(apply_orientation(orientation, g));
    log.time_unit = "s";
    log.gyro_unit = "rad/s";
    // Records how the axes were resolved, so a wrong orientation can be traced to where the order
    // came from.
    log.columns = "GYRO of '" + clip.stream_name + "' (device '" + clip.device + "', " + std::to_string(clip.payloads) +
                  " payloads), stored " + clip.axis_order + " (" + clip.axis_order_source + "), read as " +
                  orientation + (orientation_override.empty() ? "" : " (given)");
    log.video_frame_rate = clip.frame_rate;
    log.video_frames = clip.frames;
    log.video_width = clip.width;
    log.video_height = clip.height;
    log.frame_shutter_s = clip.shutter_s;
    return log;
}

}  // namespace eis_sim
