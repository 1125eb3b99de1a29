// Reading movies: tracks, time scales, sample tables, descriptions, sound,
// decoded pictures against ffmpeg's own decoding, and damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/quicktime.h"
#include "tests/platform/media_checks.h"

using namespace qt;
using namespace mediatest;

namespace {

// The destructor disposes the movie even when opening failed and it is still null;
// NullArgumentsGiveCodes shows DisposeMovie accepts null.
struct OpenedMovie {
    Movie movie = nullptr;
    OSErr err = noErr;
    ~OpenedMovie() { DisposeMovie(movie); }
};

// On a failed open the movie stays null; the file is closed right after the movie is made from it,
// and the tests go on reading samples through the movie.
void Open(const std::string& path, OpenedMovie* m) {
    FSSpec spec;
    FSMakeFSSpec(0, 0, path, &spec);
    MovieFile file = nullptr;
    m->err = OpenMovieFile(&spec, &file, fsRdPerm);
    if (m->err) return;
    m->err = NewMovieFromFile(&m->movie, file, nullptr, nullptr, newMovieActive, nullptr);
    CloseMovieFile(file);
}

// Decodes every video sample in turn into a picture of the given format.
// With mayFail, decoding failures are allowed (damaged input).
std::vector<uint8_t> DecodeAll(Movie movie, OSType pixelFormat, int* w, int* h, int* frames, bool mayFail = false) {
    // The first visual track's first sample supplies the description that sizes the picture.
    Track track = GetMovieIndTrackType(movie, 1, fourcc::kVisualCharacteristic, movieTrackCharacteristic);
    Media media = GetTrackMedia(track);
    std::vector<uint8_t> all, data;
    SampleDescription desc;
    EXPECT_EQ(GetMediaSample(media, nullptr, 0, nullptr, 0, nullptr, nullptr, &desc, nullptr, 1, nullptr, nullptr),
              noErr);
    *w = desc.width;
    *h = desc.height;
    Rect r{0, 0, desc.height, desc.width};
    GWorldPtr gw = nullptr;
    EXPECT_EQ(QTNewGWorld(&gw, pixelFormat, &r, nullptr, nullptr, 0), noErr);
    PixMapHandle pm = GetGWorldPixMap(gw);
    // yuvs stores two pixels in four bytes, so 2 bytes per pixel; RGB takes 3.
    const int bpp = pixelFormat == fourcc::kYuvsPixelFormat ? 2 : 3;
    // Rows are packed so the appended frames line up with ffmpeg's raw output, which has no row
    // padding.
    pm->rowBytes = desc.width * bpp;
    *frames = 0;
    // The walk goes on while t is not negative and also stops at the first sample GetMediaSample
    // cannot return.
    for (TimeValue t = 0; t >= 0;) {
        TimeValue dur = 0;
        int64_t size = 0;
        if (GetMediaSample(media, &data, 0, &size, t, nullptr, &dur, &desc, nullptr, 1, nullptr, nullptr)) break;
        OSErr e = FDecompressImage(data.data(), size, &desc, pm, nullptr, codecMaxQuality);
        if (!mayFail) {
            EXPECT_EQ(e, noErr);
        }
        // With mayFail a failed decode still appends whatever the pixmap holds, so frames counts
        // samples read, not pictures decoded.
        all.insert(all.end(), pm->baseAddr, pm->baseAddr + size_t(desc.width) * bpp * desc.height);
        ++*frames;
        GetMediaNextInterestingTime(media, nextTimeMediaSample, t, kFixed1, &t, nullptr);
    }
    DisposeGWorld(gw);
    return all;
}

}  // namespace

