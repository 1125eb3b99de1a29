// Whole-frame decoding, checked against ffmpeg's decoding of DVCPRO HD frames
// made by the ffmpeg command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "hdcodec/codec_report.h"
#include "hdcodec/frame_decoder.h"
#include "hdcodec/hd_tables.h"
#include "tests/hdcodec/hd_fixtures.h"
#include "tests/hdcodec/lane_order.h"

using namespace hdcodec;
using namespace hdfixtures;

namespace {

// The conversion and widening of the decoder, applied to reference planes.
std::vector<uint8_t> ReferencePicture(const RefPlanes& p, int mode, int width)
{
    // The reference planes are cw samples wide for luma and cw / 2 for each chroma plane, as the
    // row indexing below shows, so each chroma sample covers two luma pixels.
    const int cw = p.cw;
    std::vector<uint8_t> out(static_cast<size_t>(width) * 3 * p.h);
    // rgb holds one converted row with three values per pixel; sharp holds that row after the
    // sharpening pass and is only used when the row is widened.
    std::vector<int> rgb(3 * cw), sharp(3 * cw);
    for (int row = 0; row < p.h; ++row) {
        for (int x = 0; x < cw; ++x) {
            // t is the chroma sample under pixel x, and last is the final chroma index in the row,
            // which has no right neighbour to average with.
            const int t = x / 2, last = cw / 2 - 1;
            const int* cr = &p.cr[static_cast<size_t>(row) * (cw / 2)];
            const int* cb = &p.cb[static_cast<size_t>(row) * (cw / 2)];
            // Even pixels take their chroma sample as it is; odd pixels take the floor mean of it
            // and the next sample, except at the last sample. For example, x = 5 gives t = 2 and
            // (cr[2] + cr[3]) >> 1.
            const int r = x % 2 == 0 || t == last ? cr[t] : (cr[t] + cr[t + 1]) >> 1;
            const int b = x % 2 == 0 || t == last ? cb[t] : (cb[t] + cb[t + 1]) >> 1;
            // All weights are in 64ths, because each sum is shifted right by 6 below; luma is
            // weighted 74/64.
            const int y = 74 * p.y[static_cast<size_t>(row) * cw + x];
            // Slot 0 combines luma with the Cb term, slot 1 subtracts both chroma terms, and slot
            // 2 adds the Cr term. Each result is clamped to 0..255; a luma value of 100 with both
            // chroma at 0 gives 7400 >> 6 = 115 in all three slots.
            rgb[3 * x + 0] = std::clamp((y + 129 * b) >> 6, 0, 255);
            rgb[3 * x + 1] = std::clamp((y - 25 * b - 52 * r) >> 6, 0, 255);
            rgb[3 * x + 2] = std::clamp((y + 102 * r) >> 6, 0, 255);
        }
        // The model is packed at exactly 3 * width bytes per row, top-down, unlike the decoder's
        // rows, which are PicturePitch apart.
        uint8_t* o = &out[static_cast<size_t>(row) * width * 3];
        // At the coded width the row is copied without sharpening or resampling.
        if (width == cw) {
            for (int k = 0; k < 3 * cw; ++k)
                o[k] = static_cast<uint8_t>(rgb[k]);
            continue;
        }
        // Interior pixels become (18c - left - right) >> 4, whose weights sum to 16, so a flat
        // area is kept: 100, 100, 100 gives 1600 >> 4 = 100. The first and last pixels pass
        // through unchanged.
        for (int x = 0; x < cw; ++x)
            for (int c = 0; c < 3; ++c)
                sharp[3 * x + c] = x == 0 || x == cw - 1
                                       ? rgb[3 * x + c]
                                       : std::clamp((18 * rgb[3 * x + c] - rgb[3 * (x - 1) + c] - rgb[3 * (x + 1) + c]) >> 4, 0, 255);
        // The index is clamped to the row, so taps past either edge repeat the edge pixel; in(-1,
        // c) reads pixel 0.
        auto in = [&](int x, int c) { return sharp[3 * std::clamp(x, 0, cw - 1) + c]; };
        for (int c = 0; c < 3; ++c) {
            // Mode 1 turns each 2 sharpened pixels into 3 output pixels. Its 640 groups always
            // write 1920 pixels from inputs 0..1280, whatever width was passed.
            if (mode == 1) {
                for (int q = 0; q < 640; ++q) {
                    // The outer outputs mix 53/64 of their own pixel with 11/64 of the outer
                    // neighbour, and the middle output is the rounded mean of the pair. Since the
                    // weights sum to 64, flat input stays flat.
                    o[3 * (3 * q) + c] = static_cast<uint8_t>((11 * in(2 * q - 1, c) + 53 * in(2 * q, c)) >> 6);
                    o[3 * (3 * q + 1) + c] = static_cast<uint8_t>((in(2 * q, c) + in(2 * q + 1, c) + 1) >> 1);
                    o[3 * (3 * q + 2) + c] = static_cast<uint8_t>((53 * in(2 * q + 1, c) + 11 * in(2 * q + 2, c)) >> 6);
                }
                continue;
            }
            // Other modes turn each 3 pixels into 4, with weights in eighths that sum to 8.
            int q = 0;
            // A group runs only while its four outputs end before the last pixel, so the tail loop
            // always has work. With width 1280, the last group is q = 318, and the tail covers x =
            // 1276..1279 with q = 319.
            for (; 4 * q < width - 4; ++q) {
                o[3 * (4 * q) + c] = static_cast<uint8_t>((7 * in(3 * q, c) + in(3 * q - 1, c)) >> 3);
                o[3 * (4 * q + 1) + c] = static_cast<uint8_t>((3 * in(3 * q, c) + 5 * in(3 * q + 1, c)) >> 3);
                o[3 * (4 * q + 2) + c] = static_cast<uint8_t>((5 * in(3 * q + 1, c) + 3 * in(3 * q + 2, c)) >> 3);
                o[3 * (4 * q + 3) + c] = static_cast<uint8_t>((7 * in(3 * q + 2, c) + in(3 * q + 3, c)) >> 3);
            }
            // A tail output x reads input 3q + (x - 4q), with x capped at width - 2 so that the
            // last two outputs share one input. With width 1280 and q = 319, x = 1276..1279 read
            // 957, 958, 959 and 959.
            for (int x = 4 * q; x < width; ++x)
                o[3 * x + c] = static_cast<uint8_t>(in(3 * q + std::min(x, width - 2) - 4 * q, c));
        }
    }
    return out;
}

// picture is the packed output, and planar is the buffer given as the decoder's separate planar
// target. ok is what DecodeFrame returned.
struct Decoded {
    std::vector<uint8_t> picture, planar;
    bool ok = false;
};

// Each call builds a new FrameDecoder, so nothing carries over between calls. A negative height
// gives top-down rows and a positive one bottom-up rows; inPlace makes the picture buffer serve as
// the planar target too.
Decoded Decode(const uint8_t* frame, size_t bytes, int mode, int width, int height, int workers = 0,
               bool inPlace = false)
{
    FrameDecoder decoder;
    decoder.SetWorkerLimit(workers);
    // The buffers are sized by the absolute height, because the sign only chooses the row order.
    const size_t size = PicturePitch(width) * std::abs(height);
    Decoded d;
    // The two fill bytes differ, so bytes left unwritten in one buffer cannot be mistaken for the
    // other's.
    d.picture.assign(size, 0x5A);
    d.planar.assign(size, 0xA5);
    // The fixed arguments give full quality (1), 24 bits per pixel and reduction 1, which are the
    // same slots the refusal cases vary.
    d.ok = decoder.DecodeFrame(d.picture.data(), width, height, frame, bytes, inPlace ? d.picture.data() : d.planar.data(),
                               1, 0, 0, mode, 24, 1, 0);
    return d;
}

// Each mode has one Source per flavour: its DIF stream, and the YUV that ffmpeg decoded from it as
// the reference.
struct Source {
    ModeInfo info;
    bool busy;
    std::vector<uint8_t> dif, yuv;
};

std::vector<Source> Sources()
{
    std::vector<Source> v;
    for (const ModeInfo& m : kModes)
        for (bool busy : {true, false}) {
            const std::string dif = MakeDif(m, busy);
            // No reference YUV is made when no DIF path came back.
            const std::string yuv = dif.empty() ? "" : MakeYuv(m, busy, dif);
            // Each mode adds a busy source and then a smooth one, so index 2k is the busy source
            // of the k-th mode; the refusal test depends on this for index 6.
            v.push_back({m, busy, testsupport::ReadFile(dif), testsupport::ReadFile(yuv)});
        }
    return v;
}

const std::vector<Source>& AllSources()
{
    // The function-local static makes the fixtures once, on first use, and every test then shares
    // them.
    static const std::vector<Source> sources = Sources();
    return sources;
}

// Collects the codec's reports.
std::vector<std::string> g_reports;
// Record is installed as the codec's report hook. It checks the title of each report and keeps the
// text for the test to compare.
void Record(const std::string& title, const std::string& text)
{
    EXPECT_EQ(title, "Brindell");
    g_reports.push_back(text);
}

} // namespace

