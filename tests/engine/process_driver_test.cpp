#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "common/test_support.h"
#include "engine/movie_engine.h"
#include "engine/process_driver.h"
#include "engine/process_options.h"
#include "engine/run_control.h"
#include "engine/source_info.h"

namespace fs = std::filesystem;
using testsupport::ScopedRecorder;
using testsupport::TempDir;

namespace {

bool EndsWith(const std::string& s, const std::string& e)
{
    // The size test comes first so that the unsigned subtraction never wraps; an empty e matches
    // any s.
    return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

// A movie object whose routes write a small "newmovie" file.  Sources whose
// name contains "fail" fail in the route; "zero" writes no frame; "stop"
// asks for a stop; "pause" pauses and waits in the pause point.
class StandInEngine : public CMovieEngine {
public:
    // Paths in route call order, kept across opens; tests that loop over cases clear the list they
    // read.
    std::vector<std::string> processed;
    std::vector<std::string> routes;
    // DecodePictures as it stands when the route starts, so the tests see the driver's decision
    // before any route code runs.
    std::vector<int> decodePictures;
    // Atomic because the worker thread of the pause test increments it while the main thread reads
    // it.
    std::atomic<int> pausePasses{0};

    int Open(const std::string& path) override
    {
        // Close comes first, so a failed open that follows a good one does not keep the earlier
        // source.
        Close();
        if (path.find("unreadable") != std::string::npos) {
            ShowError("Could not open or read " + path);
            return 0;
        }
        path_ = path;
        // The folder keeps its trailing slash; with no slash, find_last_of gives npos, npos + 1
        // wraps to 0 and the folder is empty.
        sourceFolder_ = path.substr(0, path.find_last_of('/') + 1);
        // The kind from the file's name alone (the folders may hold any word).
        const std::string name = path.substr(sourceFolder_.size());
        SourceInfo& s = Source();
        s.ClearKind();
        // An .avi whose name holds "dv" counts as read by QuickTime and as DV; any other .avi uses
        // the own reader, e.g. "mjpeg.avi". "raw" in the name marks it uncompressed.
        if (EndsWith(path, ".avi")) {
            s.AviSource = 1;
            s.OwnReader = name.find("dv") == std::string::npos;
            s.QuickTimeSource = !s.OwnReader;
            s.DvAvi = !s.OwnReader;
            s.UncompressedAvi = name.find("raw") != std::string::npos;
            s.FrameRate = 30;
        } else if (EndsWith(path, ".mxf")) {
            s.MxfSource = s.OwnReader = 1;
            s.FrameRate = 30;
        } else if (EndsWith(path, ".mov")) {
            s.QuickTimeSource = 1;
            s.FrameRate = 25;
        } else {
            s.MpegSource = 1;
        }
        openState_ = 1;
        return 1;
    }
    int ProcessToAvi() override { return Route("avi"); }
    int ProcessMovie() override { return Route("general"); }

private:
    // The source is recorded before the name checks, so failing, stopping and pausing sources all
    // show up in processed.
    int Route(const char* name)
    {
        processed.push_back(path_);
        routes.push_back(name);
        decodePictures.push_back(RunValues().DecodePictures);
        if (path_.find("fail") != std::string::npos) {
            ShowError("route failed");
            return 0;
        }
        // A stop still lets this route write its result; the driver is expected to report the
        // abort.
        if (path_.find("stop") != std::string::npos)
            RunFlags().StopRequested = 1;
        if (path_.find("pause") != std::string::npos) {
            RunFlags().Paused = 1;
            // Each return from WaitWhilePaused adds one pass. The pause test expects exactly one,
            // so the wait must hold until a stop arrives. The route then returns 1 without writing
            // frames or a file.
            while (!RunFlags().StopRequested) {
                WaitWhilePaused();
                pausePasses++;
            }
            return 1;
        }
        // A "zero" source leaves FramesWritten as the driver set it; the test expects "Error:
        // Zero-length Movie" for it.
        if (path_.find("zero") == std::string::npos)
            RunValues().FramesWritten = 1;
        const ProcessOptions& o = Options();
        // Example: source dir/x/a.avi with no chosen folder gives dir/x/newmovie.avi; with
        // OutputFolder out it gives out/newmovie.avi.
        std::string folder = o.UserSelectsOutputFolder ? o.OutputFolder + "/" : SourceFolder();
        std::string out = folder + (RunValues().AviOutput ? "newmovie.avi" : "newmovie.mov");
        // The file's bytes are the source path, so tests can tell which source each final file
        // came from.
        testsupport::WriteFile(out, std::vector<uint8_t>(path_.begin(), path_.end()));
        return 1;
    }
};

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Options and RunFlags are global and outlive a test, so every field the driver reads is
        // reset here.
        Options() = ProcessOptions{};
        RunControl& rc = RunFlags();
        rc.BatchRun = 0;
        rc.StopRequested = 0;
        rc.Paused = 0;
        rc.OpenResultRequest = 0;
        rc.SetBatchText("");
        // The folder is named after the test so that no two tests share files.
        dir = TempDir("driver-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        SetMovieEngine(&engine);
    }
    void TearDown() override { SetMovieEngine(nullptr); }

    std::string Touch(const std::string& name)
    {
        std::string p = dir + "/" + name;
        // The bytes "src" let BatchNeverReplacesOneOfItsSources check that a source was left
        // untouched.
        testsupport::WriteFile(p, {'s', 'r', 'c'});
        return p;
    }
    void RunBatch(const std::vector<std::string>& paths)
    {
        std::string text;
        // Each path is followed by CRLF, the last one too; SplitBatchText is expected to drop the
        // empty tail.
        for (const auto& p : paths)
            text += p + "\r\n";
        RunFlags().SetBatchText(text);
        RunFlags().BatchRun = 1;
        // The batch runs on the calling thread and is finished when this returns.
        ProcessThreadProc();
    }

    std::string dir;
    StandInEngine engine;
    ScopedRecorder rec;
};

} // namespace

