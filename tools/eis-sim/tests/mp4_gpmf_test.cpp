// The clip reader: an MP4 with a GPMF track built here byte by byte (always),
// damaged clips refused with the byte named, the axis maps of the known
// models, and the real clips of the shared recordings when they are present.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "gyro_log.h"
#include "mp4_gpmf.h"

namespace eis_sim {
namespace {

// Big-endian writers and the two containers.
std::string u16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string u32(uint32_t v) { return u16(v >> 16) + u16(v & 0xFFFF); }

std::string box(const std::string &type, const std::string &body) {
    return u32(static_cast<uint32_t>(8 + body.size())) + type + body;
}
std::string full(const std::string &type, const std::string &body) { return box(type, u32(0) + body); }

std::string klv(const std::string &key, char type, int ssize, int repeat, std::string data) {
    data.resize((data.size() + 3) & ~size_t{3}, '\0');
    return key + std::string(1, type) + std::string(1, static_cast<char>(ssize)) + u16(static_cast<uint32_t>(repeat)) +
           data;
}
std::string nest(const std::string &key, const std::string &body) {
    return key + std::string(1, '\0') + std::string(1, '\1') + u16(static_cast<uint32_t>(body.size())) + body;
}

struct PayloadSpec {
    int samples;
    std::string orin;  // empty: none
    int ssize = 6;
};

// One GPMF payload: a camera device with a gyro stream (sample k of payload
// p stores (1000 + k, 2000 + p, -3000) counts, SCAL 1000) and a shutter
// stream of three frames.
std::string payload(int p, const PayloadSpec &spec) {
    std::string gyro;
    for (int k = 0; k < spec.samples; ++k)
        gyro += u16(static_cast<uint16_t>(1000 + k)) + u16(static_cast<uint16_t>(2000 + p)) +
                u16(static_cast<uint16_t>(-3000));
    std::string strm = klv("STNM", 'c', 1, 17, "Gyroscope (z,x,y)") + klv("SIUN", 'c', 5, 1, "rad/s") +
                       klv("SCAL", 's', 2, 1, u16(1000));
    if (!spec.orin.empty()) strm += klv("ORIN", 'c', 3, 1, spec.orin);
    strm += klv("GYRO", 's', spec.ssize, spec.samples * 6 / spec.ssize, gyro);
    const float shut = 0.004f;
    uint32_t bits = 0;
    std::memcpy(&bits, &shut, 4);
    const std::string shutter = klv("SHUT", 'f', 4, 3, u32(bits) + u32(bits) + u32(bits));
    return nest("DEVC", klv("DVNM", 'c', 1, 6, "Camera") + nest("STRM", strm) + nest("STRM", shutter));
}

std::string trak(const std::string &handler, uint32_t timescale, const std::string &entry,
                 const std::vector<uint32_t> &sizes, const std::vector<uint32_t> &offsets, uint32_t delta) {
    std::string stsz = u32(0) + u32(static_cast<uint32_t>(sizes.size()));
    for (uint32_t s : sizes) stsz += u32(s);
    std::string stco = u32(static_cast<uint32_t>(offsets.size()));
    for (uint32_t o : offsets) stco += u32(o);
    const std::string stbl =
        box("stbl", full("stsd", u32(1) + entry) +
                        full("stts", u32(1) + u32(static_cast<uint32_t>(sizes.size())) + u32(delta)) +
                        full("stsc", u32(1) + u32(1) + u32(1) + u32(1)) + full("stsz", stsz) + full("stco", stco));
    const std::string mdhd = full("mdhd", u32(0) + u32(0) + u32(timescale) + u32(0) + u32(0));
    const std::string hdlr = full("hdlr", u32(0) + handler + std::string(12, '\0') + std::string(1, '\0'));
    return box("trak", box("mdia", mdhd + hdlr + box("minf", stbl)));
}

// ftyp, mdat with the payloads, then moov with a video track of `frames`
// frames at 90000 / 3003 fps (640x480) and the metadata track, one payload a
// second.
std::string build_mp4(const std::vector<PayloadSpec> &specs, int frames = 30) {
    const std::string ftyp = box("ftyp", "mp41" + u32(0) + "mp41");
    std::string data;
    std::vector<uint32_t> sizes, offsets;
    const uint32_t mdat_body = static_cast<uint32_t>(ftyp.size() + 8);
    for (size_t p = 0; p < specs.size(); ++p) {
        const std::string pl = payload(static_cast<int>(p), specs[p]);
        offsets.push_back(mdat_body + static_cast<uint32_t>(data.size()));
        sizes.push_back(static_cast<uint32_t>(pl.size()));
        data += pl;
    }
    std::vector<uint32_t> frame_sizes(static_cast<size_t>(frames), 1),
        frame_offsets(static_cast<size_t>(frames), mdat_body);
    // A visual sample entry: 6 reserved, data reference, 16 bytes, then size.
    const std::string avc1 = box(
        "avc1", std::string(6, '\0') + u16(1) + std::string(16, '\0') + u16(640) + u16(480) + std::string(50, '\0'));
    const std::string gpmd = box("gpmd", std::string(6, '\0') + u16(1));
    const std::string moov = box("moov", trak("vide", 90000, avc1, frame_sizes, frame_offsets, 3003) +
                                             trak("meta", 1000, gpmd, sizes, offsets, 1000));
    return ftyp + box("mdat", data) + moov;
}

std::string write_file(const std::string &name, const std::string &bytes) {
    std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

TEST(Mp4Gpmf, ReadsTheGyroTrackOfAClipBuiltHere) {
    // A full payload of 200 samples, then one cut short by the end of the
    // recording: 200 Hz from the first payload, however short the last.
    const std::string path = write_file("eis_sim_clip.mp4", build_mp4({{200, ""}, {50, ""}}));
    const RateLog log = load_rate_log(path);
    std::remove(path.c_str());
    EXPECT_EQ(log.format, "mp4");
    ASSERT_EQ(log.time.size(), 250u);
    EXPECT_NEAR(log.time[1], 0.005, 1e-12);
    EXPECT_NEAR(log.time.back(), 249 * 0.005, 1e-9);
    // Stored (z, x, y) = (1.000, 2.000, -3.000) rad/s.  The camera's Y is
    // backward (our x), X left (our -y), Z up (our z).
    EXPECT_NEAR(log.rate[0][0], -3.0, 1e-12);
    EXPECT_NEAR(log.rate[0][1], -2.0, 1e-12);
    EXPECT_NEAR(log.rate[0][2], 1.0, 1e-12);
    EXPECT_NEAR(log.rate[200][1], -2.001, 1e-12);  // the second payload
    EXPECT_NEAR(log.rate[201][2], 1.001, 1e-12);
    EXPECT_EQ(log.video_frames, 30);
    EXPECT_NEAR(log.video_frame_rate, 90000.0 / 3003.0, 1e-9);
    EXPECT_EQ(log.video_width, 640);
    EXPECT_EQ(log.video_height, 480);
    ASSERT_EQ(log.frame_shutter_s.size(), 6u);
    EXPECT_FLOAT_EQ(static_cast<float>(log.frame_shutter_s[0]), 0.004f);

    // ORIN names the stored axes and wins over the stream's name; an
    // orientation given replaces the map and reads the stored order.
    const std::string orin = write_file("eis_sim_orin.mp4", build_mp4({{10, "XzY"}, {10, "XzY"}}));
    const RateLog o = load_rate_log(orin);
    EXPECT_NEAR(o.rate[0][0], -3.0, 1e-12);  // Zxy: x = stored 3rd
    EXPECT_NEAR(o.rate[0][1], -1.0, 1e-12);  //      y = -stored 1st
    EXPECT_NEAR(o.rate[0][2], -2.0, 1e-12);  //      z = -stored 2nd
    LogOptions given;
    given.orientation = "XYZ";
    EXPECT_NEAR(load_rate_log(orin, given).rate[0][0], 1.0, 1e-12);
    std::remove(orin.c_str());

    // The same payloads as a raw GPMF stream: one second each.
    const GpmfClip raw = parse_gpmf_payloads(payload(0, {100, ""}) + payload(1, {100, ""}), "raw.gpmf");
    ASSERT_EQ(raw.time.size(), 200u);
    EXPECT_NEAR(raw.time[1], 0.01, 1e-12);
    EXPECT_EQ(raw.device, "Camera");
    EXPECT_EQ(raw.axis_order, "ZXY");
}

TEST(Mp4Gpmf, RefusesADamagedClipNamingTheByte) {
    const std::string good = build_mp4({{20, ""}, {20, ""}});
    struct Case {
        const char *name;
        std::string bytes;
        const char *what;
    };
    std::string no_track = good;
    no_track.replace(no_track.find("gpmd"), 4, "xxxx");
    std::string long_box = good;
    long_box.replace(long_box.find("moov") - 4, 4, u32(0x7FFFFFF0));
    std::string bad_stsz = good;
    const size_t moov = bad_stsz.find("moov");
    const size_t stsz = bad_stsz.find("stsz", bad_stsz.find("gpmd", moov));
    bad_stsz.replace(stsz + 12, 4, u32(100000));  // more sizes than the box holds
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() - 40), "runs past"},
        {"no_gpmf_track", no_track, "no GPMF metadata track"},
        {"box_past_the_end", long_box, "box 'moov' runs past the end of the file"},
        {"sample_sizes_past_their_box", bad_stsz, "stsz's sample sizes runs past the end of its box"},
        {"two_byte_gyro_samples", build_mp4({{20, "", 4}, {20, "", 4}}), "three numbers a sample are needed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_file(std::string("eis_sim_bad_") + c.name + ".mp4", c.bytes);
        try {
            load_rate_log(path);
            ADD_FAILURE() << "accepted";
        } catch (const ClipParseError &e) {
            EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind(path + ": byte ", 0), 0u) << e.what();
        }
        std::remove(path.c_str());
    }
}

