// Writing movies: video, sound and timecode tracks with the time scales and
// sample durations the caller sets, read back by ffprobe; export.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/quicktime.h"
#include "tests/platform/media_checks.h"

using namespace qt;
using namespace mediatest;
namespace fs = std::filesystem;

namespace {

// One parameter set for the write test. The scales and durations drive both the built movie and
// the expected probe results. The defaults describe a 720x480 DV picture, so only the HD, raw and
// JPEG cases override the trailing fields.
struct WriteCase {
    const char* name;
    TimeScale videoScale;
    TimeValue frameDuration;
    TimeScale soundRate;
    const char* soundFormat;  // "sowt" / "twos"
    bool dropFrame;
    const char* expectedTimecode;
    const char* expectedSoundCodec;
    const char* videoType = "dvc ";
    int codecMode = 0;
    int width = 720, height = 480;
    const char* expectedTag = "dvc ";
    const char* expectedCodec = "dvvideo";
};

// Reads four bytes as a big-endian unsigned value, the byte order used by movie atoms.
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The movie header's time scale.
uint32_t MovieTimeScale(const std::vector<uint8_t>& file) {
    // Returns the first 32-bit value found 16 bytes after an "mvhd" tag. That is 4 type bytes,
    // then version/flags, creation and modification times. The search starts at 4 because a size
    // field precedes the tag, and `i + 20 < size` keeps the read inside the buffer.
    for (size_t i = 4; i + 20 < file.size(); ++i)
        if (std::memcmp(&file[i], "mvhd", 4) == 0) return Be32(&file[i + 16]);
    // A file with no movie header yields 0, which never equals a real scale in the cases.
    return 0;
}

// Splits text on newlines and drops empty lines, so a trailing newline adds no entry. A last line
// without a newline is still kept.
std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> out;
    size_t a = 0;
    while (a < s.size()) {
        size_t b = s.find('\n', a);
        if (b == std::string::npos) b = s.size();
        if (b > a) out.push_back(s.substr(a, b - a));
        a = b + 1;
    }
    return out;
}