TEST_F(DriverTest, SingleRunReportsAndAsksForTheResult)
{
    ASSERT_EQ(engine.Open(Touch("clip.avi")), 1);
    ProcessThreadProc();
    EXPECT_EQ(rec.ui.Texts(), std::vector<std::string>{"Processing completed OK"});
    EXPECT_EQ(engine.routes, std::vector<std::string>{"avi"});
    EXPECT_EQ(RunFlags().ResultPath(), dir + "/newmovie.avi");
    EXPECT_EQ(RunFlags().OpenResultRequest, 1);
    EXPECT_EQ(RunFlags().JustProcessed, 1);
    EXPECT_EQ(RunFlags().Running, 0);
}

// Only an AVI with no option that needs the general route takes the avi route. AlwaysMakeQuickTime
// gives a .mov result. Non-AVI sources also get an .avi result by default.
TEST_F(DriverTest, RouteChoiceAndOutputKind)
{
    struct Case {
        const char* name;
        void (*set)(ProcessOptions&);
        const char* route;
        const char* result;
    } cases[] = {
        {"a.avi", [](ProcessOptions&) {}, "avi", "newmovie.avi"},
        {"b.avi", [](ProcessOptions& o) { o.AlwaysMakeQuickTime = 1; }, "general", "newmovie.mov"},
        {"c.avi", [](ProcessOptions& o) { o.Remove32Pulldown = 1; }, "general", "newmovie.avi"},
        {"d.avi", [](ProcessOptions& o) { o.FilmMotion24P = 1; }, "general", "newmovie.avi"},
        {"e.mov", [](ProcessOptions&) {}, "general", "newmovie.avi"},
        {"f.mpg", [](ProcessOptions&) {}, "general", "newmovie.avi"},
    };
    for (const Case& c : cases) {
        Options() = ProcessOptions{};
        c.set(Options());
        engine.routes.clear();
        ASSERT_EQ(engine.Open(Touch(c.name)), 1);
        ProcessThreadProc();
        ASSERT_EQ(engine.routes.size(), 1u) << c.name;
        EXPECT_EQ(engine.routes[0], c.route) << c.name;
        EXPECT_EQ(RunFlags().ResultPath(), dir + "/" + c.result) << c.name;
    }
}

