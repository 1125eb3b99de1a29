// Option combinations of the AVI conversions that must neither fail nor
// write outside their place.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/test_support.h"
#include "engine/movie_engine.h"
#include "engine/process_driver.h"
#include "engine/process_options.h"
#include "engine/run_control.h"

namespace fs = std::filesystem;

namespace {

class AviRouteOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Options and RunFlags are process-wide, so each test starts from default options with
        // batch mode and the result-open request cleared; otherwise one test's settings would
        // carry into the next.
        Options() = ProcessOptions{};
        RunFlags().BatchRun = 0;
        RunFlags().OpenResultRequest = 0;
        // Each test gets its own folder named after the test, so a newmovie.avi left by one test
        // can never satisfy another test's existence check.
        dir = testsupport::TempDir(std::string("avi-options-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The engine is registered globally only while the test runs; TearDown clears the
        // registration so no pointer to the destroyed member engine remains.
        SetMovieEngine(&engine);
    }
    void TearDown() override { SetMovieEngine(nullptr); }
    std::string dir;
    testsupport::ScopedRecorder rec;
    CMovieEngine engine;
};

} // namespace

TEST_F(AviRouteOptions, YuvProcessingOfDvcproHdWorksInRgb)
{
    std::string src = dir + "/hd.avi";
    fs::copy_file(testsupport::Fixture("direct_hd720.avi", "-f lavfi -i testsrc2=size=960x720:rate=60000/1001 -t 0.1 "
                                                           "-c:v dvvideo -pix_fmt yuv422p"),
                  src);
    Options().YuvProcessing = 1;
    Options().DeInterlace = 1;
    ASSERT_EQ(engine.Open(src), 1);
    // ProcessThreadProc runs directly on the test thread, so the run has finished when it returns
    // and the recorder holds every message; exactly one text, the success message, is accepted.
    ProcessThreadProc();
    EXPECT_EQ(rec.ui.Texts(), std::vector<std::string>{"Processing completed OK"});
    EXPECT_TRUE(fs::exists(dir + "/newmovie.avi"));
}

TEST_F(AviRouteOptions, AnEmptyOutputFolderMeansBesideTheSource)
{
    std::string src = dir + "/clip.avi";
    fs::copy_file(testsupport::Fixture("plexor_run_ntsc.avi",
                                       "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i "
                                       "sine=sample_rate=48000 -t 0.3 -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2"),
                  src);
    // An output folder chosen by the user but left empty must fall back to the source's folder;
    // both ResultPath and the file check pin the output to dir.
    Options().UserSelectsOutputFolder = 1;
    Options().OutputFolder.clear();
    ASSERT_EQ(engine.Open(src), 1);
    ProcessThreadProc();
    EXPECT_EQ(rec.ui.Texts(), std::vector<std::string>{"Processing completed OK"});
    EXPECT_EQ(RunFlags().ResultPath(), dir + "/newmovie.avi");
    EXPECT_TRUE(fs::exists(dir + "/newmovie.avi"));
}
