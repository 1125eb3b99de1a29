// Movies whose samples are spooled in the movie file itself: the samples
// are written once, at the place they keep, and the finished file is a
// movie that ffmpeg reads; a layout the muxer does not keep is written as a
// copy instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "platform/quicktime.h"

using namespace qt;
namespace fs = std::filesystem;
using testsupport::RunCommand;

namespace {

// MOV atom sizes and types are stored big-endian; this reads four bytes as such.
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// A movie of `frames` pictures of width x height compressed to `type`,
// with 1600 sample frames of stereo sound per picture and, with
// `timecode`, a timecode track.  Returns the first picture's bytes.
std::vector<uint8_t> MakeMovie(const std::string& path, CodecType type, int width, int height, int frames,
                               bool timecode) {
    FSSpec spec;
    FSMakeFSSpec(0, 0, path, &spec);
    MovieFile file = nullptr;
    Movie movie = nullptr;
    EXPECT_EQ(CreateMovieFile(&spec, kCreatorTVOD, smSystemScript, createMovieFileDeleteCurFile, &file, &movie),
              noErr);
    // The movie and the video media share the scale 30000, so each picture of duration 1001 lasts
    // 1001/30000 s.
    SetMovieTimeScale(movie, 30000);
    // A sound track has no size; 0x100 is full volume in 8.8 fixed point.
    Track sound = NewMovieTrack(movie, 0, 0, 0x100);
    Media soundMedia = NewTrackMedia(sound, fourcc::kSoundMedia, 48000, nullptr, 0);
    // Track width and height are 16.16 fixed-point values.
    Track video = NewMovieTrack(movie, Fixed(width) << 16, Fixed(height) << 16, 0);
    Media videoMedia = NewTrackMedia(video, fourcc::kVideoMedia, 30000, nullptr, 0);
    EXPECT_EQ(BeginMediaEdits(soundMedia), noErr);
    EXPECT_EQ(BeginMediaEdits(videoMedia), noErr);
    SampleDescription sd;
    // A 16-bit stereo little-endian ("sowt") description; the rate is 16.16 fixed point, 48000 <<
    // 16.
    sd.descSize = 36;
    sd.dataFormat = FourCC("sowt");
    sd.numChannels = 2;
    sd.sampleSize = 16;
    sd.sampleRate = uint32_t(48000) << 16;

    GWorldPtr world = nullptr;
    Rect r;
    r.right = int16_t(width);
    r.bottom = int16_t(height);
    EXPECT_EQ(NewGWorld(&world, 24, &r, nullptr, nullptr, 0), noErr);
    PixMapHandle pm = GetGWorldPixMap(world);
    std::vector<uint8_t> first;
    // 1600 sample frames of two channels of two bytes: 6400 bytes per picture.
    std::vector<uint8_t> pcm(1600 * 4);
    for (int f = 0; f < frames; f++) {
        uint8_t* base = GetPixBaseAddr(pm);
        // The f * 31 term makes every picture differ from the one before.
        for (int i = 0; i < width * height * 3; i++)
            base[i] = uint8_t(i * 7 + f * 31);
        ImageDescription desc;
        std::vector<uint8_t> data;
        EXPECT_EQ(CompressImage(pm, nullptr, codecMaxQuality, type, &desc, &data), noErr);
        // The first compressed picture is kept so the test can look for its bytes in the finished
        // file.
        if (f == 0)
            first = data;
        EXPECT_EQ(AddMediaSample(videoMedia, data.data(), 0, int64_t(data.size()), 1001, &desc, 1, 0, nullptr),
                  noErr);
        for (size_t i = 0; i < pcm.size(); i++)
            pcm[i] = uint8_t(i + f);
        // One 6400-byte buffer is added as 1600 samples of duration 1 at scale 48000, so 12
        // pictures give the 19200 sound samples ffprobe reports.
        EXPECT_EQ(AddMediaSample(soundMedia, pcm.data(), 0, int64_t(pcm.size()), 1, &sd, 1600, 0, nullptr), noErr);
    }
    DisposeGWorld(world);
    EXPECT_EQ(EndMediaEdits(soundMedia), noErr);
    EXPECT_EQ(EndMediaEdits(videoMedia), noErr);
    EXPECT_EQ(InsertMediaIntoTrack(sound, 0, 0, GetMediaDuration(soundMedia), kFixed1), noErr);
    EXPECT_EQ(InsertMediaIntoTrack(video, 0, 0, GetMediaDuration(videoMedia), kFixed1), noErr);
    if (timecode) {
        Track tc = NewMovieTrack(movie, Fixed(width) << 16, Fixed(20) << 16, 0);
        Media tcMedia = NewTrackMedia(tc, fourcc::kTimeCodeMedia, 30000, nullptr, 0);
        TimeCodeDescription td;
        td.descSize = 38;
        td.dataFormat = fourcc::kTimeCodeMedia;
        td.timeCodeFlags = tcDropFrame;
        // Drop-frame timecode counting 30 frames per 30000/1001-second clock.
        td.timeCodeDef = TimeCodeDef{tcDropFrame, 30000, 1001, 30};
        const uint8_t sample[4] = {0, 1, 0xa5, 0x74};   // 01:00:00;00
        EXPECT_EQ(BeginMediaEdits(tcMedia), noErr);
        // The single timecode sample lasts the whole movie.
        EXPECT_EQ(AddMediaSample(tcMedia, sample, 0, 4, GetMovieDuration(movie), &td, 1, 0, nullptr), noErr);
        EXPECT_EQ(EndMediaEdits(tcMedia), noErr);
        EXPECT_EQ(InsertMediaIntoTrack(tc, 0, 0, GetMediaDuration(tcMedia), kFixed1), noErr);
        // With the reference, ffprobe reports the timecode tag on the video stream as well as on
        // the timecode track.
        EXPECT_EQ(AddTrackReference(video, tc, fourcc::kTimeCodeMedia, nullptr), noErr);
    }
    // The movie resource is written before the file is closed; the samples were spooled as they
    // were added.
    EXPECT_EQ(AddMovieResource(movie, file, nullptr, nullptr), noErr);
    CloseMovieFile(file);
    DisposeMovie(movie);
    return first;
}

// One CSV line per stream: codec name, frame count and, where present, the timecode tag.
std::string Probe(const std::string& path) {
    return RunCommand("ffprobe -v error -show_entries stream=codec_name,nb_frames:stream_tags=timecode -of csv=p=0 '" +
                      path + "'")
        .out;
}

TEST(MovieInPlace, SamplesAreWrittenOnceWhereTheyStay) {
    for (bool timecode : {false, true}) {
        // Each variant gets its own folder, so the count of files below sees only its movie.
        const std::string dir = testsupport::TempDir(std::string("in-place-") + (timecode ? "tc" : "plain"));
        const std::string path = dir + "/movie.mov";
        const std::vector<uint8_t> first = MakeMovie(path, FourCC("dvc "), 720, 480, 12, timecode);
        const std::vector<uint8_t> file = testsupport::ReadFile(path);
        // Samples start at byte 4096, so the file must hold more than that plus one picture.
        ASSERT_GT(file.size(), size_t(4096) + first.size());
        // A "free" atom after the file type, the first sample where the
        // spool put it, no other file beside the movie.
        EXPECT_EQ(Be32(&file[24]), FourCC("free"));
        // After the 20-byte file type and the free atom, a further 16 bytes (20 with a timecode)
        // must end at 4096; a free atom of 4060 bytes fits the plain case.
        EXPECT_EQ(20 + Be32(&file[20]) + (timecode ? 20 : 16), 4096u);
        // The first picture is at 4096 or one 6400-byte sound sample later, depending on which
        // track's sample came first.
        const bool firstInPlace = std::equal(first.begin(), first.end(), file.begin() + 4096) ||
                                  std::equal(first.begin(), first.end(), file.begin() + 4096 + 1600 * 4);
        EXPECT_TRUE(firstInPlace);
        // Only movie.mov is in the folder: no side file is left beside the movie.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
        // 19200 sound samples (12 x 1600), 12 pictures, and with a timecode the same tag on the
        // video stream and on the one-sample timecode track.
        EXPECT_EQ(Probe(path), timecode ? "pcm_s16le,19200\ndvvideo,12,01:00:00;00\nunknown,1,01:00:00;00\n"
                                        : "pcm_s16le,19200\ndvvideo,12\n");
        // Decoding the whole file to the null muxer must print nothing at the error level.
        EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1").out, "");
        // grep -ci prints the number of lines mentioning "error" in any case, which must be 0.
        EXPECT_EQ(RunCommand("mediainfo '" + path + "' 2>&1 | grep -ci error").out, "0\n");
    }
}

TEST(MovieInPlace, ALayoutTheMuxerChangesIsWrittenAsACopy) {
    // Rows of odd length: the muxer pads raw pictures, so their samples
    // do not stay where the spool put them.
    const std::string dir = testsupport::TempDir("in-place-copy");
    const std::string path = dir + "/movie.mov";
    // 33 pixels of three bytes make 99-byte rows.
    MakeMovie(path, fourcc::kRawCodec, 33, 24, 5, false);
    const std::vector<uint8_t> file = testsupport::ReadFile(path);
    ASSERT_GT(file.size(), 32u);
    // No "free" atom sits at offset 24, so the file does not have the in-place layout.
    EXPECT_NE(Be32(&file[24]), FourCC("free"));
    // Five pictures of 1600 sound samples each give 8000.
    EXPECT_EQ(Probe(path), "pcm_s16le,8000\nrawvideo,5\n");
    EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1").out, "");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

}  // namespace