// "dv.avi" opens as a QuickTime-read DV AVI. 3:2 removal needs decoded pictures, while 2:3:3:2
// removal alone does not.
TEST_F(DriverTest, PicturesAreDecodedWheneverAnOptionChangesThem)
{
    struct Case {
        void (*set)(ProcessOptions&);
        int decode;
    } cases[] = {
        {[](ProcessOptions&) {}, 0},
        {[](ProcessOptions& o) { o.CropLetterbox = 1; }, 1},
        {[](ProcessOptions& o) { o.SqueezeLetterbox = 1; }, 1},
        {[](ProcessOptions& o) { o.RedBoost = 1; }, 1},
        {[](ProcessOptions& o) { o.AddGrain = 1; }, 1},
        {[](ProcessOptions& o) { o.BlurLines = 1; }, 1},
        {[](ProcessOptions& o) { o.FlickerRemoval = 2; }, 1},
        {[](ProcessOptions& o) { o.DeInterlace = 1; }, 1},
        {[](ProcessOptions& o) { o.ResizeOn = 1; }, 1},
        {[](ProcessOptions& o) { o.Remove32Pulldown = 1; }, 1},
        {[](ProcessOptions& o) { o.Remove2332Pulldown = 1; }, 0},
    };
    for (const Case& c : cases) {
        Options() = ProcessOptions{};
        c.set(Options());
        engine.decodePictures.clear();
        ASSERT_EQ(engine.Open(Touch("dv.avi")), 1);
        ProcessThreadProc();
        ASSERT_EQ(engine.decodePictures.size(), 1u);
        EXPECT_EQ(engine.decodePictures[0], c.decode);
    }
}

// raw.avi trips the uncompressed check and mjpeg.avi, an own-reader AVI, the VfW check. Neither
// reaches a route.
TEST_F(DriverTest, RefusalsAndFailuresAreNeverReportedAsSuccess)
{
    Options().YuvProcessing = 1;
    ASSERT_EQ(engine.Open(Touch("raw.avi")), 1);
    ProcessThreadProc();
    EXPECT_EQ(rec.ui.Warnings(), std::vector<std::string>{
                                     "YUV processing (in Advanced Options) cannot be used with\nuncompressed AVI "
                                     "source movie\nPress OK to continue."});
    ASSERT_EQ(engine.Open(Touch("mjpeg.avi")), 1);
    ProcessThreadProc();
    EXPECT_EQ(rec.ui.Warnings().back(),
              "YUV processing (in Advanced Options) not supported\nwith VfW-compressed AVI's\nPress OK to continue.");
    EXPECT_TRUE(engine.processed.empty());

    Options() = ProcessOptions{};
    rec.ui.boxes.clear();
    ASSERT_EQ(engine.Open(Touch("zero.avi")), 1);
    ProcessThreadProc();
    EXPECT_EQ(rec.ui.Texts(), std::vector<std::string>{"Error: Zero-length Movie"});
    EXPECT_EQ(RunFlags().OpenResultRequest, 0);

    rec.ui.boxes.clear();
    ASSERT_EQ(engine.Open(Touch("fail.avi")), 1);
    ProcessThreadProc();
    EXPECT_EQ(rec.ui.Texts(), std::vector<std::string>{"route failed"});
    EXPECT_EQ(RunFlags().OpenResultRequest, 0);
}

// The first run clears only the two pulldown options and sends no source down a route. The second
// run, with FilmMotion24P still set, meets the film-motion refusal.
TEST_F(DriverTest, MxfSourcesRefuse24POptions)
{
    Options().Remove32Pulldown = 1;
    Options().Output23976Exact = 1;
    Options().FilmMotion24P = 1;
    ASSERT_EQ(engine.Open(Touch("clip.mxf")), 1);
    ProcessThreadProc();
    ASSERT_EQ(rec.ui.Warnings().size(), 1u);
    EXPECT_EQ(rec.ui.Warnings()[0],
              "Choose 2:3:3:2 pulldown removal for HVX200 .mxf files\nOr turn off 24P processing for file "
              "conversion only\n24P options have been turned off\nPress OK to continue.");
    EXPECT_EQ(Options().Remove32Pulldown, 0);
    EXPECT_EQ(Options().Output23976Exact, 0);
    EXPECT_EQ(Options().FilmMotion24P, 1);   // not one of the options that are cleared
    EXPECT_TRUE(engine.processed.empty());

    ProcessThreadProc();
    EXPECT_EQ(rec.ui.Warnings().back(),
              "24P film-motion not supported for MXF files, use the 24P Edit Options for MXF\nPress OK to continue.");
    Options() = ProcessOptions{};
    Options().TwoPassPulldown = 1;
    ProcessThreadProc();
    EXPECT_EQ(rec.ui.Warnings().back(), "Cannot use 2 Pass pulldown removal with MXF files\nPress OK to continue.");
    EXPECT_TRUE(engine.processed.empty());
}

