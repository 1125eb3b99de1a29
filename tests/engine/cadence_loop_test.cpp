// The cadence frame loop run by the processing driver in this process:
// stop during the first pass, empty chunks inside a group and the same
// output for any number of threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "avi_test_files.h"
#include "common/test_support.h"
#include "engine/movie_engine.h"
#include "engine/process_driver.h"
#include "engine/process_options.h"
#include "engine/run_control.h"
#include "engine/source_info.h"

namespace fs = std::filesystem;
using testsupport::Fixture;
using testsupport::RunCommand;

namespace {

class CadenceLoop : public testing::Test {
protected:
    void SetUp() override
    {
        Options() = ProcessOptions{};
        RunFlags().BatchRun = 0;
        RunFlags().StopRequested = 0;
        RunFlags().Paused = 0;
        dir_ = testsupport::TempDir(std::string("cadence-") + testing::UnitTest::GetInstance()->current_test_info()->name());
        SetMovieEngine(&engine_);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        SetMovieEngine(nullptr);
        SetUserInterface(&rec_.ui);
        Options() = ProcessOptions{};
    }
    // Runs the driver on a copy of `source`.
    void Run(const std::string& source)
    {
        const std::string copy = dir_ + "/source.avi";
        fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
        ASSERT_EQ(engine_.Open(copy), 1);
        ProcessThreadProc();
    }
    std::string Probe(const std::string& stream, const std::string& entries)
    {
        return RunCommand("ffprobe -v error -count_packets -select_streams " + stream + " -show_entries stream=" +
                          entries + " -of csv=p=0 '" + dir_ + "/newmovie.avi' 2>/dev/null")
            .out;
    }

    std::string dir_;
    testsupport::ScopedRecorder rec_;
    CMovieEngine engine_;
};

const char* kDv = "-f lavfi -i \"testsrc2=size=720x480:rate=30000/1001,trim=end_frame=30\" -f lavfi -i "
                  "\"sine=sample_rate=48000:d=1.001\" -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2";

} // namespace

TEST_F(CadenceLoop, StopDuringThePreProcessingPassWritesNothing)
{
    struct StopUi : testsupport::RecordingUi {
        void SetProgress(const std::string& text, int percent) override
        {
            RecordingUi::SetProgress(text, percent);
            if (text == "Pre-Processing frames 6-10...")
                RunFlags().StopRequested = 1;
        }
    } ui;
    SetUserInterface(&ui);
    Options().Remove32Pulldown = 1;
    Options().TwoPassPulldown = 1;
    Run(Fixture("cadence_dv30.avi", kDv));
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Processing aborted"});
    EXPECT_EQ(RunValues().FramesWritten, 0);
    for (const std::string& p : ui.progress)
        EXPECT_NE(p.rfind("Processing frames 1-5", 0), 0u) << p;
    // No frame and no sound.
    for (const char* stream : {"v", "a"}) {
        const std::string packets = Probe(stream, "nb_read_packets");
        EXPECT_TRUE(packets == "0\n" || packets == "N/A\n") << stream << " " << packets;
    }
}

TEST_F(CadenceLoop, EmptyChunkTakesTheGroupsLastGoodFrame)
{
    // Uncompressed frames of one grey each; frames 2 and 4 are empty (a
    // dropped frame inside the first and at the start of the second group
    // of a 2:3:3:2 addition): each takes the frame before it, and nothing
    // is dropped.
    avitest::AviSpec spec;
    spec.width = 720;
    spec.height = 480;
    for (int i = 0; i < 8; ++i)
        spec.frames.push_back(i == 2 || i == 4 ? avitest::Bytes{} : avitest::Bytes(720 * 480 * 3, uint8_t(20 * i + 10)));
    testsupport::WriteFile(dir_ + "/built.avi", avitest::MakeAvi(spec));
    Options().Convert24PTo60i2332 = 1;
    Run(dir_ + "/built.avi");
    ASSERT_EQ(rec_.ui.Texts(), std::vector<std::string>{"Processing completed OK"});
    // The mean of each output frame: P1, P2, P2/P3 (the mean of the two),
    // P3, P4 per group.
    const std::string means = RunCommand("ffmpeg -nostdin -loglevel error -i '" + dir_ +
                                         "/newmovie.avi' -map 0:v -vf scale=1:1:flags=area -f rawvideo -pix_fmt "
                                         "bgr24 - 2>/dev/null")
                                  .out;
    ASSERT_EQ(means.size(), 30u);
    const int expected[10] = {10, 30, 30, 30, 70, 70, 110, 120, 130, 150};
    for (int k = 0; k < 10; ++k)
        EXPECT_NEAR(uint8_t(means[size_t(3 * k)]), expected[k], 1) << k;
}

TEST_F(CadenceLoop, OutputsAreTheSameForAnyThreadCount)
{
    // Telecined DV with sound, its length not a whole number of groups:
    // frames decoded and compressed several at once must give the bytes of
    // one frame at a time.
    const std::string source =
        Fixture("cadence_telecined_dv.avi", "-f lavfi -i \"testsrc2=size=720x480:rate=24000/1001,telecine=pattern=23:"
                                            "first_field=bottom\" -f lavfi -i sine=sample_rate=48000 -frames:v 23 "
                                            "-c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2 -shortest");
    ASSERT_FALSE(source.empty());
    const std::function<void(ProcessOptions&)> cases[] = {
        [](ProcessOptions& o) { o.Remove32Pulldown = 1; },
        [](ProcessOptions& o) { o.Remove32Pulldown = 1; o.TwoPassPulldown = 1; o.YuvProcessing = 1; },
        [](ProcessOptions& o) { o.Convert24PTo60i32 = 1; },
    };
    int n = 0;
    for (const auto& set : cases) {
        std::string first;
        for (int threads : {1, 3, 8}) {
            Options() = ProcessOptions{};
            set(Options());
            RunValues().BandThreads = threads;
            Run(source);
            RunValues().BandThreads = 0;
            ASSERT_EQ(rec_.ui.Texts().back(), "Processing completed OK") << n << " " << threads;
            const std::string sum = RunCommand("md5sum < '" + dir_ + "/newmovie.avi'").out;
            if (threads == 1)
                first = sum;
            else
                EXPECT_EQ(sum, first) << "case " << n << ", " << threads << " threads";
            fs::remove(dir_ + "/newmovie.avi");
        }
        n++;
    }
}