TEST(MovieRead, DvAviTracksSamplesAndSound) {
    std::string path = DvAvi();
    ASSERT_FALSE(path.empty());
    OpenedMovie m;
    Open(path, &m);
    ASSERT_EQ(m.err, noErr);
    Track video = GetMovieIndTrackType(m.movie, 1, fourcc::kVisualCharacteristic, movieTrackCharacteristic);
    Track sound = GetMovieIndTrackType(m.movie, 1, fourcc::kAudioCharacteristic, movieTrackCharacteristic);
    ASSERT_NE(video, nullptr);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(GetMovieIndTrackType(m.movie, 2, fourcc::kAudioCharacteristic, movieTrackCharacteristic), nullptr);
    EXPECT_EQ(GetMovieIndTrackType(m.movie, 1, fourcc::kVideoMedia, movieTrackMediaType), video);

    Media vm = GetTrackMedia(video);
    EXPECT_EQ(GetMediaTimeScale(vm), 30000);
    // Ten frames of 1001 at scale 30000: 10010.
    EXPECT_EQ(GetMediaDuration(vm), 10 * 1001);
    EXPECT_EQ(GetMediaSampleCount(vm), 10);
    EXPECT_EQ(GetMovieTimeScale(m.movie), 30000);
    EXPECT_EQ(GetMovieDuration(m.movie), 10 * 1001);

    // Walk the samples: starts, durations, sizes, sync flags, description.
    std::vector<TimeValue> starts;
    TimeValue t = -1;
    // With nextTimeEdgeOK the search from time 0 may return 0 itself, the first sample's start.
    GetMovieNextInterestingTime(m.movie, nextTimeMediaSample | nextTimeEdgeOK, 1, &fourcc::kVisualCharacteristic, 0,
                                -kFixed1, &t, nullptr);
    EXPECT_EQ(t, 0);
    while (t >= 0) {
        starts.push_back(t);
        std::vector<uint8_t> data;
        int64_t size = 0;
        TimeValue st = -1, dur = 0;
        int16_t flags = -1;
        SampleDescription desc;
        // Asking at t + 500, inside the 1001-long sample, must return the sample starting at t.
        ASSERT_EQ(GetMediaSample(vm, &data, 0, &size, t + 500, &st, &dur, &desc, nullptr, 1, nullptr, &flags), noErr);
        EXPECT_EQ(st, t);
        EXPECT_EQ(dur, 1001);
        EXPECT_EQ(size, 120000);
        // Flags 0: no DV frame is marked as not being a sync sample.
        EXPECT_EQ(flags, 0);
        EXPECT_EQ(desc.dataFormat, FourCC("dvc "));
        EXPECT_EQ(desc.width, 720);
        EXPECT_EQ(desc.height, 480);
        EXPECT_EQ(desc.depth, 24);
        EXPECT_EQ(desc.dataSize, 120000);
        GetMovieNextInterestingTime(m.movie, nextTimeMediaSample, 1, &fourcc::kVisualCharacteristic, t, kFixed1, &t,
                                    nullptr);
    }
    ASSERT_EQ(starts.size(), 10u);
    EXPECT_EQ(starts[9], 9 * 1001);
    // The video edit starts at 0 with no offset, so track time 3003 is media time 3003.
    EXPECT_EQ(TrackTimeToMediaTime(1001 * 3, video), 1001 * 3);

    // Sound: the description and the samples, equal to ffmpeg's.
    Media sm = GetTrackMedia(sound);
    EXPECT_EQ(GetMediaTimeScale(sm), 48000);
    std::vector<uint8_t> pcm, all;
    SampleDescription sd;
    int64_t got = 0, size = 0;
    // Four sample frames at time 0: 4 frames x 2 channels x 2 bytes = 16 bytes.
    ASSERT_EQ(GetMediaSample(sm, &pcm, 0, &size, 0, nullptr, nullptr, &sd, nullptr, 4, &got, nullptr), noErr);
    EXPECT_EQ(got, 4);
    EXPECT_EQ(size, 16);
    EXPECT_EQ(sd.dataFormat, FourCC("sowt"));
    EXPECT_EQ(sd.numChannels, 2);
    EXPECT_EQ(sd.sampleSize, 16);
    EXPECT_EQ(sd.sampleRate, 48000u << 16);
    // Reads 1000 sample frames at a time, moving on by the count actually returned, until
    // GetMediaSample fails.
    for (TimeValue s = 0; GetMediaSample(sm, &pcm, 0, nullptr, s, nullptr, nullptr, nullptr, nullptr, 1000, &got,
                                         nullptr) == noErr;
         s += got)
        all.insert(all.end(), pcm.begin(), pcm.end());
    std::vector<uint8_t> ref = FfmpegSound(path);
    // Four bytes per stereo 16-bit sample frame, so the byte total is the duration in samples
    // times 4.
    EXPECT_EQ(int64_t(all.size()), GetMediaDuration(sm) * 4);
    EXPECT_TRUE(all == ref) << all.size() << " vs " << ref.size();
}

// name is the fixture file, args the ffmpeg arguments that make it, and type, width and height
// what the description must report.
struct ReadCase {
    const char* name;
    const char* args;
    OSType type;
    int width, height, frames;
    const char* ffPixFmtArgs;  // how ffmpeg shows the same pictures
};

class MovieReadFormats : public ::testing::TestWithParam<ReadCase> {};