// A result with its source's extension in the same folder gets "NEW", e.g. a.avi becomes NEWa.avi.
// A changed extension or folder keeps the bare name, e.g. b.mpg becomes b.avi. The dot in
// "clips.v2" is not taken as an extension. The folder text, with a trailing slash or "..", is kept
// as given.
TEST_F(DriverTest, BatchFinalNames)
{
    std::string out = TempDir("driver-out");
    struct Case {
        std::string source;
        bool mpeg, avi;
        std::string folder, expected;
    } cases[] = {
        {"/clips/a.avi", false, true, "", "/clips/NEWa.avi"},
        {"/clips/a.avi", false, true, out, out + "/a.avi"},
        {"/clips/b.mpg", true, true, "", "/clips/b.avi"},
        {"/clips/c.mov", false, false, "", "/clips/NEWc.mov"},
        {"/clips/clip", true, true, "", "/clips/clip.avi"},
        {"/clips.v2/clip", true, false, "", "/clips.v2/clip.mov"},
        {dir + "/d.avi", false, true, dir + "/", dir + "/NEWd.avi"},
        {dir + "/e.avi", false, true, dir + "/../" + fs::path(dir).filename().string(), dir + "/../" +
                                                                                                fs::path(dir).filename().string() + "/NEWe.avi"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BatchFinalName(c.source, c.mpeg, c.avi, c.folder), c.expected) << c.source << " " << c.folder;
    EXPECT_EQ(MakeAuxFileBase("/clips.v2/movie.m2t", ""), "/clips.v2/movie");
    EXPECT_EQ(MakeAuxFileBase("/clips/movie", "/out/"), "/out/movie");
}

// The batch goes on past the failing middle entry. Only the first run's c.mov result becomes
// NEWc.avi.
TEST_F(DriverTest, BatchKeepsGoodResultsAndReportsErrors)
{
    std::string a = Touch("a.avi"), b = Touch("fail.avi"), c = Touch("c.mov");
    RunBatch({a, b, c});
    EXPECT_EQ(rec.ui.Texts(), (std::vector<std::string>{"route failed", "Batch processing completed with errors"}));
    EXPECT_TRUE(fs::exists(dir + "/NEWa.avi"));
    EXPECT_TRUE(fs::exists(dir + "/NEWc.avi"));
    EXPECT_EQ(RunFlags().BatchRun, 0);
    EXPECT_EQ(RunFlags().OpenResultRequest, 0);

    // Run again, the batch keeps the earlier results and names its own
    // apart.
    rec.ui.boxes.clear();
    // NEWc.avi already exists, so the new result gets a second prefix, NEWNEWc.avi. The old file
    // stays, and both hold c.mov's path.
    RunBatch({a, c});
    EXPECT_EQ(rec.ui.Texts(), std::vector<std::string>{"Batch processing completed OK"});
    EXPECT_EQ(RunFlags().ResultPath(), dir + "/NEWNEWc.avi");
    EXPECT_EQ(RunFlags().OpenResultRequest, 1);
    EXPECT_EQ(testsupport::ReadFile(dir + "/NEWc.avi"), testsupport::ReadFile(dir + "/NEWNEWc.avi"));
}

TEST_F(DriverTest, ResultsOfOneNameNeverReplaceEachOtherOrOtherFiles)
{
    // Two sources named alike in two folders, results in one output folder
    // that already holds a file and a folder of the names to come.
    std::string out = TempDir("driver-same-names-out");
    fs::create_directories(dir + "/x");
    fs::create_directories(dir + "/y");
    std::string a1 = Touch("x/a.avi"), a2 = Touch("y/a.avi"), b = Touch("x/b.avi");
    testsupport::WriteFile(out + "/b.avi", {'m', 'i', 'n', 'e'});
    fs::create_directories(out + "/NEWb.avi");
    Options().UserSelectsOutputFolder = 1;
    Options().OutputFolder = out;
    // a1 takes a.avi and a2 finds it taken, so it gets NEWa.avi. For b, both b.avi (a user's file)
    // and NEWb.avi (a folder) are taken, so it gets NEW2b.avi. Neither of those is touched.
    RunBatch({a1, a2, b});
    EXPECT_EQ(rec.ui.Texts(), std::vector<std::string>{"Batch processing completed OK"});
    // The stand-in's result holds its source's path.
    auto read = [](const std::string& p) {
        auto bytes = testsupport::ReadFile(p);
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(read(out + "/a.avi"), a1);
    EXPECT_EQ(read(out + "/NEWa.avi"), a2);
    EXPECT_EQ(read(out + "/b.avi"), "mine");
    EXPECT_TRUE(fs::is_directory(out + "/NEWb.avi"));
    EXPECT_EQ(read(out + "/NEW2b.avi"), b);
    EXPECT_EQ(RunFlags().ResultPath(), out + "/NEW2b.avi");
    EXPECT_FALSE(fs::exists(out + "/newmovie.avi"));
}

TEST_F(DriverTest, AResultThatCannotTakeItsFinalNameIsKeptAndReported)
{
    // "NEW" makes the name one character too long for the file system.
    std::string longName = std::string(253 - 4, 'n') + ".avi";
    std::string first = Touch(longName), second = Touch("b.avi");
    RunBatch({first, second});
    // The failed rename leaves the result under a numbered temp name. The next entry still gets
    // its own newmovie.avi and becomes NEWb.avi.
    const std::string kept = dir + "/newmovie1.avi";
    EXPECT_EQ(rec.ui.Texts(),
              (std::vector<std::string>{"Could not move " + dir + "/newmovie.avi to " + dir + "/NEW" + longName +
                                            ":\nFile name too long\nThe result is kept as " + kept,
                                        "Batch processing completed with errors"}));
    auto bytes = testsupport::ReadFile(kept);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), first);
    bytes = testsupport::ReadFile(dir + "/NEWb.avi");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), second);
    EXPECT_EQ(RunFlags().OpenResultRequest, 0);
}