TEST(FrameDecode, PlanesAndPictureMatchFfmpeg)
{
    for (const Source& s : AllSources()) {
        const int mode = s.info.mode, cw = CodedWidth(mode), h = ModeHeight(mode), w = DisplayWidth(mode);
        const size_t frameBytes = ModeFrameBytes[mode];
        // The fixture files hold kFixtureFrames frames back to back. The YUV rows take 2 * cw
        // bytes: cw of luma plus cw / 2 for each chroma plane.
        ASSERT_EQ(s.dif.size(), frameBytes * kFixtureFrames) << s.info.tag;
        ASSERT_EQ(s.yuv.size(), static_cast<size_t>(cw) * h * 2 * kFixtureFrames) << s.info.tag;
        for (int f = 0; f < kFixtureFrames; ++f) {
            SCOPED_TRACE(std::string(s.info.tag) + (s.busy ? " busy" : " smooth") + " frame " + std::to_string(f));
            const uint8_t* frame = s.dif.data() + f * frameBytes;
            const RefPlanes ref(s.yuv, f, cw, h);
            // Top-down, with a separate planar picture.
            const Decoded d = Decode(frame, frameBytes, mode, w, -h);
            ASSERT_TRUE(d.ok);
            // The planar output is compared plane by plane with the ffmpeg planes, and each plane
            // must reach 45 dB.
            const PlanePsnr psnr = PlanarAgainst(ref, d.planar.data(), w);
            EXPECT_GE(psnr.y, 45.0) << "luma";
            EXPECT_GE(psnr.cr, 45.0) << "Cr";
            EXPECT_GE(psnr.cb, 45.0) << "Cb";

            // Bottom-up at the display and at the coded width, against the
            // conversion applied to ffmpeg's planes.
            for (int width : {w, cw}) {
                // A positive height means bottom-up rows, so picture row h - 1 - row is compared
                // with model row row.
                const Decoded up = Decode(frame, frameBytes, mode, width, h);
                ASSERT_TRUE(up.ok);
                const std::vector<uint8_t> model = ReferencePicture(ref, mode, width);
                // Only the 3 * width bytes of image data in each pitched row are compared; any
                // padding is left out.
                const size_t p = PicturePitch(width);
                double sq = 0;
                for (int row = 0; row < h; ++row)
                    for (int k = 0; k < 3 * width; ++k) {
                        const double e = up.picture[(h - 1 - row) * p + k] - model[static_cast<size_t>(row) * 3 * width + k];
                        sq += e * e;
                    }
                // Mean squared error is taken over all 3 * width * h samples, and the picture must
                // reach 40 dB.
                EXPECT_GE(Psnr(sq, 3.0 * width * h), 40.0) << "picture at width " << width;
            }
        }
    }
}