TEST_P(MovieReadFormats, PicturesMatchFfmpeg) {
    const ReadCase& c = GetParam();
    std::string path = testsupport::Fixture(c.name, c.args);
    ASSERT_FALSE(path.empty());
    OpenedMovie m;
    Open(path, &m);
    ASSERT_EQ(m.err, noErr);
    Track video = GetMovieIndTrackType(m.movie, 1, fourcc::kVisualCharacteristic, movieTrackCharacteristic);
    SampleDescription desc;
    ASSERT_EQ(GetMediaSample(GetTrackMedia(video), nullptr, 0, nullptr, 0, nullptr, nullptr, &desc, nullptr, 1,
                             nullptr, nullptr),
              noErr);
    // Compared as strings so a failure prints readable codes.
    EXPECT_EQ(FourCCString(desc.dataFormat), FourCCString(c.type));
    EXPECT_EQ(desc.width, c.width);
    EXPECT_EQ(desc.height, c.height);
    int w = 0, h = 0, frames = 0;
    std::vector<uint8_t> ours = DecodeAll(m.movie, k24RGBPixelFormat, &w, &h, &frames);
    EXPECT_EQ(frames, c.frames);
    // For DVCPRO HD the stored frame is 1280x1080 or 960x720 while the description reports
    // 1920x1080 or 1280x720, so ffmpeg's pictures are scaled to the reported size first.
    std::vector<uint8_t> ref = FfmpegFrames(path, "rgb24", c.ffPixFmtArgs);
    ASSERT_EQ(ours.size(), ref.size());
    const size_t frameBytes = size_t(w) * h * 3;
    for (int f = 0; f < frames; ++f)
        EXPECT_GE(Psnr(ours.data() + f * frameBytes, ref.data() + f * frameBytes, frameBytes), 50.0) << "frame " << f;
}

