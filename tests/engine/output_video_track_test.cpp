// The output's pictures for callers that hand over whole pictures (the
// MPEG-2 hand-off), the timecode track and the sample-time queries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/avi_writer.h"
#include "engine/frame_store.h"
#include "engine/movie_times.h"
#include "engine/output_video_track.h"
#include "engine/process_options.h"
#include "engine/qt_compression.h"
#include "engine/source_info.h"
#include "engine/timecode_track.h"

using testsupport::RunCommand;

namespace {

// A bottom-up B,G,R picture: the top half red, the bottom half blue.
std::vector<uint8_t> Picture(int width, int height)
{
    // Three bytes a pixel with no row padding, so row r starts at r × width × 3.
    std::vector<uint8_t> p(size_t(width) * height * 3);
    for (int row = 0; row < height; row++) {
        // The last stored row is the top of the picture, so for height 240 rows 120 to 239 are the
        // top half.
        const bool top = row >= height / 2;   // rows are stored bottom-up
        for (int x = 0; x < width; x++) {
            uint8_t* px = &p[(size_t(row) * width + x) * 3];
            // Byte 0 is blue and byte 2 red, so the top half gets B=0, R=255 and the bottom half
            // B=255, R=0.
            px[0] = top ? 0 : 255;
            px[1] = 0;
            px[2] = top ? 255 : 0;
        }
    }
    return p;
}

std::string Probe(const std::string& path, const std::string& stream, const std::string& entries)
{
    // csv=p=0 leaves only the values: one comma-separated line per stream or packet.
    auto r = RunCommand("ffprobe -v error -select_streams " + stream + " -show_entries " + entries +
                        " -of csv=p=0 '" + path + "'");
    return r.out;
}

class OutputVideoTrackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The frame store must be allocated before any track takes pictures.
        ASSERT_EQ(AllocFrameStore(), 1);
        // One directory per test, named after it, so that the outputs of different tests never
        // share a path.
        dir = testsupport::TempDir(std::string("output-track-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // RunValues outlives each test; the counter is reset because the first test expects
        // exactly 5.
        RunValues().FramesWritten = 0;
    }
    void TearDown() override
    {
        // Clears the chooser and starts a new compression run, so that no test inherits the
        // settings of an earlier one.
        qt::SetImageSettingsChooser(nullptr);
        QtCompression().NewRun();
    }
    std::string dir;
    testsupport::ScopedRecorder rec;
};

TEST_F(OutputVideoTrackTest, PicturesBecomeSamplesOfTheVideoTrackWithATimecode)
{
    // The chooser ignores the offered compressors and returns JPEG at maximum quality, so Ask
    // needs no dialog.
    qt::SetImageSettingsChooser([](const std::vector<qt::ImageCompressorChoice>&) {
        qt::ImageSettings s;
        s.cType = qt::FourCC("jpeg");
        s.quality = qt::codecMaxQuality;
        return std::optional<qt::ImageSettings>(s);
    });
    // A new run comes first, so that Ask consults the chooser installed above.
    QtCompression().NewRun();
    ASSERT_EQ(QtCompression().Ask(), 1);
    // 2997 / 125 is about 23.976 frames per second; every packet is later expected to last 125.
    RunValues().OutputTimeScale = 2997;
    RunValues().OutputFrameDuration = 125;

    const std::string path = dir + "/pictures.mov";
    qt::FSSpec spec;
    qt::FSMakeFSSpec(0, 0, path, &spec);
    qt::MovieFile file = nullptr;
    qt::Movie movie = nullptr;
    ASSERT_EQ(qt::CreateMovieFile(&spec, qt::kCreatorTVOD, qt::smSystemScript, qt::createMovieFileDeleteCurFile,
                                  &file, &movie),
              qt::noErr);
    qt::SetMovieTimeScale(movie, 2997);
    OutputVideoTrack track;
    ASSERT_TRUE(track.NewOutputVideoTrack(movie, 320, 240, 320, 240));
    const std::vector<uint8_t> picture = Picture(320, 240);
    for (int i = 0; i < 5; i++)
        ASSERT_EQ(track.QtCompressFrame(picture.data(), 320, 240), 1);
    EXPECT_EQ(RunValues().FramesWritten, 5);
    // The track is finished before the timecode track and the movie resource are added.
    ASSERT_EQ(track.FinishVideoTrack(), 1);

    // 23.976 output: a timecode of 24 frames per second.
    DvTimecode tc;
    tc.Hours = 1;
    tc.Minutes = 2;
    tc.Seconds = 3;
    tc.Frames = 23;
    // ffprobe marks drop-frame with ';', and the expected 01:02:03:23 has ':', so the flag must
    // have no effect at 24 frames per second.
    tc.DropFrame = true;   // no drop-frame counting at 24 frames per second
    tc.Found = true;
    EXPECT_EQ(AddTimecodeTrack(movie, qt::fourcc::kVideoMedia, tc, 2997, 125), qt::noErr);
    // The movie has no sound track, so a timecode for sound media fails with trackNotInMovie.
    EXPECT_EQ(AddTimecodeTrack(movie, qt::fourcc::kSoundMedia, tc, 2997, 125), qt::trackNotInMovie);
    // The movie resource is written and the file closed before ffprobe reads it.
    ASSERT_EQ(qt::AddMovieResource(movie, file, nullptr, nullptr), qt::noErr);
    qt::CloseMovieFile(file);
    qt::DisposeMovie(movie);
    EXPECT_TRUE(rec.ui.Errors().empty());

    // The JPEG choice shows up as mjpeg, the time base as 1/2997, and the five pictures as five
    // frames.
    EXPECT_EQ(Probe(path, "v:0", "stream=codec_name,width,height,time_base,nb_frames"), "mjpeg,320,240,1/2997,5\n");
    EXPECT_EQ(Probe(path, "v:0", "packet=duration"), "125\n125\n125\n125\n125\n");
    EXPECT_EQ(Probe(path, "d", "stream=codec_tag_string,avg_frame_rate:stream_tags=timecode"),
              "tmcd,2997/125,01:02:03:23\n");
    // The picture keeps its place and colours: red on top, blue below.
    auto rgb = RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -").out;
    // One rgb24 frame of 320 × 240 is 230400 bytes.
    ASSERT_EQ(rgb.size(), 320u * 240 * 3);
    // ffmpeg's output is top-down R,G,B, so channel 0 is red and 2 is blue.
    const auto at = [&rgb](int x, int y, int c) { return uint8_t(rgb[(size_t(y) * 320 + x) * 3 + c]); };
    // Point (10, 10) must be red and (10, 230) blue; the loose limits allow for JPEG loss, and a
    // flipped picture would fail both.
    EXPECT_GT(at(10, 10, 0), 200);
    EXPECT_LT(at(10, 10, 2), 60);
    EXPECT_LT(at(10, 230, 0), 60);
    EXPECT_GT(at(10, 230, 2), 200);
}

TEST_F(OutputVideoTrackTest, DvPicturesBecomeChunksOfTheAviOutput)
{
    // 480 lines go with 30000/1001 and 576 with 25/1.
    for (int height : {480, 576}) {
        const std::string path = dir + "/dv" + std::to_string(height) + ".avi";
        AviWriter writer;
        writer.SetFrameSize(720, height);
        RunValues().UncompressedOutput = 0;
        writer.SetOutputRates(height == 576 ? 25 : 30000, height == 576 ? 1 : 1001, 0);
        ASSERT_TRUE(writer.SetupDv25(path, 3, height == 576));
        OutputVideoTrack track;
        ASSERT_TRUE(track.NewFrameGWorld(&writer, 720, height, 720, height));
        const std::vector<uint8_t> picture = Picture(720, height);
        for (int i = 0; i < 3; i++)
            ASSERT_EQ(track.DvAviCompressFrame(picture.data(), 720, height), 1);
        EXPECT_EQ(track.DisposeFrameGWorld(), 1);
        ASSERT_TRUE(writer.Close());
        EXPECT_EQ(Probe(path, "v:0", "stream=codec_name,height,nb_frames"),
                  "dvvideo," + std::to_string(height) + ",3\n");
        // Every DV chunk has the same size: 120000 bytes at 480 lines, 144000 at 576.
        const std::string size = height == 576 ? "144000\n" : "120000\n";
        EXPECT_EQ(Probe(path, "v:0", "packet=size"), size + size + size);
    }
    // Not one message box for either height.
    EXPECT_TRUE(rec.ui.boxes.empty());
}

TEST_F(OutputVideoTrackTest, FailuresAreShownOnce)
{
    OutputVideoTrack track;
    const std::vector<uint8_t> picture = Picture(320, 240);
    // Nothing set up: nothing is written.
    EXPECT_EQ(track.QtCompressFrame(picture.data(), 320, 240), 0);
    EXPECT_EQ(track.DvAviCompressFrame(picture.data(), 320, 240), 0);
    EXPECT_EQ(rec.ui.Errors().size(), 2u);
    // Cleared so that the next check sees only the error of the oversized picture.
    rec.ui.boxes.clear();
    // A picture larger than the offscreen picture is refused.
    ASSERT_TRUE(track.NewFrameGWorld(nullptr, 160, 120, 160, 120));
    // A 320 × 240 picture into the 160 × 120 offscreen picture returns 0 with exactly one message.
    EXPECT_EQ(track.DvAviCompressFrame(picture.data(), 320, 240), 0);
    EXPECT_EQ(rec.ui.Errors(),
              std::vector<std::string>{"CompressImage Error, Possible problem: Codec not installed\n"});
    // Finishing still succeeds after the refused pictures.
    EXPECT_EQ(track.FinishVideoTrack(), 1);
}

TEST(MovieTimes, SampleTimesOfAMovie)
{
    // At time scale 30000 and 30000/1001 frames per second, samples fall every 1001 units.
    const std::string path = testsupport::Fixture(
        "movie_times.mov", "-f lavfi -i testsrc2=size=160x120:rate=30000/1001 -t 0.2 -c:v mjpeg "
                           "-video_track_timescale 30000");
    ASSERT_FALSE(path.empty());
    qt::FSSpec spec;
    qt::FSMakeFSSpec(0, 0, path, &spec);
    qt::MovieFile file = nullptr;
    ASSERT_EQ(qt::OpenMovieFile(&spec, &file, qt::fsRdPerm), qt::noErr);
    qt::Movie movie = nullptr;
    ASSERT_EQ(qt::NewMovieFromFile(&movie, file, nullptr, nullptr, qt::newMovieActive, nullptr), qt::noErr);
    // The movie stays usable after its file is closed.
    qt::CloseMovieFile(file);
    qt::Media media = qt::GetTrackMedia(qt::GetMovieIndTrackType(movie, 1, qt::fourcc::kVideoMedia,
                                                                 qt::movieTrackMediaType));
    EXPECT_EQ(FirstVideoSampleTime(movie), 0);
    EXPECT_EQ(NextVideoSampleTime(movie, 0), 1001);
    qt::TimeValue duration = 0;
    // The sample after 1001 starts at 2002, and its duration, 1001, comes back through the
    // pointer.
    EXPECT_EQ(NextMediaSampleTime(media, 1001, &duration), 2002);
    EXPECT_EQ(duration, 1001);
    // Nothing follows the sample at 5005, so -1; the duration pointer may be left out.
    EXPECT_EQ(NextMediaSampleTime(media, 5 * 1001), -1);
    // A null movie gives -1.
    EXPECT_EQ(FirstVideoSampleTime(nullptr), -1);
    qt::DisposeMovie(movie);
}

} // namespace