// Builds newmovie.mov the way the conversion routes do: sound first, then
// video, then the timecode track.
void BuildMovie(const std::string& path, const WriteCase& c, int frames) {
    FSSpec spec;
    // The volume and directory arguments are 0, so the path string alone names the file.
    FSMakeFSSpec(0, 0, path, &spec);
    MovieFile file = nullptr;
    Movie movie = nullptr;
    ASSERT_EQ(CreateMovieFile(&spec, kCreatorTVOD, smSystemScript, createMovieFileDeleteCurFile, &file, &movie),
              noErr);
    // The movie scale equals the video scale, so movie durations and video sample times use the
    // same units.
    SetMovieTimeScale(movie, c.videoScale);

    // Sound: 16-bit stereo.
    Track st = NewMovieTrack(movie, 0, 0, 0x100);
    Media sm = NewTrackMedia(st, fourcc::kSoundMedia, c.soundRate, nullptr, 0);
    ASSERT_NE(sm, nullptr);
    ASSERT_EQ(BeginMediaEdits(sm), noErr);
    SoundDescription sd;
    sd.descSize = 36;
    // FourCC is built from a 5-char array, so the format string must be four characters plus its
    // terminator.
    sd.dataFormat = FourCC(*reinterpret_cast<const char(*)[5]>(c.soundFormat));
    sd.numChannels = 2;
    sd.sampleSize = 16;
    // Sample rate is stored as 16.16 fixed point.
    sd.sampleRate = uint32_t(c.soundRate) << 16;
    // Sound frames per video frame, truncated. For ntsc, 48000*1001/30000 = 1601.6 gives 1601; for
    // exact23976, 48048*125/2997 gives 2004.
    const int64_t perFrame = int64_t(c.soundRate) * c.frameDuration / c.videoScale;
    // 4 bytes per frame: 2 channels of 16 bits.
    std::vector<uint8_t> pcm(size_t(perFrame) * 4);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t(i * 7);
    for (int f = 0; f < frames; ++f)
        ASSERT_EQ(AddMediaSample(sm, pcm.data(), 0, int64_t(pcm.size()), 1, &sd, perFrame, 0, nullptr), noErr);
    ASSERT_EQ(EndMediaEdits(sm), noErr);
    ASSERT_EQ(InsertMediaIntoTrack(st, 0, 0, GetMediaDuration(sm), kFixed1), noErr);

    // Video: DV frames made by the compressor.
    Track vt = NewMovieTrack(movie, c.width << 16, c.height << 16, 0);
    Media vm = NewTrackMedia(vt, fourcc::kVideoMedia, c.videoScale, nullptr, 0);
    ASSERT_EQ(BeginMediaEdits(vm), noErr);
    Rect r{0, 0, int16_t(c.height), int16_t(c.width)};
    GWorldPtr gw = nullptr;
    ASSERT_EQ(NewGWorld(&gw, 24, &r, nullptr, nullptr, 0), noErr);
    PixMapHandle pm = GetGWorldPixMap(gw);
    ImageDescription desc;
    std::vector<uint8_t> data;
    for (int f = 0; f < frames; ++f) {
        // A flat fill that changes with the frame index makes every compressed frame different.
        std::memset(pm->baseAddr, 20 * f, size_t(pm->rowBytes) * size_t(c.height));
        ASSERT_EQ(CompressImage(pm, nullptr, codecMaxQuality, FourCC(*reinterpret_cast<const char(*)[5]>(c.videoType)),
                                &desc, &data, c.codecMode),
                  noErr);
        // Adds one video sample lasting frameDuration ticks of the video scale.
        ASSERT_EQ(AddMediaSample(vm, data.data(), 0, desc.dataSize, c.frameDuration, &desc, 1, 0, nullptr), noErr);
    }
    DisposeGWorld(gw);
    ASSERT_EQ(EndMediaEdits(vm), noErr);
    // For ntsc this is 6*1001 = 6006.
    ASSERT_EQ(GetMediaDuration(vm), frames * c.frameDuration);
    ASSERT_EQ(InsertMediaIntoTrack(vt, 0, 0, GetMediaDuration(vm), kFixed1), noErr);

    // Timecode 01:00:00:00.
    const uint8_t fps = uint8_t(double(c.videoScale) / double(c.frameDuration) + 0.5);
    Fixed w = 0, h = 0;
    GetTrackDimensions(vt, &w, &h);
    // The timecode track takes the video width and a 20-pixel height, both in 16.16.
    Track tt = NewMovieTrack(movie, w, 20 << 16, 0);
    // Uses the movie scale, which was set to the video scale, so GetMovieDuration below is in this
    // media's units.
    Media tm = NewTrackMedia(tt, fourcc::kTimeCodeMedia, GetMovieTimeScale(movie), nullptr, 0);
    MediaHandler mh = GetMediaHandler(tm);
    TimeCodeDescription td;
    td.descSize = 38;
    td.dataFormat = fourcc::kTimeCodeMedia;
    td.timeCodeDef = TimeCodeDef{(c.dropFrame ? tcDropFrame : 0) | tcNegTimesOK, c.videoScale, c.frameDuration, fps};
    td.timeCodeFlags = td.timeCodeDef.flags;
    // The record reads 01:00:00:00 (hours first).
    TimeCodeRecord rec{1, 0, 0, 0};
    int32_t frame = 0;
    ASSERT_EQ(TCTimeCodeToFrameNumber(mh, &td.timeCodeDef, &rec, &frame), noErr);
    // The start frame number is stored big-endian as the single 4-byte timecode sample.
    uint8_t be[4] = {uint8_t(frame >> 24), uint8_t(frame >> 16), uint8_t(frame >> 8), uint8_t(frame)};
    ASSERT_EQ(BeginMediaEdits(tm), noErr);
    // One sample spans the whole movie duration.
    ASSERT_EQ(AddMediaSample(tm, be, 0, 4, GetMovieDuration(movie), &td, 1, 0, nullptr), noErr);
    ASSERT_EQ(EndMediaEdits(tm), noErr);
    ASSERT_EQ(InsertMediaIntoTrack(tt, 0, 0, GetMediaDuration(tm), kFixed1), noErr);
    // The expected tag:timecode on the video stream relies on this link from the video track to
    // the timecode track.
    ASSERT_EQ(AddTrackReference(vt, tt, fourcc::kTimeCodeMedia, nullptr), noErr);
    SetTrackEnabled(tt, false);

    // The movie resource is written before the file is closed. DisposeMovie comes last because the
    // movie is still used by both calls.
    ASSERT_EQ(AddMovieResource(movie, file, nullptr, nullptr), noErr);
    ASSERT_EQ(CloseMovieFile(file), noErr);
    DisposeMovie(movie);
}

}  // namespace

class MovieWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(MovieWrite, TracksTimeScalesDurationsAndTimecode) {
    const WriteCase& c = GetParam();
    std::string dir = testsupport::TempDir(std::string("qt-write-") + c.name);
    std::string path = dir + "/newmovie.mov";
    const int frames = 6;
    BuildMovie(path, c, frames);
    // ASSERT failures inside BuildMovie only return from the helper, so the test must stop here
    // itself.
    if (HasFatalFailure()) return;