// The long-GOP case has B-frames (-bf 2) in GOPs of 6, so matching ffmpeg frame by frame requires
// the sample walk to give pictures in the same order ffmpeg outputs them.
INSTANTIATE_TEST_SUITE_P(
    Formats, MovieReadFormats,
    ::testing::Values(
        ReadCase{"qt-dv25c.avi", kDvAviArgs, FourCC("dvc "), 720, 480, 10, ""},
        ReadCase{"qt-dvpal.mov",
                 "-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 4 -c:v dvvideo -pix_fmt yuv420p", FourCC("dvcp"),
                 720, 576, 4, ""},
        ReadCase{"qt-raw2.dv", kRawDvArgs, FourCC("dvc "), 720, 480, 6, ""},
        ReadCase{"qt-dv50.mov",
                 "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v 3 -c:v dvvideo -pix_fmt yuv422p",
                 FourCC("dv5n"), 720, 480, 3, ""},
        ReadCase{"qt-dvhd.mov",
                 "-f lavfi -i testsrc2=size=1280x1080:rate=30000/1001 -frames:v 2 -c:v dvvideo -pix_fmt yuv422p",
                 FourCC("dvh6"), 1920, 1080, 2, "-vf scale=1920:1080"},
        ReadCase{"qt-dvhd720.mov",
                 "-f lavfi -i testsrc2=size=960x720:rate=60000/1001 -frames:v 2 -c:v dvvideo -pix_fmt yuv422p",
                 FourCC("dvhp"), 1280, 720, 2, "-vf scale=1280:720"},
        ReadCase{"qt-longgop.mov",
                 "-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 14 -c:v mpeg2video -bf 2 -g 6",
                 FourCC("m2v1"), 320, 240, 14, ""},
        ReadCase{"welcome.jpg", "-f lavfi -i testsrc2=size=320x240 -frames:v 1", FourCC("jpeg"), 320, 240, 1, ""},
        ReadCase{"qt-png.mov", "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 2 -c:v png", FourCC("png "), 64,
                 48, 2, ""}),
    [](const ::testing::TestParamInfo<ReadCase>& i) {
        // Test names may hold only letters, digits and underscores, so "qt-dv25c.avi" becomes
        // "qt_dv25c_avi".
        std::string n = i.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(MovieRead, YuvsPicturesMatchFfmpeg) {
    std::string path = DvAvi();
    OpenedMovie m;
    Open(path, &m);
    ASSERT_EQ(m.err, noErr);
    int w = 0, h = 0, frames = 0;
    std::vector<uint8_t> ours = DecodeAll(m.movie, fourcc::kYuvsPixelFormat, &w, &h, &frames);
    // yuyv422 has the same byte order as yuvs (Y0, Cb, Y1, Cr), so the buffers compare byte for
    // byte over all frames at once.
    std::vector<uint8_t> ref = FfmpegFrames(path, "yuyv422");
    ASSERT_EQ(ours.size(), ref.size());
    EXPECT_GE(Psnr(ours.data(), ref.data(), ours.size()), 50.0);
}

TEST(MovieRead, AlphaPicturesReportDepth32) {
    std::string path = testsupport::Fixture(
        "qt-alpha.mov", "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 1 -vf format=rgba -c:v png");
    OpenedMovie m;
    Open(path, &m);
    ASSERT_EQ(m.err, noErr);
    SampleDescription desc;
    Track video = GetMovieIndTrackType(m.movie, 1, fourcc::kVisualCharacteristic, movieTrackCharacteristic);
    ASSERT_EQ(GetMediaSample(GetTrackMedia(video), nullptr, 0, nullptr, 0, nullptr, nullptr, &desc, nullptr, 1,
                             nullptr, nullptr),
              noErr);
    // PNG with an alpha channel (format=rgba) must be reported as depth 32.
    EXPECT_EQ(desc.depth, 32);
}

TEST(MovieRead, BigEndianSoundIsTwos) {
    std::string path = testsupport::Fixture(
        "qt-twos3.mov",
        "-f lavfi -i testsrc2=size=64x48:rate=25:duration=0.2 -f lavfi -i sine=sample_rate=44100:duration=0.2 "
        "-c:v png -c:a pcm_s16be -ac 2");
    OpenedMovie m;
    Open(path, &m);
    ASSERT_EQ(m.err, noErr);
    Media sm = GetTrackMedia(GetMovieIndTrackType(m.movie, 1, fourcc::kAudioCharacteristic, movieTrackCharacteristic));
    SampleDescription sd;
    std::vector<uint8_t> pcm;
    ASSERT_EQ(GetMediaSample(sm, &pcm, 0, nullptr, 0, nullptr, nullptr, &sd, nullptr, 100, nullptr, nullptr), noErr);
    // Big-endian 16-bit PCM is reported as "twos".
    EXPECT_EQ(sd.dataFormat, FourCC("twos"));
    EXPECT_EQ(sd.sampleRate, 44100u << 16);
    EXPECT_EQ(GetMediaTimeScale(sm), 44100);
    // Big-endian bytes as stored: compare with ffmpeg's little-endian output swapped.
    std::vector<uint8_t> ref = FfmpegSound(path);
    ASSERT_GE(ref.size(), 400u);
    // 400 bytes are 200 samples, 100 stereo frames; each byte pair is swapped against ffmpeg's
    // little-endian output.
    for (size_t i = 0; i < 400; i += 2) {
        EXPECT_EQ(pcm[i], ref[i + 1]);
        EXPECT_EQ(pcm[i + 1], ref[i]);
    }
}

TEST(MovieRead, DamagedAndTruncatedInput) {
    std::string dir = testsupport::TempDir("qt-damaged");
    // Not a movie at all.
    std::string junk = dir + "/junk.mov";
    // 5000 bytes of one value: opening must fail with a negative code and leave no movie.
    testsupport::WriteFile(junk, std::vector<uint8_t>(5000, 0x5a));
    OpenedMovie a;
    Open(junk, &a);
    EXPECT_LT(a.err, 0);
    EXPECT_EQ(a.movie, nullptr);

    // A raw DV file cut in the middle of frame 4 reads its 3 whole frames.
    std::vector<uint8_t> dv = testsupport::ReadFile(RawDv());
    ASSERT_GE(dv.size(), 120000u * 5);
    {
        // Three whole 120000-byte DV25 NTSC frames plus 5000 bytes of the fourth, so exactly 3
        // samples are expected.
        dv.resize(120000 * 3 + 5000);
        std::string cut = dir + "/cut.dv";
        testsupport::WriteFile(cut, dv);
        OpenedMovie b;
        Open(cut, &b);
        ASSERT_EQ(b.err, noErr);
        Media vm = GetTrackMedia(
            GetMovieIndTrackType(b.movie, 1, fourcc::kVisualCharacteristic, movieTrackCharacteristic));
        EXPECT_EQ(GetMediaSampleCount(vm), 3);
    }

    // A MOV cut short: opens with an error or with the samples that are whole.
    std::vector<uint8_t> mov = testsupport::ReadFile(testsupport::Fixture(
        "qt-dvpal.mov", "-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 4 -c:v dvvideo -pix_fmt yuv420p"));
    ASSERT_GT(mov.size(), 300000u);
    // Cuts at 100 bytes, at half, and 100 bytes short of the end; each either fails to open or
    // decodes, failures allowed, no more than the source's 4 frames.
    for (size_t keep : {size_t(100), mov.size() / 2, mov.size() - 100}) {
        std::vector<uint8_t> part(mov.begin(), mov.begin() + long(keep));
        std::string cut = dir + "/cut.mov";
        testsupport::WriteFile(cut, part);
        OpenedMovie c;
        Open(cut, &c);
        if (c.err) continue;
        int w = 0, h = 0, frames = 0;
        DecodeAll(c.movie, k24RGBPixelFormat, &w, &h, &frames, true);
        EXPECT_LE(frames, 4);
    }

    // Damaged compressed data comes back as a code.
    OpenedMovie d;
    Open(DvAvi(), &d);
    ASSERT_EQ(d.err, noErr);
    Media vm = GetTrackMedia(GetMovieIndTrackType(d.movie, 1, fourcc::kVisualCharacteristic, movieTrackCharacteristic));
    std::vector<uint8_t> data;
    SampleDescription desc;
    ASSERT_EQ(GetMediaSample(vm, &data, 0, nullptr, 0, nullptr, nullptr, &desc, nullptr, 1, nullptr, nullptr), noErr);
    Rect r{0, 0, 480, 720};
    GWorldPtr gw = nullptr;
    ASSERT_EQ(NewGWorld(&gw, 24, &r, nullptr, nullptr, 0), noErr);
    // Only the first 1000 bytes of a 120000-byte frame: decoding must give a negative code.
    std::vector<uint8_t> bad(data.begin(), data.begin() + 1000);
    EXPECT_LT(FDecompressImage(bad.data(), int64_t(bad.size()), &desc, GetGWorldPixMap(gw), nullptr, 0), 0);
    // 120000 bytes of 0xff, the right size but no valid DV; noErr or a negative code are both
    // accepted.
    std::vector<uint8_t> noise(120000, 0xff);
    OSErr e = FDecompressImage(noise.data(), int64_t(noise.size()), &desc, GetGWorldPixMap(gw), nullptr, 0);
    EXPECT_LE(e, 0);  // a damaged frame may decode to something, but never crashes
    DisposeGWorld(gw);
}

TEST(MovieRead, ACutMovieKeepsTheDurationsOfItsWholeSamples) {
    // The index at the front, the frames behind it: a cut keeps the samples
    // that are whole, each lasting one frame (the last one too, not until
    // the end the index gives).
    std::vector<uint8_t> mov = testsupport::ReadFile(testsupport::Fixture(
        "qt-dvpal-faststart.mov", "-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 4 -c:v dvvideo -pix_fmt "
                                  "yuv420p -movflags faststart"));
    const std::string tag = "mdat";
    auto at = std::search(mov.begin(), mov.end(), tag.begin(), tag.end());
    ASSERT_NE(at, mov.end());
    // The first occurrence of the bytes "mdat" is taken as the media atom's type, and its payload
    // starts right behind it.
    const size_t first = size_t(at - mov.begin()) + 4;   // behind the atom's size and type
    // Four PAL DV frames of 144000 bytes each must follow.
    ASSERT_GE(mov.size(), first + 4 * 144000);
    std::string dir = testsupport::TempDir("qt-cut-durations");
    for (int whole : {1, 2, 3}) {
        SCOPED_TRACE(whole);
        // The cut keeps whole frames plus 1000 bytes of the next; for whole = 2, first + 289000
        // bytes.
        std::vector<uint8_t> part(mov.begin(), mov.begin() + long(first + size_t(whole) * 144000 + 1000));
        std::string cut = dir + "/cut.mov";
        testsupport::WriteFile(cut, part);
        OpenedMovie m;
        Open(cut, &m);
        ASSERT_EQ(m.err, noErr);
        Media vm = GetTrackMedia(
            GetMovieIndTrackType(m.movie, 1, fourcc::kVisualCharacteristic, movieTrackCharacteristic));
        EXPECT_EQ(GetMediaSampleCount(vm), whole);
        // Each kept sample lasts 512 units of the media time scale, so whole = 3 gives 1536.
        EXPECT_EQ(GetMediaDuration(vm), whole * 512);
        TimeValue dur = 0;
        // The last whole sample, starting at (whole - 1) * 512, must still report 512 and not run
        // to the end the index gives.
        ASSERT_EQ(GetMediaSample(vm, nullptr, 0, nullptr, (whole - 1) * 512, nullptr, &dur, nullptr, nullptr, 1,
                                 nullptr, nullptr),
                  noErr);
        EXPECT_EQ(dur, 512);
    }
}

TEST(MovieRead, NullArgumentsGiveCodes) {
    EXPECT_EQ(GetMovieIndTrackType(nullptr, 1, fourcc::kVideoMedia, movieTrackMediaType), nullptr);
    // The failed lookup leaves invalidMovie for GetMoviesError.
    EXPECT_EQ(GetMoviesError(), invalidMovie);
    EXPECT_EQ(GetTrackMedia(nullptr), nullptr);
    EXPECT_EQ(GetMediaSample(nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr,
                             nullptr),
              invalidMedia);
    EXPECT_EQ(GetMediaTimeScale(nullptr), 0);
    EXPECT_EQ(GetMovieDuration(nullptr), 0);
    TimeValue t = 5;
    GetMediaNextInterestingTime(nullptr, nextTimeMediaSample, 0, kFixed1, &t, nullptr);
    // A null media sets the result time to -1, which ends walks that test t >= 0.
    EXPECT_EQ(t, -1);
    GetMovieNextInterestingTime(nullptr, nextTimeMediaSample, 0, nullptr, 0, kFixed1, &t, nullptr);
    EXPECT_EQ(t, -1);
    EXPECT_EQ(NewMovieFromFile(nullptr, nullptr, nullptr, nullptr, 0, nullptr), paramErr);
    Movie mv = nullptr;
    EXPECT_EQ(NewMovieFromFile(&mv, nullptr, nullptr, nullptr, 0, nullptr), paramErr);
    EXPECT_EQ(OpenMovieFile(nullptr, nullptr, fsRdPerm), paramErr);
    FSSpec missing;
    // FSMakeFSSpec reports fnfErr for a missing path yet fills the spec, and opening it gives
    // fnfErr too.
    EXPECT_EQ(FSMakeFSSpec(0, 0, "/nonexistent/x.mov", &missing), fnfErr);
    MovieFile f = nullptr;
    EXPECT_EQ(OpenMovieFile(&missing, &f, fsRdPerm), fnfErr);
    EXPECT_EQ(FDecompressImage(nullptr, 0, nullptr, nullptr, nullptr, 0), badImageDescription);
    EXPECT_EQ(CompressImage(nullptr, nullptr, 0, FourCC("dvc "), nullptr, nullptr), paramErr);
    EXPECT_EQ(NewHandle(-1), nullptr);
    // A negative handle size yields null, with paramErr kept for MemError.
    EXPECT_EQ(MemError(), paramErr);
    EXPECT_EQ(GetHandleSize(nullptr), 0);
    // Each dispose call must accept null without failing.
    DisposeMovie(nullptr);
    DisposeHandle(nullptr);
    DisposeGWorld(nullptr);
    EXPECT_EQ(GetMoviePictureRgb(nullptr, 0, nullptr, nullptr, nullptr), invalidMovie);
}

TEST(MovieRead, StartUpAndVersion) {
    EXPECT_EQ(InitializeQTML(0), noErr);
    EXPECT_EQ(EnterMovies(), noErr);
    int32_t version = 0;
    ASSERT_EQ(Gestalt(fourcc::kGestaltQuickTime, &version), noErr);
    // The top 16 bits of the version must be at least 0x0700.
    EXPECT_GE((version >> 16) & 0xffff, 0x0700);
    EXPECT_NE(Gestalt(FourCC("zzzz"), &version), noErr);
    ExitMovies();
    TerminateQTML();
}

TEST(MovieRead, RawDvSoundIsDecodedInOrderAndAfterSeeks) {
    std::string path = RawDv();
    OpenedMovie m;
    Open(path, &m);
    ASSERT_EQ(m.err, noErr);
    Media sm = GetTrackMedia(GetMovieIndTrackType(m.movie, 1, fourcc::kAudioCharacteristic, movieTrackCharacteristic));
    ASSERT_NE(sm, nullptr);
    SampleDescription sd;
    std::vector<uint8_t> pcm, all;
    int64_t got = 0;
    ASSERT_EQ(GetMediaSample(sm, &pcm, 0, nullptr, 0, nullptr, nullptr, &sd, nullptr, 1, &got, nullptr), noErr);
    EXPECT_EQ(sd.dataFormat, FourCC("sowt"));
    EXPECT_EQ(sd.numChannels, 2);
    // Reads 1601 sample frames at a time and also stops when a read returns none.
    for (TimeValue s = 0; GetMediaSample(sm, &pcm, 0, nullptr, s, nullptr, nullptr, nullptr, nullptr, 1601, &got,
                                         nullptr) == noErr && got > 0;
         s += got)
        all.insert(all.end(), pcm.begin(), pcm.end());
    std::vector<uint8_t> ref = FfmpegSound(path);
    ASSERT_GE(ref.size(), 4000u);
    size_t n = std::min(all.size(), ref.size());
    // Our sound may be short of ffmpeg's by at most 4 * 1602 = 6408 bytes, 1602 stereo sample
    // frames.
    EXPECT_GE(n, ref.size() - 4 * 1602);
    EXPECT_TRUE(std::equal(all.begin(), all.begin() + long(n), ref.begin()));
    // Reading backwards again gives the same samples.
    ASSERT_EQ(GetMediaSample(sm, &pcm, 0, nullptr, 1000, nullptr, nullptr, nullptr, nullptr, 100, &got, nullptr),
              noErr);
    ASSERT_EQ(got, 100);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), ref.begin() + 4000));
}