// Every worker count, and decoding in place, give the same bytes; rows
// bottom-up are rows top-down reversed.
TEST(FrameDecode, SameBytesForEveryWorkerCountAndLayout)
{
    for (const Source& s : AllSources()) {
        if (!s.busy)
            continue;
        const int mode = s.info.mode, h = ModeHeight(mode);
        const size_t frameBytes = ModeFrameBytes[mode];
        for (int width : {DisplayWidth(mode), CodedWidth(mode)}) {
            SCOPED_TRACE(std::string(s.info.tag) + " width " + std::to_string(width));
            // A single worker gives the baseline that every other layout must equal byte for byte,
            // including the padding.
            const Decoded one = Decode(s.dif.data(), frameBytes, mode, width, h, 1);
            ASSERT_TRUE(one.ok);
            for (int n : {2, 3, 5, 8})
                EXPECT_TRUE(Decode(s.dif.data(), frameBytes, mode, width, h, n).picture == one.picture) << n;
            // In place, the picture buffer is also the planar target; this runs with four workers.
            EXPECT_TRUE(Decode(s.dif.data(), frameBytes, mode, width, h, 4, true).picture == one.picture);
            // With -h the rows come out top-down. Whole pitched rows are compared in reverse
            // order, so padding bytes must also agree.
            const Decoded down = Decode(s.dif.data(), frameBytes, mode, width, -h, 6);
            const size_t pitch = PicturePitch(width);
            for (int row = 0; row < h; ++row)
                ASSERT_EQ(std::memcmp(down.picture.data() + row * pitch, one.picture.data() + (h - 1 - row) * pitch, pitch), 0)
                    << row;
        }
    }
}