    // Compact output puts each stream on one line, which the checks below search by key.
    std::string streams = Probe(path, "-show_entries stream=codec_type,codec_name,codec_tag_string,time_base,sample_rate,channels:"
                                      "stream_tags=timecode -of compact");
    std::vector<std::string> s = Lines(streams);
    ASSERT_GE(s.size(), 2u) << streams;
    const std::string scale = "time_base=1/" + std::to_string(c.videoScale);
    bool video = false, sound = false;
    for (const std::string& l : s) {
        if (l.find("codec_type=video") != std::string::npos) {
            video = true;
            EXPECT_NE(l.find(std::string("codec_name=") + c.expectedCodec), std::string::npos) << l;
            EXPECT_NE(l.find(std::string("codec_tag_string=") + c.expectedTag), std::string::npos) << l;
            EXPECT_NE(l.find(scale), std::string::npos) << l;
            // The separator comes from expectedTimecode: ';' for the drop-frame NTSC-style rates,
            // ':' elsewhere.
            EXPECT_NE(l.find(std::string("tag:timecode=") + c.expectedTimecode), std::string::npos) << l;
        }
        if (l.find("codec_type=audio") != std::string::npos) {
            sound = true;
            EXPECT_NE(l.find(std::string("codec_name=") + c.expectedSoundCodec), std::string::npos) << l;
            EXPECT_NE(l.find("sample_rate=" + std::to_string(c.soundRate)), std::string::npos) << l;
            EXPECT_NE(l.find("channels=2"), std::string::npos) << l;
        }
    }
    EXPECT_TRUE(video && sound) << streams;
    // The timecode track is expected as a data stream.
    EXPECT_NE(streams.find("codec_type=data"), std::string::npos) << "no timecode track: " << streams;

    std::vector<std::string> durations =
        Lines(Probe(path, "-select_streams v:0 -show_entries packet=duration,pts -of csv=p=0"));
    ASSERT_EQ(durations.size(), size_t(frames));
    for (int f = 0; f < frames; ++f)
        EXPECT_EQ(durations[size_t(f)], std::to_string(f * c.frameDuration) + "," + std::to_string(c.frameDuration));
    std::vector<std::string> sizes = Lines(Probe(path, "-select_streams a:0 -show_entries packet=size -of csv=p=0"));
    int64_t soundBytes = 0;
    for (const std::string& z : sizes) soundBytes += std::stoll(z);
    // Repeats the truncated per-frame count from BuildMovie. For ntsc this is 1601*4*6 = 38424
    // bytes.
    EXPECT_EQ(soundBytes, int64_t(c.soundRate) * c.frameDuration / c.videoScale * 4 * frames);
    EXPECT_EQ(MovieTimeScale(testsupport::ReadFile(path)), uint32_t(c.videoScale));
    // FrameMd5 yields one entry per decoded frame, so this checks that all six video frames
    // decode.
    EXPECT_EQ(testsupport::FrameMd5(path, "-map 0:v").size(), size_t(frames));

    // Nothing beside the movie: no resource side file, no spool.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // The temp dir starts empty, so any extra name here was created by the write.
    EXPECT_EQ(names, std::vector<std::string>{"newmovie.mov"});
}

// The name lambda turns each case's name into the test suffix, e.g. MovieWrite/Rates...ntsc.
INSTANTIATE_TEST_SUITE_P(
    Rates, MovieWrite,
    ::testing::Values(WriteCase{"exact23976", 2997, 125, 48048, "sowt", true, "01:00:00:00", "pcm_s16le"},
                      WriteCase{"ntsc", 30000, 1001, 48000, "twos", true, "01:00:00;00", "pcm_s16be"},
                      WriteCase{"film24", 2400, 100, 48000, "sowt", false, "01:00:00:00", "pcm_s16le"},
                      WriteCase{"ntsc2997", 2997, 100, 48000, "sowt", true, "01:00:00;00", "pcm_s16le"},
                      WriteCase{"pal", 2500, 100, 48000, "sowt", true, "01:00:00:00", "pcm_s16le"},
                      WriteCase{"hd1080p50", 2500, 100, 48000, "sowt", false, "01:00:00:00", "pcm_s16le", "AVd1", 3,
                                1920, 1080, "dvh5"},
                      WriteCase{"hd720p60", 60000, 1001, 48000, "sowt", true, "01:00:00;00", "pcm_s16le", "AVd1", 0,
                                1280, 720, "dvhp"},
                      WriteCase{"rgb", 600, 20, 48000, "sowt", false, "01:00:00:00", "pcm_s16le", "raw ", 0, 64, 48,
                                "raw ", "rawvideo"},
                      WriteCase{"jpeg", 2997, 100, 48000, "twos", false, "01:00:00:00", "pcm_s16be", "jpeg", 0, 64,
                                48, "jpeg", "mjpeg"}),
    [](const ::testing::TestParamInfo<WriteCase>& i) { return std::string(i.param.name); });