TEST(MovieRead, LongGopWithAReusedDescriptionAndThePictureHelper) {
    std::string path = testsupport::Fixture(
        "qt-longgop.mov", "-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 14 -c:v mpeg2video -bf 2 -g 6");
    OpenedMovie m;
    Open(path, &m);
    ASSERT_EQ(m.err, noErr);
    Media vm = GetTrackMedia(GetMovieIndTrackType(m.movie, 1, fourcc::kVisualCharacteristic, movieTrackCharacteristic));
    SampleDescription desc;  // read once with the first sample, then reused
    std::vector<uint8_t> data;
    ASSERT_EQ(GetMediaSample(vm, &data, 0, nullptr, 0, nullptr, nullptr, &desc, nullptr, 1, nullptr, nullptr), noErr);
    Rect r{0, 0, 240, 320};
    GWorldPtr gw = nullptr;
    ASSERT_EQ(NewGWorld(&gw, 24, &r, nullptr, nullptr, 0), noErr);
    PixMapHandle pm = GetGWorldPixMap(gw);
    // Packed rows of 960 bytes, so the pixmap compares directly with one frame of ffmpeg's output.
    pm->rowBytes = 320 * 3;
    std::vector<uint8_t> ref = FfmpegFrames(path, "rgb24");
    const size_t frameBytes = 320 * 240 * 3;
    ASSERT_EQ(ref.size(), frameBytes * 14);
    TimeValue t = 0, dur = 0;
    // t moves on by each sample's own duration; frame f is compared with ffmpeg's frame f.
    for (int f = 0; f < 14; ++f, t += dur) {
        ASSERT_EQ(GetMediaSample(vm, &data, 0, nullptr, t, nullptr, &dur, nullptr, nullptr, 1, nullptr, nullptr), noErr);
        // The description read with the first sample is passed for every sample.
        ASSERT_EQ(FDecompressImage(data.data(), int64_t(data.size()), &desc, pm, nullptr, codecMaxQuality), noErr);
        EXPECT_GE(Psnr(pm->baseAddr, ref.data() + f * frameBytes, frameBytes), 50.0) << "frame " << f;
    }
    DisposeGWorld(gw);

    // The display helper gives the picture at a movie time, top-down RGB.
    std::vector<uint8_t> rgb;
    int32_t w = 0, h = 0;
    // dur is the last sample's duration, so 5 * dur is the sixth frame's start when all frames
    // last the same, matched against ffmpeg's frame 5.
    ASSERT_EQ(GetMoviePictureRgb(m.movie, 5 * dur, &rgb, &w, &h), noErr);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    EXPECT_GE(Psnr(rgb.data(), ref.data() + 5 * frameBytes, frameBytes), 50.0);
}