// Nothing of one frame's coefficients stays in a decoder for the next: after
// a frame with bit errors, decoded in full or as the preview, a clean frame
// gives the same picture as in a fresh decoder.
TEST(FrameDecode, NothingCarriesOverFromDamagedFramesOrThePreview)
{
    // A fixed seed makes the damage the same on every run.
    std::mt19937 rng(271);
    for (const Source& s : AllSources()) {
        if (!s.busy)
            continue;
        SCOPED_TRACE(s.info.tag);
        const int mode = s.info.mode, width = DisplayWidth(mode), h = ModeHeight(mode);
        const size_t frameBytes = ModeFrameBytes[mode];
        std::vector<uint8_t> damaged(s.dif.begin(), s.dif.begin() + frameBytes);
        // There are 20000 single-bit flips at random bytes of a copy of the first frame; a
        // repeated position can flip a bit back.
        for (int k = 0; k < 20000; ++k)
            damaged[rng() % frameBytes] ^= static_cast<uint8_t>(1u << (rng() % 8));
        const Decoded fresh = Decode(s.dif.data(), frameBytes, mode, width, h, 1);
        ASSERT_TRUE(fresh.ok);
        // One decoder is reused for all four decodes, so any state left over would show in the
        // clean decodes.
        FrameDecoder decoder;
        decoder.SetWorkerLimit(1);
        std::vector<uint8_t> picture(PicturePitch(width) * h);
        // The damaged frame is decoded at quality 1 and then as the preview (0). Each time, a
        // clean full-quality decode follows and must equal the one from a fresh decoder.
        for (int quality : {1, 0}) {
            ASSERT_TRUE(decoder.DecodeFrame(picture.data(), width, h, damaged.data(), frameBytes, picture.data(), quality,
                                            0, 0, mode, 24, 1, 0));
            ASSERT_TRUE(decoder.DecodeFrame(picture.data(), width, h, s.dif.data(), frameBytes, picture.data(), 1, 0, 0,
                                            mode, 24, 1, 0));
            EXPECT_TRUE(picture == fresh.picture) << "after quality " << quality;
        }
    }
}

// Threads that the system refuses to start: reported once, and the threads
// that run decode their share, in full and as the preview.
TEST(FrameDecode, ThreadsThatCannotStartLeaveTheirShareToTheOthers)
{
    const Source& s = AllSources()[0];   // a busy 1080/60 frame
    const int mode = s.info.mode, width = DisplayWidth(mode), h = ModeHeight(mode);
    const size_t frameBytes = ModeFrameBytes[mode];
    // The planar target is a separate temporary buffer, and only the picture is returned for
    // comparison.
    auto decode = [&](FrameDecoder& decoder, int quality) {
        std::vector<uint8_t> picture(PicturePitch(width) * h, 0x5A), temp(picture.size());
        EXPECT_TRUE(decoder.DecodeFrame(picture.data(), width, h, s.dif.data(), frameBytes, temp.data(), quality, 0, 0,
                                        mode, 24, 1, 0));
        return picture;
    };
    FrameDecoder reference;
    reference.SetWorkerLimit(1);
    // The expected pictures come from a one-worker decoder, at full quality and as the preview.
    const std::vector<uint8_t> full = decode(reference, 1), preview = decode(reference, 0);
    SetCodecReportHook(&Record);
    // With 0 or 3 thread starts allowed out of 8 workers, both qualities must still match the
    // one-worker pictures.
    for (int started : {0, 3}) {
        g_reports.clear();
        FrameDecoder decoder;
        decoder.SetWorkerLimit(8);
        decoder.LimitThreadStarts(started);
        EXPECT_TRUE(decode(decoder, 1) == full) << started;
        EXPECT_TRUE(decode(decoder, 0) == preview) << started;
        // Across both decodes there is exactly one report, so the failure is not reported again on
        // the second decode.
        EXPECT_EQ(g_reports, std::vector<std::string>{"Could not create Decode thread"}) << started;
    }
    // The hook is cleared so that later tests are not recorded.
    SetCodecReportHook(nullptr);
}