TEST(MovieWriteRules, EditsFilesAndTimecodeArithmetic) {
    std::string dir = testsupport::TempDir("qt-write-rules");
    std::string path = dir + "/newmovie.mov";
    // A 3-byte file already exists before creation.
    testsupport::WriteFile(path, {1, 2, 3});
    FSSpec spec;
    FSMakeFSSpec(0, 0, path, &spec);
    MovieFile file = nullptr;
    Movie movie = nullptr;
    // Without createMovieFileDeleteCurFile an existing file is refused.
    EXPECT_EQ(CreateMovieFile(&spec, kCreatorTVOD, smSystemScript, 0, &file, &movie), dupFNErr);
    ASSERT_EQ(CreateMovieFile(&spec, kCreatorTVOD, smSystemScript, createMovieFileDeleteCurFile, &file, &movie), noErr);
    // With the delete flag the old contents are gone and nothing is written until
    // AddMovieResource.
    EXPECT_EQ(fs::file_size(path), 0u);
    Track t = NewMovieTrack(movie, 720 << 16, 480 << 16, 0);
    Media m = NewTrackMedia(t, fourcc::kVideoMedia, 2997, nullptr, 0);
    uint8_t byte = 0;
    // Adding before BeginMediaEdits fails.
    EXPECT_EQ(AddMediaSample(m, &byte, 0, 1, 100, nullptr, 1, 0, nullptr), mediaNotInEdit);
    EXPECT_EQ(AddMediaSample(nullptr, &byte, 0, 1, 100, nullptr, 1, 0, nullptr), invalidMedia);
    BeginMediaEdits(m);
    // Inside edits, a null description is rejected.
    EXPECT_EQ(AddMediaSample(m, &byte, 0, 1, 100, nullptr, 1, 0, nullptr), invalidSampleDescription);
    // This call also has a null description but reports invalidDuration, so a zero duration is
    // checked before the description.
    EXPECT_EQ(AddMediaSample(m, &byte, 0, 1, 0, nullptr, 1, 0, nullptr), invalidDuration);
    EXPECT_EQ(NewTrackMedia(t, fourcc::kVideoMedia, 2997, nullptr, 0), nullptr);  // one media per track
    EXPECT_EQ(NewTrackMedia(nullptr, fourcc::kVideoMedia, 2997, nullptr, 0), nullptr);
    // Track segment insertion is not supported here.
    EXPECT_EQ(InsertTrackSegment(t, t, 0, 1, 0), unimpErr);
    // AddMovieResource refuses while any media edit is open.
    EXPECT_EQ(AddMovieResource(movie, file, nullptr, nullptr), paramErr);  // edits still open
    EndMediaEdits(m);
    EXPECT_EQ(AddMovieResource(movie, file, nullptr, nullptr), noErr);      // empty: nothing to write
    CloseMovieFile(file);
    DisposeMovie(movie);
    // A null movie is rejected before the file argument is used.
    EXPECT_EQ(AddMovieResource(nullptr, nullptr, nullptr, nullptr), invalidMovie);
    Movie empty = NewMovie(0);
    // Asking a movie with no tracks for track 1 yields null.
    EXPECT_EQ(GetMovieIndTrackType(empty, 1, fourcc::kVideoMedia, movieTrackMediaType), nullptr);
    DisposeMovie(empty);

    // Timecode arithmetic: drop-frame counting and the way back.
    TimeCodeDef drop{tcDropFrame, 30000, 1001, 30};
    TimeCodeDef plain{0, 2400, 100, 24};
    Media any = reinterpret_cast<Media>(&drop);  // any non-null handler works for the arithmetic
    struct TcCase {
        TimeCodeDef* def;
        TimeCodeRecord rec;
        int32_t frame;
        const char* text;
    } cases[] = {{&drop, {1, 0, 0, 0}, 107892, "01:00:00;00"},
                 {&drop, {0, 1, 0, 2}, 1800, "00:01:00;02"},
                 {&drop, {0, 10, 0, 0}, 17982, "00:10:00;00"},
                 {&plain, {1, 0, 0, 0}, 86400, "01:00:00:00"},
                 {&plain, {0, 0, 1, 23}, 47, "00:00:01:23"}};
    // Each case goes record to frame number, frame number back to record, then record to text.
    for (const TcCase& c : cases) {
        int32_t n = -1;
        ASSERT_EQ(TCTimeCodeToFrameNumber(any, c.def, &c.rec, &n), noErr);
        // Drop-frame counts skip frames 0 and 1 in every minute except each tenth. So 00:01:00;02
        // is 1800-2+2 = 1800, 00:10:00;00 is 18000-9*2 = 17982, and 01:00:00;00 is 108000-54*2 =
        // 107892.
        EXPECT_EQ(n, c.frame) << c.text;
        TimeCodeRecord back;
        ASSERT_EQ(TCFrameNumberToTimeCode(any, n, c.def, &back), noErr);
        std::string text;
        TCTimeCodeToString(any, c.def, &back, &text);
        EXPECT_EQ(text, c.text);
    }
    TimeCodeRecord skipped{0, 1, 0, 0};  // 00:01:00;00 does not exist in drop-frame
    int32_t n = 0;
    // Asking for a dropped label is reported as a parameter error, not mapped to a nearby frame.
    EXPECT_EQ(TCTimeCodeToFrameNumber(any, &drop, &skipped, &n), paramErr);
}