TEST(MovieRead, CorruptHeadersNeverCrash) {
    std::string dir = testsupport::TempDir("qt-corrupt");
    const std::string sources[] = {
        DvAvi(), RawDv(),
        testsupport::Fixture("qt-dvpal.mov",
                             "-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 4 -c:v dvvideo -pix_fmt yuv420p")};
    uint32_t seed = 12345;
    // A fixed seed makes the damage the same on every run.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (const std::string& src : sources) {
        std::vector<uint8_t> base = testsupport::ReadFile(src);
        ASSERT_GT(base.size(), 8192u);
        // The index of a MOV sits at its end; flip bytes there as well.
        const size_t tail = base.size() - std::min<size_t>(base.size(), 4096);
        for (int round = 0; round < 12; ++round) {
            std::vector<uint8_t> bytes = base;
            for (int k = 0; k < 24; ++k) {
                // Odd rounds change 24 bytes in the last 4096, even rounds 24 bytes in the first
                // 4096.
                size_t at = (round & 1) ? tail + next() % (base.size() - tail) : next() % 4096;
                // The new byte is bits 7 to 14 of the next value.
                bytes[at] = uint8_t(next() >> 7);
            }
            // Each damaged copy keeps its source's extension.
            std::string path = dir + "/m" + std::to_string(round) + src.substr(src.rfind('.'));
            testsupport::WriteFile(path, bytes);
            OpenedMovie m;
            Open(path, &m);
            if (m.err) continue;
            for (int32_t i = 1; i <= GetMovieTrackCount(m.movie); ++i) {
                Media media = GetTrackMedia(GetMovieIndTrack(m.movie, i));
                std::vector<uint8_t> data;
                // n caps each track's walk at 50 reads.
                for (TimeValue t = 0, n = 0; t >= 0 && n < 50; ++n) {
                    int64_t got = 0;
                    if (GetMediaSample(media, &data, 0, nullptr, t, nullptr, nullptr, nullptr, nullptr, 2000, &got,
                                       nullptr))
                        break;
                    // Searching from the last sample frame read skips a whole read of sound; max
                    // keeps the search moving on when got is 0.
                    GetMediaNextInterestingTime(media, nextTimeMediaSample, t + std::max<int64_t>(got, 1) - 1,
                                                kFixed1, &t, nullptr);
                }
            }
            int w = 0, h = 0, frames = 0;
            if (GetMovieIndTrackType(m.movie, 1, fourcc::kVisualCharacteristic, movieTrackCharacteristic)) {
                SampleDescription d;
                Media vm = GetTrackMedia(
                    GetMovieIndTrackType(m.movie, 1, fourcc::kVisualCharacteristic, movieTrackCharacteristic));
                // The pictures are decoded only when the description gives a width and height each
                // from 1 to 4096.
                if (GetMediaSample(vm, nullptr, 0, nullptr, 0, nullptr, nullptr, &d, nullptr, 1, nullptr, nullptr) ==
                        noErr &&
                    d.width > 0 && d.height > 0 && d.width <= 4096 && d.height <= 4096)
                    DecodeAll(m.movie, k24RGBPixelFormat, &w, &h, &frames, true);
            }
        }
    }
}