TEST_F(DriverTest, ABatchOfMoreThanAHundredSaysWhatItLeavesOut)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 102; i++)
        paths.push_back(dir + "/" + std::to_string(i) + ".mpg");
    // Only 0 to 99 exist, so the two entries past the limit would give open errors if they were
    // processed.
    for (int i = 0; i < 100; i++)
        Touch(std::to_string(i) + ".mpg");
    RunBatch(paths);
    EXPECT_EQ(rec.ui.Texts(), (std::vector<std::string>{"Warning: the batch holds 102 movies; only the first 100 "
                                                        "are processed\nPress OK to continue.",
                                                        "Batch processing completed OK"}));
    EXPECT_EQ(engine.processed.size(), 100u);
    EXPECT_TRUE(fs::exists(dir + "/99.avi"));
}

TEST_F(DriverTest, BatchEndings)
{
    RunBatch({});
    EXPECT_EQ(rec.ui.Texts(), std::vector<std::string>{"Nothing to process - batch empty"});

    // Entries refused by the option checks are silent in a batch.
    rec.ui.boxes.clear();
    Options().YuvProcessing = 1;
    RunBatch({Touch("raw.avi"), Touch("raw2.avi")});
    EXPECT_EQ(rec.ui.Texts(), std::vector<std::string>{"Nothing to process - batch empty"});

    rec.ui.boxes.clear();
    Options() = ProcessOptions{};
    // The stop raised in stop.avi's route ends the batch, so c.avi is never processed.
    RunBatch({Touch("a.avi"), Touch("stop.avi"), Touch("c.avi")});
    EXPECT_EQ(rec.ui.Texts(), (std::vector<std::string>{"Processing aborted", "Batch processing aborted by user"}));
    EXPECT_EQ(engine.processed.back(), dir + "/stop.avi");

    rec.ui.boxes.clear();
    RunBatch({dir + "/unreadable.avi"});
    EXPECT_EQ(rec.ui.Texts(), (std::vector<std::string>{"Could not open or read " + dir + "/unreadable.avi",
                                                         "Batch processing completed with errors"}));
}