TEST(MovieExport, CopiesEveryTrackWithProgressAndCancel) {
    std::string src = DvAvi();
    FSSpec spec;
    FSMakeFSSpec(0, 0, src, &spec);
    MovieFile file = nullptr;
    // The movie is read from the file here; the file handle is closed right after, and the movie
    // is still used.
    ASSERT_EQ(OpenMovieFile(&spec, &file, fsRdPerm), noErr);
    Movie movie = nullptr;
    ASSERT_EQ(NewMovieFromFile(&movie, file, nullptr, nullptr, newMovieActive, nullptr), noErr);
    CloseMovieFile(file);

    std::string dir = testsupport::TempDir("qt-export");
    std::vector<int16_t> messages;
    Fixed last = -1;
    // Records every message and the last percent passed to the default handler.
    SetDefaultMovieProgressHandler([&](Movie, int16_t msg, int16_t, Fixed pct) -> OSErr {
        messages.push_back(msg);
        last = pct;
        return noErr;
    });
    // The movie's progress proc forwards to the default handler installed above.
    SetMovieProgressProc(movie, DefaultMovieProgressProc());
    // With no output spec and showUserSettingsDialog, the destination comes from this chooser.
    SetExportFileChooser([&](Movie) { return std::optional<std::string>(dir + "/export.mov"); });
    ASSERT_EQ(ConvertMovieToFile(movie, nullptr, nullptr, 0, 0, 0, nullptr,
                                 showUserSettingsDialog | movieToFileOnlyExport | createMovieFileDeleteCurFileFlag,
                                 nullptr),
              noErr);
    // At least open, one update and close.
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages.front(), movieProgressOpen);
    EXPECT_EQ(messages.back(), movieProgressClose);
    // kFixed1 is 1.0, so the last report is complete progress.
    EXPECT_EQ(last, kFixed1);
    // Video is compared as copied packets, so the export must keep the DV bytes unchanged. Audio
    // is compared after decoding.
    EXPECT_EQ(testsupport::FrameMd5(dir + "/export.mov", "-map 0:v -c copy"),
              testsupport::FrameMd5(src, "-map 0:v -c copy"));
    EXPECT_EQ(testsupport::FrameMd5(dir + "/export.mov", "-map 0:a"), testsupport::FrameMd5(src, "-map 0:a"));

    // Cancel from the progress function: no file is left.
    SetMovieProgressProc(movie, [](Movie, int16_t msg, int16_t, Fixed) -> OSErr {
        // Cancels on the first percent update and lets open and close pass.
        return msg == movieProgressUpdatePercent ? userCanceledErr : noErr;
    });
    FSSpec out;
    FSMakeFSSpec(0, 0, dir + "/cancel.mov", &out);
    EXPECT_EQ(ConvertMovieToFile(movie, nullptr, &out, 0, 0, 0, nullptr, movieFileSpecValid, nullptr),
              userCanceledErr);
    // A cancelled export deletes its partial output.
    EXPECT_FALSE(fs::exists(dir + "/cancel.mov"));
    // No file chooser answer: cancelled.
    SetExportFileChooser(nullptr);
    SetDefaultMovieProgressHandler(nullptr);
    // With no chooser and no progress handler, a conversion that needs the chooser returns
    // userCanceledErr.
    EXPECT_EQ(ConvertMovieToFile(movie, nullptr, nullptr, 0, 0, 0, nullptr, showUserSettingsDialog, nullptr),
              userCanceledErr);
    DisposeMovie(movie);
}
