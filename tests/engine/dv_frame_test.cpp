/*
 * Checks the DV frame helpers against raw DV made by ffmpeg. Sources are cut into fixed-size
 * frames. Audio blocks are saved from source frames into a DvAudioBlockStore and restored into
 * re-encoded frames in groups of five. The source-control pack is read into a DvSourceControl
 * under the run's ProcessOptions and written back into each sequence. Results are judged byte by
 * byte and by what ffmpeg and ffprobe decode from the patched files. Damaged packs, out-of-range
 * slots and sizes that are no DV frame must leave both values and bytes unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/dv_frame.h"
#include "engine/process_options.h"
#include "tests/engine/dv_test_media.h"

using dvtest::DvArgs;
using dvtest::SplitFrames;

namespace {

// One DV flavour under test: the picture size, frame rate and pixel format ffmpeg makes it with,
// and the byte count SplitFrames cuts its raw stream into.
struct DvKind {
    const char* name;
    const char* size;
    const char* rate;
    const char* pixFmt;
    size_t frameBytes;
    bool secondPair;   // a DV50 source with sound in both DIF channels
};

// SourceControlFollowsTheOptions picks kinds by index (0, 1, 2), so the order here matters.
const DvKind kKinds[] = {
    {"ntsc", "720x480", "30000/1001", "yuv411p", kDv25Frame525, false},
    {"pal", "720x576", "25", "yuv420p", kDv25Frame625, false},
    {"ntsc50-4ch", "720x480", "30000/1001", "yuv422p", kDv50Frame525, true},
};

// A 16:9 interlaced source of about ten frames.
std::string WideSource(const DvKind& k)
{
    // The fixture name is built from the kind's name, so the three kinds get distinct files; 0.4
    // seconds at 30000/1001 or 25 frames per second gives about twelve or ten frames.
    return testsupport::Fixture(std::string("dv-wide-") + k.name + ".dv",
                                DvArgs(k.size, k.rate, k.pixFmt, "0.4", "-aspect 16:9", k.secondPair));
}

// Compares only the audio DIF blocks of two frames. For sequence s and audio block k the block
// starts at s * kDvSequenceBytes + kDvFirstAudioBlock + k * kDvAudioBlockStride and is
// kDvBlockBytes long, so video and header blocks may differ.
bool SameAudioBlocks(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    // The layout comes from a's size; a size that is no DV frame, or two frames of different
    // sizes, count as different.
    const DvLayout l = DvLayoutFor(a.size());
    if (!l.Valid() || a.size() != b.size())
        return false;
    for (int s = 0; s < l.TotalSequences(); s++)
        for (int k = 0; k < kDvAudioBlocksPerSequence; k++) {
            size_t at = size_t(s) * kDvSequenceBytes + kDvFirstAudioBlock + size_t(k) * kDvAudioBlockStride;
            if (std::memcmp(a.data() + at, b.data() + at, kDvBlockBytes) != 0)
                return false;
        }
    return true;
}

// Byte offset of a sequence's source-control pack. Even and odd sequences keep it at different
// offsets, e.g. sequence 3 uses 3 * kDvSequenceBytes + kDvSourceControlOdd.
size_t SourceControlAt(int sequence)
{
    return size_t(sequence) * kDvSequenceBytes + (sequence % 2 ? kDvSourceControlOdd : kDvSourceControlEven);
}

} // namespace

// The pictures are compressed again (by ffmpeg, flipped, 4:3, without sound);
// the saved audio blocks and the source's source control go back into them in
// groups of five, as the frame-group loop does.
TEST(DvFrame, AudioAndSourceControlSurviveRecompression)
{
    for (const DvKind& k : kKinds) {
        SCOPED_TRACE(k.name);
        const std::string src = WideSource(k);
        ASSERT_FALSE(src.empty());
        // The re-encode mirrors the picture, switches to 4:3 and drops sound, so its audio blocks
        // and source-control packs differ from the source before patching.
        const std::string reenc = testsupport::Fixture(std::string("dv-reencoded-") + k.name + ".dv",
                                                       "-i '" + src + "' -an -vf hflip -c:v dvvideo -aspect 4:3 -f dv");
        ASSERT_FALSE(reenc.empty());
        auto source = SplitFrames(src, k.frameBytes);
        auto output = SplitFrames(reenc, k.frameBytes);
        // At least ten frames, so that at least two groups of five run and the second starts again
        // from slot 0.
        ASSERT_GE(source.size(), 10u);
        ASSERT_EQ(source.size(), output.size());

        ProcessOptions opt;
        DvAudioBlockStore store;
        DvSourceControl sc;
        // Frame i uses slot i - group, so slots 0 to 4 are reused by every group; all saves of a
        // group come before its restores.
        for (size_t group = 0; group < source.size(); group += 5) {
            size_t end = std::min(source.size(), group + 5);
            for (size_t i = group; i < end; i++)
                ASSERT_TRUE(DvSaveAudioBlocks(store, int(i - group), source[i], sc, opt));
            for (size_t i = group; i < end; i++)
                ASSERT_TRUE(DvRestoreAudioBlocks(store, int(i - group), output[i], sc));
        }
        // DisplaySelect 2 goes with the source's 16:9; 0x10 is the interlace bit as it sits in
        // byte 3 of the pack.
        EXPECT_EQ(sc.DisplaySelect, 2);
        EXPECT_EQ(sc.InterlaceFlag, 0x10);
        for (size_t i = 0; i < source.size(); i++)
            EXPECT_TRUE(SameAudioBlocks(source[i], output[i])) << "frame " << i;

        const std::string dir = testsupport::TempDir(std::string("dv-frame-") + k.name);
        const std::string patched = dir + "/patched.dv";
        // The patched frames are joined into one file so that ffmpeg and ffprobe can judge them.
        dvtest::WriteFrames(patched, output);
        // The DV50 kind carries a second stereo stream in its second DIF channel; every stream
        // must decode to the source's samples.
        const int streams = k.secondPair ? 2 : 1;
        for (int a = 0; a < streams; a++) {
            std::string want = dvtest::DecodedSound(src, a);
            ASSERT_FALSE(want.empty());
            EXPECT_TRUE(dvtest::DecodedSound(patched, a) == want) << "sound stream " << a;
        }
        // Patching must leave the video alone: the patched file's per-frame video hashes equal the
        // re-encode's.
        EXPECT_EQ(testsupport::FrameMd5(patched, "-map 0:v"), testsupport::FrameMd5(reenc, "-map 0:v"));
        // One "sar,interlaced" line per picture; after patching, the source's 16:9 aspect and
        // interlace flag come back.
        const auto want = dvtest::PictureFlags(src);
        ASSERT_EQ(want.size(), source.size());
        EXPECT_NE(dvtest::PictureFlags(reenc), want);   // the 4:3 re-encode differs before patching
        EXPECT_EQ(dvtest::PictureFlags(patched), want);
    }
}

TEST(DvFrame, SourceControlFollowsTheOptions)
{
    // Each case sets options on a fresh ProcessOptions, reads the first frame of a kind's wide
    // source and expects the resulting DisplaySelect and InterlaceFlag. Where several options are
    // set, the case shows which one wins.
    struct Case {
        const char* what;
        size_t kind;                  // into kKinds
        bool readProgressive;         // the source's interlace bit is clear
        std::function<void(ProcessOptions&)> set;
        int display;
        int interlace;
    };
    // For 525 lines, 60i-to-24P, pulldown removal and deinterlacing give 0. With the source bit
    // cleared, film motion (even with deinterlacing) and both 24P-to-60i conversions give 1. For
    // 625 lines, film motion and 60i-to-24P keep 0x10 and deinterlacing gives 0. A letterbox
    // squeeze gives DisplaySelect 0 on both.
    const Case kCases[] = {
        {"525, no option", 0, false, [](ProcessOptions&) {}, 2, 0x10},
        {"525, 60i to 24P", 0, false, [](ProcessOptions& o) { o.Convert60iTo24P = 1; }, 2, 0},
        {"525, 3:2 removal beats film motion", 0, false,
         [](ProcessOptions& o) { o.Remove32Pulldown = 1; o.FilmMotion24P = 1; }, 2, 0},
        {"525, 2:3:3:2 removal", 0, false, [](ProcessOptions& o) { o.Remove2332Pulldown = 1; }, 2, 0},
        {"525, film motion beats deinterlace", 0, true,
         [](ProcessOptions& o) { o.FilmMotion24P = 1; o.DeInterlace = 1; }, 2, 1},
        {"525, 24P to 60i 3:2", 0, true, [](ProcessOptions& o) { o.Convert24PTo60i32 = 1; }, 2, 1},
        {"525, 24P to 60i 2:3:3:2", 0, true, [](ProcessOptions& o) { o.Convert24PTo60i2332 = 1; }, 2, 1},
        {"525, deinterlace", 0, false, [](ProcessOptions& o) { o.DeInterlace = 1; }, 2, 0},
        {"525, squeeze to letterbox", 0, false, [](ProcessOptions& o) { o.SqueezeLetterbox = 1; }, 0, 0x10},
        {"625, film motion", 1, false, [](ProcessOptions& o) { o.FilmMotion24P = 1; }, 2, 0x10},
        {"625, 60i to 24P", 1, false, [](ProcessOptions& o) { o.Convert60iTo24P = 1; }, 2, 0x10},
        {"625, deinterlace", 1, false, [](ProcessOptions& o) { o.DeInterlace = 1; }, 2, 0},
        {"625, squeeze", 1, false, [](ProcessOptions& o) { o.SqueezeLetterbox = 1; }, 0, 0x10},
        {"DV50 525, 60i to 24P", 2, false, [](ProcessOptions& o) { o.Convert60iTo24P = 1; }, 2, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const DvKind& k = kKinds[c.kind];
        auto frames = SplitFrames(WideSource(k), k.frameBytes);
        ASSERT_FALSE(frames.empty());
        auto frame = frames[0];
        // Clears the interlace bit 0x10 in byte 3 of sequence 1's pack, the pack whose absence
        // makes the read fail in MissingPacksAndBadFramesChangeNothing.
        if (c.readProgressive)
            frame[SourceControlAt(1) + 3] &= uint8_t(~0x10);
        ProcessOptions opt;
        c.set(opt);
        // Starting values 5 and 5 match no expected result, so every expectation shows that the
        // read wrote both fields.
        DvSourceControl sc{5, 5};
        ASSERT_TRUE(DvReadSourceControl(sc, frame, opt));
        EXPECT_EQ(sc.DisplaySelect, c.display);
        EXPECT_EQ(sc.InterlaceFlag, c.interlace);
    }
}

// What ffmpeg makes of the written packs: a 24P run marks its pictures
// progressive and keeps the source's 16:9; a letterbox squeeze makes 4:3.
TEST(DvFrame, WrittenPacksAreWhatDecodersSee)
{
    for (const DvKind& k : kKinds) {
        SCOPED_TRACE(k.name);
        const std::string src = WideSource(k);
        auto frames = SplitFrames(src, k.frameBytes);
        ASSERT_FALSE(frames.empty());
        const auto flags = dvtest::PictureFlags(src);
        ASSERT_FALSE(flags.empty());
        // The sample aspect ratio ffprobe reports for the 16:9 source: the part of
        // "sar,interlaced" before the comma.
        const std::string wideSar = flags[0].substr(0, flags[0].find(','));

        ProcessOptions opt;
        // Together with deinterlacing, this clears the interlace flag for both line counts, as the
        // option table above shows.
        opt.Convert60iTo24P = 1;
        opt.DeInterlace = 1;   // 625 lines: the conversion alone leaves the flag
        DvSourceControl progressive;
        ASSERT_TRUE(DvReadSourceControl(progressive, frames[0], opt));
        // Reset, so that the squeeze read starts from defaults rather than from the 24P settings.
        opt = ProcessOptions();
        opt.SqueezeLetterbox = 1;
        DvSourceControl squeezed;
        ASSERT_TRUE(DvReadSourceControl(squeezed, frames[0], opt));

        const std::string dir = testsupport::TempDir(std::string("dv-packs-") + k.name);
        // The progressive pack must show the wide aspect and "0". For the squeezed pack an empty
        // want selects the branch that only checks the aspect is no longer 16:9.
        for (const auto& [sc, want] : {std::pair{progressive, wideSar + ",0"}, std::pair{squeezed, std::string()}}) {
            auto out = frames;
            for (auto& f : out)
                DvWriteSourceControl(sc, f);
            // Each pass overwrites the same out.dv in the kind's temporary directory.
            dvtest::WriteFrames(dir + "/out.dv", out);
            const auto lines = dvtest::PictureFlags(dir + "/out.dv");
            ASSERT_EQ(lines.size(), frames.size());
            for (const std::string& line : lines) {
                if (!want.empty())
                    EXPECT_EQ(line, want);
                else
                    EXPECT_NE(line.substr(0, line.find(',')), wideSar) << "still 16:9";
                // The interlaced column follows whatever flag the pack carries, whether 0, 1 or
                // 0x10.
                EXPECT_EQ(line.substr(line.find(',') + 1), sc.InterlaceFlag ? "1" : "0");
            }
        }
    }
}

TEST(DvFrame, WritingSourceControlPatchesEveryPackAndKeepsOtherBits)
{
    for (const DvKind& k : kKinds) {
        SCOPED_TRACE(k.name);
        auto frames = SplitFrames(WideSource(k), k.frameBytes);
        ASSERT_FALSE(frames.empty());
        const DvLayout l = DvLayoutFor(k.frameBytes);
        // DisplaySelect 0, 7 and 2 with interlace 1, 0 and 0x10; any nonzero field is written as
        // its single bit.
        for (const DvSourceControl sc : {DvSourceControl{0, 1}, DvSourceControl{7, 0}, DvSourceControl{2, 0x10}}) {
            auto frame = frames[0];
            // Scramble the neighbouring bits so that keeping them shows.
            for (int s = 0; s < l.TotalSequences(); s++) {
                // Junk that differs per sequence, e.g. sequence 3 gets 0xAB and 0x28, so a write
                // that lost or mixed neighbouring bits shows.
                frame[SourceControlAt(s) + 2] = uint8_t(0xA8 | s);
                frame[SourceControlAt(s) + 3] = uint8_t(0x25 + s);
            }
            const auto before = frame;
            // The write returns how many packs it patched, here one per sequence.
            EXPECT_EQ(DvWriteSourceControl(sc, frame), l.TotalSequences());
            for (int s = 0; s < l.TotalSequences(); s++) {
                const size_t at = SourceControlAt(s);
                // Only the low three bits of byte 2 are replaced, with 2 for any nonzero
                // DisplaySelect, so 7 still writes 2; in byte 3 only bit 0x10 changes.
                EXPECT_EQ(frame[at + 2], (before[at + 2] & 0xF8) | (sc.DisplaySelect ? 2 : 0)) << s;
                EXPECT_EQ(frame[at + 3], (before[at + 3] & ~0x10) | (sc.InterlaceFlag ? 0x10 : 0)) << s;
            }
            // Nothing else moved.
            for (int s = 0; s < l.TotalSequences(); s++)
                for (size_t b : {size_t(2), size_t(3)})
                    frame[SourceControlAt(s) + b] = before[SourceControlAt(s) + b];
            // With bytes 2 and 3 copied back, the frame must equal the original in every other
            // byte.
            EXPECT_TRUE(frame == before);
        }
    }
}

TEST(DvFrame, MissingPacksAndBadFramesChangeNothing)
{
    auto frames = SplitFrames(WideSource(kKinds[0]), kDv25Frame525);
    ASSERT_GE(frames.size(), 2u);
    ProcessOptions opt;
    opt.DeInterlace = 1;

    // No pack in sequence 1: the values read before stay in force.
    auto noPack = frames[0];
    // 0xFF in the pack's first byte leaves sequence 1 with no source-control pack.
    noPack[SourceControlAt(1)] = 0xFF;
    DvSourceControl sc{3, 1};
    // The read fails as a whole and does not take values from the other sequences.
    EXPECT_FALSE(DvReadSourceControl(sc, noPack, opt));
    EXPECT_EQ(sc.DisplaySelect, 3);
    EXPECT_EQ(sc.InterlaceFlag, 1);
    // Writing skips the place where the pack is missing.
    EXPECT_EQ(DvWriteSourceControl(sc, noPack), 9);

    DvAudioBlockStore store;
    std::vector<uint8_t> target = frames[1];
    const auto untouched = target;
    EXPECT_FALSE(store.Restore(0, target));                     // empty slot
    EXPECT_FALSE(store.Save(-1, frames[0]));
    // Slots run from 0 to kSlots - 1; -1 and kSlots are refused.
    EXPECT_FALSE(store.Save(DvAudioBlockStore::kSlots, frames[0]));
    ASSERT_TRUE(store.Save(0, frames[0]));
    EXPECT_FALSE(store.Restore(DvAudioBlockStore::kSlots, target));
    std::vector<uint8_t> pal(kDv25Frame625, 0);
    EXPECT_FALSE(store.Restore(0, pal));                        // saved from another size
    EXPECT_EQ(pal, std::vector<uint8_t>(kDv25Frame625, 0));
    // None of the failed restores touched the 525-line target.
    EXPECT_TRUE(target == untouched);

    // Sizes that are no DV frame are neither read nor written.
    for (size_t size : {size_t(0), size_t(12000), kDv25Frame525 + 1, size_t(480000)}) {
        std::vector<uint8_t> odd(size, 0x61);
        DvSourceControl before{4, 0x10};
        DvSourceControl s = before;
        EXPECT_FALSE(DvReadSourceControl(s, odd, opt)) << size;
        EXPECT_EQ(s.DisplaySelect, 4);
        EXPECT_EQ(DvWriteSourceControl(s, odd), 0) << size;
        EXPECT_FALSE(DvSaveAudioBlocks(store, 1, odd, s, opt)) << size;
        EXPECT_FALSE(DvRestoreAudioBlocks(store, 0, odd, s)) << size;
        EXPECT_TRUE(odd == std::vector<uint8_t>(size, 0x61));
    }
}
