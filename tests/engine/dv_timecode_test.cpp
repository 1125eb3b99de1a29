/*
 * Tests DvReadTimecode on 525-line DV that ffmpeg made with a -timecode start. Each frame's pack
 * must read back as the counted-on time, with drop-frame marked by ';'. Options that turn 30
 * frame/s material into 24P rescale the frame number. Damaged packs, 625-line frames and wrong
 * sizes make the read fail without changing the caller's hours, minutes, seconds or frames.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/dv_frame.h"
#include "engine/dv_timecode.h"
#include "engine/process_options.h"
#include "tests/engine/dv_test_media.h"

using dvtest::DvArgs;
using dvtest::SplitFrames;

namespace {

// Formats as HH:MM:SS:FF, or HH:MM:SS;FF for drop-frame, e.g. 12:35:00;02; with two-digit fields
// the 11 characters and terminator fit in 16 bytes.
std::string Text(const DvTimecode& tc)
{
    char s[16];
    std::snprintf(s, sizeof s, "%02d:%02d:%02d%c%02d", tc.Hours, tc.Minutes, tc.Seconds, tc.DropFrame ? ';' : ':',
                  tc.Frames);
    return s;
}

// Yields an empty list when the fixture could not be made, so the callers' ASSERTs stop there.
std::vector<std::vector<uint8_t>> Frames(const std::string& name, const std::string& args, size_t frameBytes)
{
    std::string path = testsupport::Fixture(name, args);
    return path.empty() ? std::vector<std::vector<uint8_t>>{} : SplitFrames(path, frameBytes);
}

} // namespace

// Each frame carries the timecode ffmpeg was asked to start from, counted on
// (drop-frame counting skips frames 00 and 01 at the minute).
TEST(DvTimecode, ReadsWhatFfmpegWrote)
{
    struct Case {
        const char* file;
        const char* pixFmt;
        size_t frameBytes;
        const char* start;
        std::vector<std::string> expected;
    };
    // 0.134 seconds at 30000/1001 gives four frames. The third case crosses a minute in
    // drop-frame, so 59;29 is followed by 00;02. The DV50 case rolls from 58:29 to 59:00.
    const Case kCases[] = {
        {"dv-tc-ndf.dv", "yuv411p", kDv25Frame525, "01:00:00:00",
         {"01:00:00:00", "01:00:00:01", "01:00:00:02", "01:00:00:03"}},
        {"dv-tc-df.dv", "yuv411p", kDv25Frame525, "01:00:00;00",
         {"01:00:00;00", "01:00:00;01", "01:00:00;02", "01:00:00;03"}},
        {"dv-tc-df-minute.dv", "yuv411p", kDv25Frame525, "12:34:59;28",
         {"12:34:59;28", "12:34:59;29", "12:35:00;02", "12:35:00;03"}},
        {"dv-tc-dv50.dv", "yuv422p", kDv50Frame525, "23:59:58:29",
         {"23:59:58:29", "23:59:59:00", "23:59:59:01", "23:59:59:02"}},
    };
    ProcessOptions opt;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file);
        auto frames = Frames(c.file, DvArgs("720x480", "30000/1001", c.pixFmt, "0.134",
                                            std::string("-timecode '") + c.start + "'"),
                             c.frameBytes);
        ASSERT_EQ(frames.size(), c.expected.size());
        for (size_t i = 0; i < frames.size(); i++) {
            DvTimecode tc;
            // 30 is the nominal rate passed for 30000/1001 material.
            ASSERT_TRUE(DvReadTimecode(tc, frames[i], 30, opt));
            EXPECT_TRUE(tc.Found);
            EXPECT_EQ(Text(tc), c.expected[i]) << "frame " << i;
        }
    }
}

TEST(DvTimecode, FramesAreScaledWhenTheRunMakes24P)
{
    auto frames = Frames("dv-tc-df.dv", DvArgs("720x480", "30000/1001", "yuv411p", "0.134", "-timecode '01:00:00;00'"),
                         kDv25Frame525);
    ASSERT_FALSE(frames.empty());
    auto frame = frames[0];
    // Byte 1 of the pack holds the frame number in BCD, with 0x40 as the drop-frame bit, so 0x69
    // reads as drop-frame frame 29.
    frame[kDvTimecodePack + 1] = 0x40 | 0x29;   // drop-frame, frame 29

    struct Case {
        const char* what;
        int rate;
        int32_t ProcessOptions::*option;
        int frames;
    };
    // With a 24P-making option on 30 frame/s input, frame 29 becomes 23 (29 * 24 / 30 = 23.2).
    // Film motion alone, and a 24 frame/s source, keep 29.
    const Case kCases[] = {
        {"no conversion", 30, nullptr, 29},
        {"60i to 24P", 30, &ProcessOptions::Convert60iTo24P, 23},
        {"3:2 removal", 30, &ProcessOptions::Remove32Pulldown, 23},
        {"2:3:3:2 removal", 30, &ProcessOptions::Remove2332Pulldown, 23},
        {"film motion only", 30, &ProcessOptions::FilmMotion24P, 29},
        {"a 24 fps source", 24, &ProcessOptions::Convert60iTo24P, 29},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ProcessOptions opt;
        if (c.option)
            opt.*c.option = 1;
        DvTimecode tc;
        ASSERT_TRUE(DvReadTimecode(tc, frame, c.rate, opt));
        EXPECT_EQ(tc.Frames, c.frames);
        EXPECT_TRUE(tc.DropFrame);
        EXPECT_EQ(tc.Hours, 1);
    }
}

TEST(DvTimecode, UnreadablePacksLeaveTheTimecodeAlone)
{
    auto ntsc = Frames("dv-tc-ndf.dv", DvArgs("720x480", "30000/1001", "yuv411p", "0.134", "-timecode '01:00:00:00'"),
                       kDv25Frame525);
    auto pal = Frames("dv-tc-pal.dv", DvArgs("720x576", "25", "yuv420p", "0.12", "-timecode '01:00:00:00'"),
                      kDv25Frame625);
    ASSERT_FALSE(ntsc.empty());
    ASSERT_FALSE(pal.empty());
    ASSERT_EQ(pal[0][kDvTimecodePack], kDvTimecodeHeader);   // there, but 625-line frames are not read

    struct Damage {
        const char* what;
        size_t byte;
        uint8_t value;
    };
    // Each entry damages one pack byte: 0xFF in the header byte removes the pack, and the others
    // put BCD digits out of range, e.g. a units digit of 10 or an hour of 24.
    const Damage kDamage[] = {
        {"no pack", 0, 0xFF},
        {"frame units 10", 1, 0x0A},
        {"frame 30", 1, 0x30},
        {"seconds 60", 2, 0x60},
        {"minutes units 15", 3, 0x0F},
        {"hour 24", 4, 0x24},
    };
    ProcessOptions opt;
    const DvTimecode before{9, 8, 7, 6, true, false};
    for (const Damage& d : kDamage) {
        SCOPED_TRACE(d.what);
        auto frame = ntsc[0];
        frame[kDvTimecodePack + d.byte] = d.value;
        DvTimecode tc = before;
        EXPECT_FALSE(DvReadTimecode(tc, frame, 30, opt));
        EXPECT_EQ(Text(tc), Text(before));
        // Found is cleared even though the other fields keep their values.
        EXPECT_FALSE(tc.Found);
    }
    DvTimecode tc = before;
    EXPECT_FALSE(DvReadTimecode(tc, pal[0], 25, opt));
    EXPECT_FALSE(tc.Found);
    // Sizes short of a 525-line DV25 frame, filled with the header byte, are refused; tc is
    // compared once, after all of them.
    for (size_t size : {size_t(0), size_t(114), kDv25Frame525 - 1}) {
        std::vector<uint8_t> odd(size, kDvTimecodeHeader);
        EXPECT_FALSE(DvReadTimecode(tc, odd, 30, opt)) << size;
    }
    EXPECT_EQ(Text(tc), Text(before));
}