TEST_F(DriverTest, BatchTakesAtMostAHundredEntries)
{
    std::string text;
    for (int i = 0; i < 150; i++)
        text += "/x/" + std::to_string(i) + ".avi\r\n";
    auto entries = SplitBatchText(text);
    ASSERT_EQ(entries.size(), 100u);
    EXPECT_EQ(entries[99], "/x/99.avi");
    // Bare LF separates entries, and empty or blank lines are dropped.
    EXPECT_EQ(SplitBatchText("/a.avi\n\n  \r\n/b.avi"), (std::vector<std::string>{"/a.avi", "/b.avi"}));
    EXPECT_TRUE(SplitBatchText("").empty());
}

TEST_F(DriverTest, BatchNeverReplacesOneOfItsSources)
{
    // b.mpg's result would be named b.avi, which is the batch's next source.
    std::string mpg = Touch("b.mpg"), avi = Touch("b.avi");
    // b.mpg's natural result name b.avi is a later source, so it gets NEWb.avi instead and b.avi
    // keeps its bytes.
    RunBatch({mpg, avi});
    EXPECT_EQ(engine.processed, (std::vector<std::string>{mpg, avi}));
    EXPECT_EQ(testsupport::ReadFile(avi), (std::vector<uint8_t>{'s', 'r', 'c'}));
    EXPECT_TRUE(fs::exists(dir + "/NEWb.avi"));
}

TEST_F(DriverTest, PauseHoldsTheRunAndStopEndsIt)
{
    ASSERT_EQ(engine.Open(Touch("pause.avi")), 1);
    std::atomic<bool> ended{false};
    std::thread worker([&ended] {
        ProcessThreadProc();
        ended = true;
    });
    // Held in the pause point: the run goes on, no pass of the pause point
    // returns.
    ASSERT_TRUE(testsupport::WaitUntil([] { return RunFlags().Paused == 1; }));
    EXPECT_EQ(RunFlags().Running, 1);
    EXPECT_EQ(engine.pausePasses, 0);
    EXPECT_FALSE(ended);
    // A stop ends the wait and the run, which writes nothing more.
    RunFlags().StopRequested = 1;
    const bool endedInTime = testsupport::WaitUntil([&ended] { return ended.load(); });
    // The join comes before the ASSERT, so a failed wait never leaves a joinable thread to be
    // destroyed.
    worker.join();
    ASSERT_TRUE(endedInTime);
    EXPECT_EQ(engine.pausePasses, 1);
    EXPECT_EQ(RunFlags().Running, 0);
    EXPECT_EQ(rec.ui.Texts(), std::vector<std::string>{"Processing aborted"});
    EXPECT_EQ(RunFlags().OpenResultRequest, 0);
    EXPECT_FALSE(fs::exists(dir + "/newmovie.avi"));
}

TEST(ShowQtError, FormatsTheCodeAndFailsTheRun)
{
    ScopedRecorder rec;
    RunFlags().RunFailed = 0;
    // Code 0 is no error: no box is shown and the return is 0. A nonzero code shows "name, err#
    // code", fails the run and returns 1.
    EXPECT_EQ(ShowQtError(0, "NewMovie"), 0);
    EXPECT_TRUE(rec.ui.boxes.empty());
    EXPECT_EQ(ShowQtError(-108, "NewMovie"), 1);
    EXPECT_EQ(rec.ui.Errors(), std::vector<std::string>{"NewMovie, err# -108"});
    EXPECT_EQ(RunFlags().RunFailed, 1);
    RunFlags().BatchRun = 1;
    // Warnings are silent during a batch; otherwise "\nPress OK to continue." is added to them.
    ShowWarning("quiet");
    RunFlags().BatchRun = 0;
    ShowWarning("loud");
    EXPECT_EQ(rec.ui.Warnings(), std::vector<std::string>{"loud\nPress OK to continue."});
}