// With the channel code of a 720-line frame cleared, channels 2 and 3 are
// decoded: the same macroblocks land at the places of the other pair.
TEST(FrameDecode, SecondChannelPairOf720Lines)
{
    for (const Source& s : AllSources()) {
        const int mode = s.info.mode;
        if (!Is720Mode(mode) || !s.busy)
            continue;
        const size_t frameBytes = ModeFrameBytes[mode];
        std::vector<uint8_t> patched(s.dif.begin(), s.dif.begin() + frameBytes);
        // The bit must be set in the unpatched frame, so clearing it really changes the channel
        // code.
        ASSERT_NE(patched[1] & 0x04, 0);
        patched[1] &= static_cast<uint8_t>(~0x04);
        const int w = DisplayWidth(mode), h = ModeHeight(mode);
        const Decoded a = Decode(s.dif.data(), frameBytes, mode, w, -h);
        const Decoded b = Decode(patched.data(), frameBytes, mode, w, -h);
        ASSERT_TRUE(a.ok && b.ok);
        // The planes must differ, which shows that clearing the bit changed where macroblocks
        // land.
        EXPECT_NE(a.planar, b.planar);
        const DifBlockRef* dif = DifBlockOffsetTable(mode);
        const MacroblockPlace* place = MacroblockPositionTable(mode);
        const size_t pitch = PicturePitch(w);
        int compared = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 10; ++i)
                for (int i2 = 0; i2 < 10; ++i2) {
                    // This pairs sequence i of channel c with sequence i2 of channel c + 2 when
                    // their first DIF blocks sit at the same frame offset. The same bytes are then
                    // decoded under each channel's placement.
                    if (dif[DifKey(c, i, 0, 0)].offset != dif[DifKey(c + 2, i2, 0, 0)].offset)
                        continue;
                    for (int j = 0; j < 27; ++j)
                        for (int m = 0; m < 5; ++m) {
                            const MacroblockPlace pa = place[PositionKey(c, m, i, j)];
                            const MacroblockPlace pb = place[PositionKey(c + 2, m, i2, j)];
                            for (int y = 0; y < 16; ++y) {
                                // The planar buffer holds three runs of w bytes per row, at 0, w
                                // and 2w; 16 bytes of each run are compared for each of the
                                // macroblock's 16 rows.
                                const uint8_t* ra = a.planar.data() + (pa.y + y) * pitch;
                                const uint8_t* rb = b.planar.data() + (pb.y + y) * pitch;
                                ASSERT_EQ(std::memcmp(ra + pa.x, rb + pb.x, 16), 0);
                                ASSERT_EQ(std::memcmp(ra + w + pa.x, rb + w + pb.x, 16), 0);
                                ASSERT_EQ(std::memcmp(ra + 2 * w + pa.x, rb + 2 * w + pb.x, 16), 0);
                            }
                            ++compared;
                        }
                }
        // The count is 2 * 10 * 27 * 5 = 2700, which equals one matched sequence for each of the
        // ten sequences of channels 0 and 1.
        EXPECT_EQ(compared, 2 * 10 * 27 * 5);
    }
}