TEST(MovieRead, SoundOnlyAiffOpensWithItsSoundTrack) {
    std::string path = testsupport::Fixture(
        "qt-temp.aiff", "-f lavfi -i sine=sample_rate=48000:duration=0.5 -ac 2 -c:a pcm_s16be");
    OpenedMovie m;
    Open(path, &m);
    ASSERT_EQ(m.err, noErr);
    EXPECT_EQ(GetMovieIndTrackType(m.movie, 1, fourcc::kVisualCharacteristic, movieTrackCharacteristic), nullptr);
    Media sm = GetTrackMedia(GetMovieIndTrackType(m.movie, 1, fourcc::kAudioCharacteristic, movieTrackCharacteristic));
    ASSERT_NE(sm, nullptr);
    EXPECT_EQ(GetMediaTimeScale(sm), 48000);
    // Half a second at 48000: 24000 sample frames.
    EXPECT_EQ(GetMediaDuration(sm), 24000);
    std::vector<uint8_t> pcm, all;
    int64_t got = 0;
    SampleDescription sd;
    for (TimeValue s = 0;
         GetMediaSample(sm, &pcm, 0, nullptr, s, nullptr, nullptr, &sd, nullptr, 4000, &got, nullptr) == noErr; s += got)
        all.insert(all.end(), pcm.begin(), pcm.end());
    EXPECT_EQ(sd.numChannels, 2);
    EXPECT_EQ(sd.sampleSize, 16);
    EXPECT_TRUE(all == FfmpegSound(path));
}