TEST(Mp4Gpmf, AxisOrdersOfTheKnownModelsMapOntoTheSimulatorsAxes) {
    // Stored order -> orientation, as the camera maker documents the axes.
    const std::pair<const char *, const char *> cases[] = {
        {"ZXY", "ZyX"},  // HERO5 to HERO8: Gyroscope (z,x,y)
        {"XzY", "Zxy"},  // MAX: ORIN
        {"yXZ", "xyZ"},  // Fusion: -Y, X, Z
        {"YxZ", "XYZ"},
    };
    for (auto [order, orientation] : cases) EXPECT_EQ(orientation_of_axis_order(order), orientation) << order;
    for (const char *bad : {"ZX", "ZXX", "ZXW"}) EXPECT_THROW(orientation_of_axis_order(bad), std::invalid_argument);
}

// The shared recordings beside the source tree (EIS_SIM_REAL_LOGS_DIR, a
// CMake cache setting).
std::string real_logs() { return EIS_SIM_REAL_LOGS_DIR; }

TEST(Mp4Gpmf, ReadsTheSharedCameraRecordings) {
    const std::string dir = real_logs();
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no shared recordings at " << dir;
    // Rates and counts as the recordings' notes give them; the axis map of
    // each model; the first sample against the conversion beside it (stored
    // order, rad/s).
    struct Case {
        const char *file;
        const char *gcsv;
        double rate_hz;
        size_t samples;
        const char *device;
        const char *orientation;
        int frames;
    };
    const Case cases[] = {
        {"gopro_hero5_karma.mp4", "gopro_hero5_karma.gcsv", 396.9, 4795, "Camera", "ZyX", 362},
        {"gopro_max_heromode.mp4", "gopro_max_heromode.gcsv", 197.5, 2082, "GoPro Max", "Zxy", 315},
        {"gopro_hero5_payload.gpmf", "gopro_hero5_payload.gcsv", 399.0, 399, "Camera", "ZyX", 0},
        {"gopro_hero6_payload.gpmf", "gopro_hero6_payload.gcsv", 204.0, 204, "Hero6 Black", "ZyX", 0},
        {"gopro_fusion_payload.gpmf", "gopro_fusion_payload.gcsv", 3300.0, 3300, "Fusion", "xyZ", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir + "/" + c.file;
        if (!std::filesystem::exists(path)) {
            std::cout << "skipped: " << path << " is absent\n";
            continue;
        }
        const RateLog log = load_rate_log(path);
        ASSERT_EQ(log.time.size(), c.samples);
        const double rate = static_cast<double>(log.time.size() - 1) / log.time.back();
        EXPECT_NEAR(rate, c.rate_hz, 0.01 * c.rate_hz);
        EXPECT_NE(log.columns.find(std::string("device '") + c.device + "'"), std::string::npos) << log.columns;
        EXPECT_NE(log.columns.find(std::string("read as ") + c.orientation), std::string::npos) << log.columns;
        EXPECT_EQ(log.video_frames, c.frames);

        // The conversion keeps the stored order: read the clip that way.
        LogOptions stored;
        stored.orientation = "XYZ";
        const RateLog as_stored = load_rate_log(path, stored);
        const std::string gcsv_path = dir + "/" + c.gcsv;
        if (!std::filesystem::exists(gcsv_path)) continue;
        const RateLog conv = load_rate_log(gcsv_path);
        EXPECT_EQ(conv.time.size(), c.samples);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(as_stored.rate[0][a], conv.rate[0][a], 1e-6) << a;
        const double conv_rate = static_cast<double>(conv.time.size() - 1) / conv.time.back();
        EXPECT_NEAR(rate, conv_rate, 0.01 * conv_rate);
    }
}

}  // namespace
}  // namespace eis_sim