// Setting the DCT mode bit of every macroblock of a 1080-line frame makes
// blocks 0 and 1 fill the even lines and blocks 2 and 3 the odd lines.
TEST(FrameDecode, FieldModeInterleavesLines)
{
    for (const Source& s : AllSources()) {
        const int mode = s.info.mode;
        // Only smooth 1080-line frames are used.
        if (Is720Mode(mode) || s.busy)
            continue;
        const size_t frameBytes = ModeFrameBytes[mode];
        std::vector<uint8_t> patched(s.dif.begin(), s.dif.begin() + frameBytes);
        const DifBlockRef* dif = DifBlockOffsetTable(mode);
        const MacroblockPlace* place = MacroblockPositionTable(mode);
        // Mode 3 has 11 sequences per channel and the other modes 10; the refusal and segment
        // tests use the same counts.
        const int seqs = mode == 3 ? 11 : 10;
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < seqs; ++i)
                for (int j = 0; j < 27; ++j)
                    for (int m = 0; m < 5; ++m) {
                        // Bit 0x40 of byte 5 of each macroblock's DIF block must be clear
                        // beforehand, so setting it changes every macroblock.
                        uint8_t& modeByte = patched[dif[DifKey(c, i, m, j)].offset + 5];
                        ASSERT_EQ(modeByte & 0x40, 0);
                        modeByte |= 0x40;
                    }
        const int w = DisplayWidth(mode), h = ModeHeight(mode);
        const Decoded a = Decode(s.dif.data(), frameBytes, mode, w, -h);
        const Decoded b = Decode(patched.data(), frameBytes, mode, w, -h);
        const size_t pitch = PicturePitch(w);
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < seqs; ++i)
                for (int j = 0; j < 27; ++j)
                    for (int m = 0; m < 5; ++m) {
                        const MacroblockPlace p = place[PositionKey(c, m, i, j)];
                        if (p.y >= 1072)
                            continue;   // strips have no field form
                        for (int r = 0; r < 16; ++r) {
                            // Even rows r come from row r / 2 of the unpatched decode and odd rows
                            // from 8 + r / 2; for example, r = 3 reads row 9. The top half thus
                            // supplies the even lines and the bottom half the odd lines.
                            const int from = r % 2 == 0 ? r / 2 : 8 + r / 2;
                            const uint8_t* rb = b.planar.data() + (p.y + r) * pitch;
                            const uint8_t* ra = a.planar.data() + (p.y + from) * pitch;
                            ASSERT_EQ(std::memcmp(rb + p.x, ra + p.x, 16), 0) << r;
                            ASSERT_EQ(std::memcmp(rb + w + p.x, ra + w + p.x, 16), 0) << r;
                            ASSERT_EQ(std::memcmp(rb + 2 * w + p.x, ra + 2 * w + p.x, 16), 0) << r;
                        }
                    }
    }
}

// Quantiser number 0 decodes like 1 instead of turning every coefficient
// negative.
TEST(FrameDecode, QuantiserZeroIsUsable)
{
    const Source& s = AllSources()[0];
    const int mode = s.info.mode;
    const size_t frameBytes = ModeFrameBytes[mode];
    std::vector<uint8_t> q0(s.dif.begin(), s.dif.begin() + frameBytes), q1 = q0;
    // The loop steps through the frame in DIF blocks. For blocks whose top three bits of byte 0
    // equal 4, the low nibble of byte 3 becomes 0 in one copy and 1 in the other.
    for (size_t off = 0; off < frameBytes; off += kDifBlockBytes)
        if ((q0[off] >> 5) == 4) {
            q0[off + 3] &= 0xF0;
            q1[off + 3] = static_cast<uint8_t>((q1[off + 3] & 0xF0) | 1);
        }
    const int w = DisplayWidth(mode), h = ModeHeight(mode);
    const Decoded a = Decode(q0.data(), frameBytes, mode, w, h);
    const Decoded b = Decode(q1.data(), frameBytes, mode, w, h);
    ASSERT_TRUE(a.ok && b.ok);
    // Both copies must give identical pictures.
    EXPECT_EQ(a.picture, b.picture);
}