TEST(MovieRead, SoundThatChangesItsChannelsMidwayIsDecodedToTheEnd) {
    // Three MP2 frames of stereo, then three of mono, in one sound track.
    std::string stereo = testsupport::Fixture(
        "qt-mp2-stereo32.mp2", "-f lavfi -i sine=sample_rate=32000 -t 0.1 -ac 2 -c:a mp2 -b:a 64k -f mp2");
    std::string mono = testsupport::Fixture(
        "qt-mp2-mono32.mp2", "-f lavfi -i sine=sample_rate=32000:frequency=900 -t 0.1 -ac 1 -c:a mp2 -b:a 32k -f mp2");
    ASSERT_FALSE(stereo.empty() || mono.empty());
    const std::string dir = testsupport::TempDir("qt-channels");
    std::vector<uint8_t> both = testsupport::ReadFile(stereo), tail = testsupport::ReadFile(mono);
    both.insert(both.end(), tail.begin(), tail.end());
    testsupport::WriteFile(dir + "/mixed.mp2", both);
    const std::string path = dir + "/mixed.mov";
    // 0.2 s of MJPEG pictures is muxed with the joined MP2 copied as it is.
    ASSERT_EQ(testsupport::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=32x24:rate=10 -i '" + dir +
                                      "/mixed.mp2' -t 0.2 -map 0:v -map 1:a -c:v mjpeg -c:a copy '" + path + "'")
                  .status,
              0);
    OpenedMovie m;
    Open(path, &m);
    ASSERT_EQ(m.err, noErr);
    Media sm = GetTrackMedia(GetMovieIndTrackType(m.movie, 1, fourcc::kAudioCharacteristic, movieTrackCharacteristic));
    ASSERT_NE(sm, nullptr);
    std::vector<uint8_t> pcm;
    int64_t got = 0, total = 0;
    SampleDescription sd;
    for (TimeValue s = 0;
         GetMediaSample(sm, &pcm, 0, nullptr, s, nullptr, nullptr, &sd, nullptr, 1000, &got, nullptr) == noErr; s += got)
        total += got;
    // The description still reports the first part's 2 channels.
    EXPECT_EQ(sd.numChannels, 2);
    // Six frames of 1152 sample frames, less what the decoder holds back.
    EXPECT_GE(total, 5 * 1152);
    // The mono tone goes on in both channels up to the end.
    ASSERT_EQ(GetMediaSample(sm, &pcm, 0, nullptr, total - 200, nullptr, nullptr, nullptr, nullptr, 100, &got,
                             nullptr),
              noErr);
    // 100 stereo sample frames of 16 bits: 400 bytes, so the mono part also comes out as two
    // channels.
    ASSERT_EQ(pcm.size(), 400u);
    const int16_t* s16 = reinterpret_cast<const int16_t*>(pcm.data());
    int loud = 0;
    for (int i = 0; i < 100; i++) {
        // Left and right must match in the mono part.
        EXPECT_EQ(s16[2 * i], s16[2 * i + 1]);
        // More than 10 of the 100 samples above 1000 in size means the tone is there, not silence.
        loud += std::abs(s16[2 * i]) > 1000;
    }
    EXPECT_GT(loud, 10);
}
