// Frames with the syntax that ffmpeg's encoder never writes, made by the
// tests' frame writer: each must decode to exactly what the writer put in
// (the coefficients it quantised, through the decoder's transforms and
// downmix).  Then the values the decoder refuses, each costing one frame of
// silence and nothing more.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ac3_frame_writer.h"
#include "ac3_test_support.h"
#include "mpeg/ac3_downmix.h"
#include "mpeg/ac3_imdct.h"
#include "mpeg/clip_int16.h"

namespace {

using namespace mpeg;
using ac3test::WriterBlock;
using ac3test::WrittenFrame;

using Blocks = std::array<WriterBlock, 6>;

// One test frame: the six blocks given to the writer, the bytes and decoded coefficients it
// returned, and whether Reference should treat the frame as lost.
struct Frame {
    Blocks blocks;
    WrittenFrame written;
    bool lost = false;  // expected to decode as silence
};

// Every case starts from this 2/0-style header (bsid 8, the given acmod and lfeon) and then edits
// optional fields through its bsi lambda; nfchans comes from the kAc3FullChannels table indexed by
// acmod, so it always matches acmod.
Ac3Bsi MakeBsi(int acmod, int lfeon)
{
    Ac3Bsi b;
    b.bsid = 8;
    b.acmod = acmod;
    b.lfeon = lfeon;
    b.dialnorm = 27;
    b.nfchans = kAc3FullChannels[acmod];
    return b;
}

// Blocks with a different spectrum in every channel and usual allocation
// parameters; no dither, so that the decode is exact.  Narrower and coarser
// with more channels, to fit the largest frame.
Blocks MakeBlocks(const Ac3Bsi& bsi, unsigned seed)
{
    // With more than two full channels both the bandwidth code and the coarse SNR offset drop, so
    // fewer bins carry fewer bits.
    const int chbwcod = bsi.nfchans > 2 ? 12 : 30;
    const int csnroffst = bsi.nfchans > 2 ? 8 : 15;
    Blocks blocks;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    for (WriterBlock& b : blocks) {
        Ac3AudioBlock& k = b.syntax;
        for (int ch = 0; ch < 6; ch++) {
            for (int i = 0; i < 256; i++) {
                // The envelope falls with the bin index, plus a 0.3 peak every 17th bin offset by
                // the channel number (channel 2 peaks at bins 2, 19, 36, and so on), so no two
                // channels share a spectrum.
                const double envelope = 0.6 * std::exp(-i / 30.0) + ((i % 17 == ch) ? 0.3 : 0.01);
                b.coef[ch][i] = envelope * u(rng);
            }
        }
        // The coupling channel gets its own spectrum; it is only read by cases that call Couple.
        for (int i = 0; i < 256; i++)
            b.cplcoef[i] = (0.2 + 0.1 * std::sin(i * 0.3)) * u(rng);
        for (int ch = 0; ch < kAc3MaxFull; ch++)
            k.chbwcod[ch] = chbwcod;
        k.sdcycod = 2;
        k.fdcycod = 1;
        k.sgaincod = 1;
        k.dbpbcod = 2;
        k.floorcod = 7;
        k.csnroffst = csnroffst;
        // The fine SNR offsets and gains are set for all kAc3AllocChannels entries, so a channel
        // or coupling index switched on later by a case already has values.
        for (int ch = 0; ch < kAc3AllocChannels; ch++) {
            k.fsnroffst[ch] = 4;
            k.fgaincod[ch] = 4;
        }
    }
    return blocks;
}

// Coupling of channels `mask` from band cplbegf to cplendf, with coordinates
// that differ per channel and band (exponent 15 included).
void Couple(Blocks& blocks, int mask, int cplbegf, int cplendf)
{
    // Every block of the frame gets the same coupling setup; block-level differences come only
    // from the case's own shape.
    for (WriterBlock& b : blocks) {
        Ac3AudioBlock& k = b.syntax;
        k.cplinu = 1;
        k.cplbegf = cplbegf;
        k.cplendf = cplendf;
        for (int s = 1; s < 18; s++)
            k.cplbndstrc[s] = s % 3 == 2;
        for (int ch = 0; ch < kAc3MaxFull; ch++) {
            // Bit ch of mask selects channel ch: 3 couples channels 0 and 1, 0xF couples 0 to 3,
            // and 0x1B (binary 11011) couples 0, 1, 3 and 4.
            k.chincpl[ch] = (mask >> ch) & 1;
            k.mstrcplco[ch] = ch % 2;
            for (int bd = 0; bd < 18; bd++) {
                // Each coordinate exponent is 15 when (bd + ch) % 4 is 3, and otherwise (bd + 2ch)
                // % 4; for example, channel 0 band 3 gets 15 and channel 1 band 0 gets 2. The
                // mantissa is (5bd + 3ch) % 16.
                k.cplcoexp[ch][bd] = (bd + ch) % 4 == 3 ? 15 : (bd + 2 * ch) % 4;
                k.cplcomant[ch][bd] = (5 * bd + 3 * ch) % 16;
            }
        }
        k.cplfleak = 2;
        k.cplsleak = 3;
    }
}

// Frames are simply laid end to end, giving one elementary stream for DecodeStream.
std::vector<uint8_t> Concat(const std::vector<Frame>& frames)
{
    std::vector<uint8_t> s;
    for (const Frame& f : frames)
        s.insert(s.end(), f.written.bytes.begin(), f.written.bytes.end());
    return s;
}

// What the decoder must output: the writer's coefficients through the
// transforms and the downmix.
std::vector<int16_t> Reference(const Ac3Bsi& bsi, const std::vector<Frame>& frames)
{
    // The overlap of each channel carries from block to block and across frames. A lost frame
    // gives 3072 zeros (6 blocks of 256 stereo pairs) and clears the overlap, so the next frame
    // starts from silence.
    Ac3Imdct imdct;
    double overlap[6][256] = {};
    std::vector<int16_t> out;
    for (const Frame& f : frames) {
        if (f.lost) {
            out.insert(out.end(), 3072, 0);
            std::memset(overlap, 0, sizeof overlap);
            continue;
        }
        for (int blk = 0; blk < 6; blk++) {
            double pcm[6][256] = {};
            for (int ch = 0; ch < 6; ch++) {
                // A channel the layout does not make heard keeps its pcm at zero and has its
                // overlap cleared.
                if (!Ac3ChannelHeard(bsi, ch)) {
                    std::memset(overlap[ch], 0, sizeof overlap[ch]);
                    continue;
                }
                const double* c = f.written.decoded[static_cast<size_t>(blk)][static_cast<size_t>(ch)].data();
                // Channel index 5 never checks blksw and always takes the long transform.
                if (ch < 5 && f.blocks[static_cast<size_t>(blk)].syntax.blksw[ch])
                    imdct.ShortPair(c, overlap[ch], pcm[ch]);
                else
                    imdct.Long(c, overlap[ch], pcm[ch]);
            }
            // Each block gives 256 interleaved stereo pairs, 512 values in all, and each one is
            // clipped to 16 bits as the decoder does.
            double stereo[512];
            Ac3Downmix(bsi, pcm, stereo);
            for (double v : stereo)
                out.push_back(ClipToInt16(v));
        }
    }
    return out;
}

// Frame i is built from seed 100 + i, so frames differ from one another but repeat from run to
// run. shape receives i so that a case can vary by frame; by default three frames are written.
std::vector<Frame> WriteFrames(const Ac3Bsi& bsi, const std::function<void(Blocks&, int)>& shape, int count = 3)
{
    std::vector<Frame> frames(static_cast<size_t>(count));
    for (int i = 0; i < count; i++) {
        Frame& f = frames[static_cast<size_t>(i)];
        f.blocks = MakeBlocks(bsi, 100u + static_cast<unsigned>(i));
        shape(f.blocks, i);
        f.written = ac3test::WriteFrame(bsi, f.blocks.data());
    }
    return frames;
}

// The threshold of 100 treats near-silence as no sound.
bool HasSound(const std::vector<int16_t>& s)
{
    return std::any_of(s.begin(), s.end(), [](int16_t v) { return std::abs(v) > 100; });
}

// One crafted case: its name (for the trace), the channel layout, an edit of the header and a
// per-frame edit of the blocks.
struct SyntaxCase {
    const char* name;
    int acmod, lfeon;
    std::function<void(Ac3Bsi&)> bsi;
    std::function<void(Blocks&, int)> shape;
};

const SyntaxCase kCases[] = {
    {"plain 2/0", 2, 0, [](Ac3Bsi&) {}, [](Blocks&, int) {}},
    {"block switching", 2, 0, [](Ac3Bsi&) {},
     [](Blocks& b, int f) {
         // Channel 0 switches to short blocks in blocks 1 and 2, and channel 1 in block 3 or 4 by
         // frame parity; in block 5 both switch, but only in frame 2.
         b[1].syntax.blksw[0] = b[2].syntax.blksw[0] = 1;
         b[static_cast<size_t>(3 + f % 2)].syntax.blksw[1] = 1;
         b[5].syntax.blksw[0] = b[5].syntax.blksw[1] = f == 2;
     }},
    {"dynamic range words", 2, 0, [](Ac3Bsi& b) { b.compre = 1, b.compr = 0x9C; },
     [](Blocks& b, int f) {
         for (int i = 0; i < 6; i++) {
             // The dynamic range flag alternates with block and frame; the words run from 0x1F to
             // 0xE7 in steps of 40.
             b[static_cast<size_t>(i)].syntax.dynrnge = (i + f) % 2;
             b[static_cast<size_t>(i)].syntax.dynrng = 0x1F + 40 * i;
         }
     }},
    {"coupling from the first band, phase flags, two rematrix flags", 2, 0, [](Ac3Bsi&) {},
     [](Blocks& b, int f) {
         // Channels 0 and 1 are coupled from band 0 to 4, phase flags alternate by band shifted by
         // frame parity, and the second rematrix flag is set only in odd frames.
         Couple(b, 3, 0, 4);
         for (WriterBlock& k : b) {
             k.syntax.phsflginu = 1;
             for (int bd = 0; bd < 18; bd++)
                 k.syntax.phsflg[bd] = (bd + f) % 2;
             k.syntax.rematflg[0] = 1;
             k.syntax.rematflg[1] = f % 2;
         }
     }},
    {"coupling from band 2, three rematrix flags", 2, 0, [](Ac3Bsi&) {},
     [](Blocks& b, int) {
         // The coupling range 2 to 8 differs from the case above, so a different number of
         // rematrix flags is written.
         Couple(b, 3, 2, 8);
         for (WriterBlock& k : b)
             k.syntax.rematflg[0] = k.syntax.rematflg[1] = k.syntax.rematflg[2] = 1;
     }},
    {"1+1 with its second set of fields", 0, 0,
     [](Ac3Bsi& b) {
         // These are the second-channel fields that only the 1+1 layout (acmod 0) carries.
         b.compr2e = 1, b.compr2 = 0x40, b.langcod2e = 1, b.langcod2 = 9, b.audprodi2e = 1, b.mixlevel2 = 20,
         b.roomtyp2 = 1, b.dialnorm2 = 31;
     },
     [](Blocks& b, int) {
         // The second dynamic range word is written in every block.
         for (WriterBlock& k : b)
             k.syntax.dynrng2e = 1, k.syntax.dynrng2 = 0xE0;
     }},
    {"low-frequency channel in 2/0", 2, 1, [](Ac3Bsi&) {}, [](Blocks&, int) {}},
    {"3/2 with the low-frequency channel and four coupled channels", 7, 1,
     [](Ac3Bsi& b) { b.cmixlev = 2, b.surmixlev = 0; }, [](Blocks& b, int) { Couple(b, 0x1B, 3, 6); }},
    {"3/0", 3, 0, [](Ac3Bsi& b) { b.cmixlev = 3; }, [](Blocks&, int) {}},
    {"2/1", 4, 0, [](Ac3Bsi& b) { b.surmixlev = 2; }, [](Blocks&, int) {}},
    {"3/1", 5, 0, [](Ac3Bsi& b) { b.cmixlev = 1, b.surmixlev = 3; }, [](Blocks&, int) {}},
    {"2/2", 6, 0, [](Ac3Bsi& b) { b.surmixlev = 1; }, [](Blocks& b, int) { Couple(b, 0xF, 1, 5); }},
    {"1/0", 1, 0, [](Ac3Bsi&) {}, [](Blocks&, int) {}},
    {"delta bit allocation", 2, 0, [](Ac3Bsi&) {},
     [](Blocks& b, int f) {
         // Frames 0 and 2 put the delta in block 0 and frame 1 puts it in block 1. Segment offsets
         // count on from the end of the previous segment, so the bands are 3–6, 12–13 and 18–32.
         Ac3DeltaAlloc& d = b[static_cast<size_t>(f % 2)].syntax.delta[0];
         d.strategy = 1;
         d.segments = 3;
         const uint8_t offset[] = {3, 5, 4}, length[] = {4, 2, 15}, value[] = {7, 0, 2};
         std::copy(offset, offset + 3, d.offset);
         std::copy(length, length + 3, d.length);
         std::copy(value, value + 3, d.value);
         // Block 3 carries the same segments for channel 1.
         b[3].syntax.delta[1] = d;  // block 4 drops them again
     }},
    {"blocks reusing strategies, exponents and allocation", 2, 0, [](Ac3Bsi&) {},
     [](Blocks& b, int) {
         // Every block except block 3 is marked for reuse. Leak values are zero everywhere except
         // block 2.
         Couple(b, 3, 1, 6);
         for (int i = 0; i < 6; i++) {
             b[static_cast<size_t>(i)].reuse = i != 3;
             b[static_cast<size_t>(i)].syntax.cplfleak = b[static_cast<size_t>(i)].syntax.cplsleak = 0;
         }
         b[2].syntax.cplleake = 1;  // only new leak values: the pointers change
         b[2].syntax.cplfleak = 7;
         b[2].syntax.cplsleak = 7;
     }},
    {"skipped data and every optional bsi field", 2, 0,
     [](Ac3Bsi& b) {
         // Each optional header field is switched on, with values that fit their widths.
         b.compre = 1, b.compr = 7, b.langcode = 1, b.langcod = 9, b.audprodie = 1, b.mixlevel = 3, b.roomtyp = 2;
         b.copyrightb = 1, b.timecod1e = 1, b.timecod1 = 0x2ABC, b.timecod2e = 1, b.timecod2 = 0x1234;
         b.addbsie = 1, b.addbsil = 63;
         // The additional data bytes are i × 7, wrapped to 8 bits.
         for (int i = 0; i < 64; i++)
             b.addbsi[i] = static_cast<uint8_t>(i * 7);
     },
     [](Blocks& b, int f) {
         // Frame f puts skip data in its block f, with lengths 37, 74 and 111.
         b[static_cast<size_t>(f)].syntax.skiple = 1;
         b[static_cast<size_t>(f)].syntax.skipl = 37 * (f + 1);
     }},
};

// Each case's expected output must contain sound, so a decoder that outputs only silence cannot
// pass. Decoding in 1000-byte pieces splits frames across calls.
TEST(Ac3Syntax, CraftedFramesDecodeToWhatTheyHold)
{
    for (const SyntaxCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Ac3Bsi bsi = MakeBsi(c.acmod, c.lfeon);
        c.bsi(bsi);
        const std::vector<Frame> frames = WriteFrames(bsi, c.shape);
        const std::vector<int16_t> expected = Reference(bsi, frames);
        ASSERT_TRUE(HasSound(expected));
        EXPECT_EQ(ac3test::DecodeStream(Concat(frames), 1000), expected);
    }
}

// Two streams that differ only in their dynamic range words must decode to identical samples.
TEST(Ac3Syntax, DynamicRangeWordsLeaveTheLevelAlone)
{
    const Ac3Bsi bsi = MakeBsi(2, 0);
    const auto plain = WriteFrames(bsi, [](Blocks&, int) {});
    const auto words = WriteFrames(bsi, [](Blocks& b, int) {
        for (WriterBlock& k : b)
            k.syntax.dynrnge = 1, k.syntax.dynrng = 0x80;  // -48 dB if it were applied
    });
    EXPECT_EQ(ac3test::DecodeStream(Concat(words)), ac3test::DecodeStream(Concat(plain)));
}

TEST(Ac3Syntax, OneplusOneAndTheLowFrequencyChannelOutsideThreeTwoAreNotHeard)
{
    // 1+1 sounds like 1/0 with its first channel; 2/0 with the
    // low-frequency channel like 2/0 without.
    const auto shape = [](Blocks&, int) {};
    const auto oneplusone = WriteFrames(MakeBsi(0, 0), shape);
    const auto mono = WriteFrames(MakeBsi(1, 0), shape);
    EXPECT_EQ(ac3test::DecodeStream(Concat(oneplusone)), ac3test::DecodeStream(Concat(mono)));
    const auto withLfe = WriteFrames(MakeBsi(2, 1), shape);
    const auto without = WriteFrames(MakeBsi(2, 0), shape);
    EXPECT_EQ(ac3test::DecodeStream(Concat(withLfe)), ac3test::DecodeStream(Concat(without)));
}

TEST(Ac3Syntax, CouplingDeltaSegmentsCountFromBandZero)
{
    // Coupling from bin 37 (band 31); one delta segment at offset 31 raises
    // the masking curve of bands 31 to 34 by four steps.  Counted from the
    // coupling channel's first band instead, it would start at band 62,
    // past the last band, and the frame would not read the same bits.
    const Ac3Bsi bsi = MakeBsi(2, 0);
    // Coupling runs from band 0 to 12 with one delta segment on the coupling channel in every
    // block.
    const auto shape = [](Blocks& b, int) {
        Couple(b, 3, 0, 12);
        for (WriterBlock& k : b) {
            Ac3DeltaAlloc& d = k.syntax.delta[kAc3CouplingIndex];
            d.strategy = 1;
            d.segments = 1;
            d.offset[0] = 31;
            d.length[0] = 4;
            d.value[0] = 7;
        }
    };
    const std::vector<Frame> frames = WriteFrames(bsi, shape);

    // The segment changes the coupling channel's pointers.
    Blocks b = MakeBlocks(bsi, 100u);
    shape(b, 0);
    Ac3AudioBlock k = b[0].syntax;
    k.cplstrtmant = 37;
    k.cplendmant = 37 + 12 * 15;
    k.start[kAc3CouplingIndex] = k.cplstrtmant;
    k.end[kAc3CouplingIndex] = k.cplendmant;
    for (int i = 0; i < 256; i++)
        k.exps[kAc3CouplingIndex][i] = 6;
    // The two allocations, with the segment and then with strategy 2, must differ; this shows that
    // the segment reaches the coupling bands.
    uint8_t with[256] = {}, without[256] = {};
    ac3test::detail::Allocate(k, 0, kAc3CouplingIndex, with);
    k.delta[kAc3CouplingIndex].strategy = 2;
    ac3test::detail::Allocate(k, 0, kAc3CouplingIndex, without);
    EXPECT_NE(0, std::memcmp(with, without, sizeof with));

    // The decoder reads the same bits and reaches the same samples as the reference.
    EXPECT_EQ(ac3test::DecodeStream(Concat(frames)), Reference(bsi, frames));
}

// With both SNR offsets at zero, every frame still yields its 3072 samples, but none of them rises
// above the sound threshold.
TEST(Ac3Syntax, ZeroSnrOffsetsGiveNoMantissas)
{
    const Ac3Bsi bsi = MakeBsi(2, 0);
    std::vector<Frame> frames = WriteFrames(bsi, [](Blocks& b, int) {
        for (WriterBlock& k : b) {
            k.syntax.csnroffst = 0;
            for (int& f : k.syntax.fsnroffst)
                f = 0;
        }
    });
    const std::vector<int16_t> got = ac3test::DecodeStream(Concat(frames));
    EXPECT_EQ(got.size(), 3u * 3072);
    EXPECT_FALSE(HasSound(got));
}

// A value the decoder refuses, patched into block 0 of the middle frame.
struct Refusal {
    // field names an entry of the writer's position map and bits gives the width patched there. A
    // null field means that shape writes the refused value itself.
    const char* name;
    const char* field;
    int bits;
    uint32_t value;
    std::function<void(Blocks&, int)> shape;
};

const Refusal kRefusals[] = {
    {"bandwidth code 61", "chbwcod0", 6, 61, [](Blocks&, int) {}},
    {"exponent below 0", "exps0", 11, 0, [](Blocks&, int) {}},  // absolute 0, then -2
    {"coupling begin above its end", "cplbegf", 8, 0xF0, [](Blocks& b, int) { Couple(b, 3, 2, 8); }},
    {"3-level code 27", "bap1", 5, 27, [](Blocks&, int) {}},
    {"5-level code 125", "bap2", 7, 125, [](Blocks&, int) {}},
    {"7-level code 7", "bap3", 3, 7, [](Blocks&, int) {}},
    {"11-level code 121", "bap4", 7, 121, [](Blocks&, int) {}},
    {"15-level code 15", "bap5", 4, 15, [](Blocks&, int) {}},
    {"delta band 50", nullptr, 0, 0,
     [](Blocks& b, int f) {
         // Only the middle frame gets the segments, so only that frame is expected to be lost.
         if (f != 1)
             return;
         Ac3DeltaAlloc& d = b[0].syntax.delta[0];
         d.strategy = 1;
         d.segments = 2;
         d.offset[0] = 31, d.length[0] = 15, d.value[0] = 5;
         d.offset[1] = 0, d.length[1] = 5, d.value[1] = 5;  // bands 46 to 50
     }},
};

// After patching, the CRC is recomputed so that the refusal can come only from the value itself.
// Frames 0 and 2 must decode normally, and frame 2 starts from a cleared overlap.
TEST(Ac3Syntax, RefusedValuesCostOneFrameOfSilence)
{
    const Ac3Bsi bsi = MakeBsi(2, 0);
    for (const Refusal& r : kRefusals) {
        SCOPED_TRACE(r.name);
        std::vector<Frame> frames = WriteFrames(bsi, r.shape);
        if (r.field) {
            WrittenFrame& w = frames[1].written;
            ASSERT_TRUE(w.at.count(r.field));
            ac3test::BitWriter patch;
            patch.bytes = w.bytes;
            patch.Patch(w.at[r.field], r.value, r.bits);
            w.bytes = patch.bytes;
            ac3test::Recrc(w.bytes);
        }
        frames[1].lost = true;
        const std::vector<int16_t> expected = Reference(bsi, frames);
        EXPECT_EQ(ac3test::DecodeStream(Concat(frames)), expected);
    }
}

} // namespace