TEST(FrameDecode, RefusesWrongFramesAndArguments)
{
    const Source& s = AllSources()[0];   // a 1080/60 frame
    const Source& s720 = AllSources()[6]; // a 720/50 frame
    // Index 6 is the busy source of the fourth mode, so this checks that this mode is 4.
    ASSERT_EQ(s720.info.mode, 4);
    // Each case changes one thing from a valid call on the first fixture.
    struct Case {
        const char* what;
        const uint8_t* frame;
        size_t bytes;
        int mode, width, height, bpp, reduction;
    } cases[] = {
        {"mode 0", s.dif.data(), 480000, 0, 1920, 1080, 24, 1},
        {"mode 5", s.dif.data(), 480000, 5, 1920, 1080, 24, 1},
        {"short frame", s.dif.data(), 479999, 1, 1920, 1080, 24, 1},
        {"60 Hz frame as 50 Hz", s.dif.data(), 2 * 480000, 3, 1920, 1080, 24, 1},
        {"50 Hz frame as 60 Hz", s720.dif.data(), 288000, 2, 1280, 720, 24, 1},
        {"no frame", nullptr, 480000, 1, 1920, 1080, 24, 1},
        {"width 1000", s.dif.data(), 480000, 1, 1000, 1080, 24, 1},
        {"height 720", s.dif.data(), 480000, 1, 1920, 720, 24, 1},
        {"32 bits per pixel", s.dif.data(), 480000, 1, 1920, 1080, 32, 1},
        {"reduced", s.dif.data(), 480000, 1, 1920, 1080, 24, 2},
    };
    SetCodecReportHook(&Record);
    FrameDecoder decoder;
    // The buffer is filled with 0x33 and is passed as both picture and planar target, so any write
    // to it would be caught.
    std::vector<uint8_t> picture(PicturePitch(1920) * 1080, 0x33);
    for (const Case& c : cases) {
        g_reports.clear();
        EXPECT_FALSE(decoder.DecodeFrame(picture.data(), c.width, c.height, c.frame, c.bytes, picture.data(), 1, 0, 0,
                                         c.mode, c.bpp, c.reduction, 0))
            << c.what;
        // Each refused call reports exactly once.
        EXPECT_EQ(g_reports.size(), 1u) << c.what;
        // A refused call leaves every byte of the buffer untouched.
        EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](uint8_t v) { return v == 0x33; })) << c.what;
    }
    SetCodecReportHook(nullptr);
}

// The segment decode reads the same coefficients as the code-word-at-a-time
// reader, on real frames and on frames with random bit errors.
TEST(FrameDecode, SegmentDecodeMatchesCodeWordReader)
{
    std::mt19937 rng(370);
    // Both contexts are reused across all segments and frames, so state left from an earlier
    // segment would show up as a mismatch.
    DecoderContext fast, reference;
    for (const Source& s : AllSources()) {
        if (!s.busy)
            continue;
        const int mode = s.info.mode;
        const size_t frameBytes = ModeFrameBytes[mode];
        std::vector<uint8_t> frame(s.dif.begin(), s.dif.begin() + frameBytes);
        // The second pass flips bits in the same copy that was already decoded clean.
        for (int damaged = 0; damaged < 2; ++damaged) {
            if (damaged)
                for (int k = 0; k < 20000; ++k)
                    frame[rng() % frameBytes] ^= static_cast<uint8_t>(1u << (rng() % 8));
            const int seqs = mode == 3 ? 11 : 10;
            // 720-line modes are walked over two channels and 1080-line modes over four.
            for (int c = 0; c < (Is720Mode(mode) ? 2 : 4); ++c)
                for (int i = 0; i < seqs; ++i)
                    for (int j = 0; j < 27; ++j) {
                        fast.DecodeSegmentCoefficients(c, i, j, frame.data(), mode);
                        reference.DecodeSegmentCoefficientsReference(c, i, j, frame.data(), mode);
                        // Five macroblocks of eight blocks each are compared, each block being 64
                        // 16-bit coefficients, or 128 bytes. The fast context's blocks pass
                        // through PermutedLaneOrder before the comparison.
                        for (int m = 0; m < 5; ++m)
                            for (int b = 0; b < 8; ++b)
                                ASSERT_EQ(std::memcmp(PermutedLaneOrder(fast.Coefficients(m, b)).data(),
                                                      reference.Coefficients(m, b), 128), 0)
                                    << s.info.tag << " damaged " << damaged << " segment " << c << "/" << i << "/" << j
                                    << " block " << m << "/" << b;
                    }
            // A damaged frame still decodes to a whole picture.
            EXPECT_TRUE(Decode(frame.data(), frameBytes, mode, DisplayWidth(mode), ModeHeight(mode)).ok);
        }
    }
}
