// The result file of a run: locked while a run writes it, never written
// through a link, and a second conversion into the same folder stops at once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/test_support.h"
#include "engine/movie_engine.h"
#include "engine/process_driver.h"
#include "engine/process_options.h"
#include "engine/result_file.h"
#include "engine/run_control.h"
#include "engine/source_info.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::ScopedRecorder;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::string TestDir()
{
    return TempDir(std::string("result-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

} // namespace

TEST(ResultFile, NeverWritesThroughALinkOrIntoAnotherName)
{
    ScopedRecorder rec;
    const std::string dir = TestDir();
    // victim holds the bytes that must survive every case, and result is the name each case takes
    // over with a planted link.
    const std::string victim = dir + "/victim.txt", result = dir + "/newmovie.avi";
    WriteFile(victim, Bytes("keep me"));

    // plant is a captureless lambda turned into a plain function pointer, and it is called once
    // per case with the same two paths.
    struct Case {
        const char* name;
        void (*plant)(const std::string& victim, const std::string& result);
    } cases[] = {
        {"symbolic link", [](const std::string& v, const std::string& r) { fs::create_symlink(v, r); }},
        {"dangling link",
         [](const std::string& v, const std::string& r) { fs::create_symlink(v + ".absent", r); }},
        {"hard link", [](const std::string& v, const std::string& r) { fs::create_hard_link(v, r); }},
    };
    // Each pass plants its link at the result name and then asks Create to take that name. The
    // asserts show Create made a new plain file there: the link's target keeps "keep me", and for
    // the dangling link the absent name stays absent.
    for (const Case& c : cases) {
        c.plant(victim, result);
        ResultFile f;
        ASSERT_TRUE(f.Create(result)) << c.name;
        // The bytes written through the descriptor are found only under result. With the hard
        // link, opening in place would have written into the inode the two names share, so victim
        // still reading "keep me" shows a new file was made.
        ASSERT_EQ(write(f.Descriptor(), "result", 6), 6);
        // Release ends the hold before the contents are read back and the name is removed.
        f.Release();
        EXPECT_FALSE(fs::is_symlink(result)) << c.name;
        EXPECT_EQ(ReadFile(result), Bytes("result")) << c.name;
        EXPECT_EQ(ReadFile(victim), Bytes("keep me")) << c.name;
        EXPECT_FALSE(fs::exists(victim + ".absent")) << c.name;
        // The result name is removed so the next case can plant its link at a free name.
        fs::remove(result);
    }
    // No case may raise a message box, so replacing a link happens without telling the user.
    EXPECT_TRUE(rec.ui.boxes.empty());

    // A plain file of the name is emptied; Lock alone keeps what it holds.
    WriteFile(result, Bytes("an older result"));
    ResultFile f;
    // Lock by itself leaves the old bytes in place (checked on the next line). Only the Empty call
    // that follows truncates the file to zero length.
    ASSERT_TRUE(f.Lock(result));
    EXPECT_EQ(ReadFile(result), Bytes("an older result"));
    ASSERT_TRUE(f.Empty());
    EXPECT_TRUE(ReadFile(result).empty());
}

TEST(ResultFile, ASecondWriterIsRefusedWhileTheFirstHoldsIt)
{
    ScopedRecorder rec;
    const std::string dir = TestDir();
    const std::string result = dir + "/newmovie.avi";
    ResultFile first;
    // first keeps its hold on the name until kept.Release further down. Every attempt by second
    // before then meets a held file.
    ASSERT_TRUE(first.Create(result));
    ASSERT_EQ(write(first.Descriptor(), "first", 5), 5);

    // RunFailed is cleared first so the check below shows that the refusal itself set it to 1.
    RunFlags().RunFailed = 0;
    ResultFile second;
    EXPECT_FALSE(second.Create(result));
    // A refused Create leaves second without an open file, so the same object can try Lock and
    // Create again later.
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(rec.ui.Errors(), std::vector<std::string>{result + " is being written by another conversion"});
    EXPECT_EQ(RunFlags().RunFailed, 1);
    EXPECT_EQ(ReadFile(result), Bytes("first"));

    // Moved with its lock, the file is still held; released, it is free.
    ResultFile kept = std::move(first);
    EXPECT_FALSE(second.Lock(result));
    kept.Release();
    // Once kept releases, the same object that was refused twice now creates the file.
    EXPECT_TRUE(second.Create(result));
    // The refusal left RunFailed at 1, so it is put back for the tests that follow.
    RunFlags().RunFailed = 0;
}

TEST(ResultFile, NamesThatAreNoFileAreRefused)
{
    ScopedRecorder rec;
    const std::string dir = TestDir();
    fs::create_directories(dir + "/folder.avi");
    WriteFile(dir + "/plain", Bytes("x"));
    // The embedded NUL cuts the name at c_str() to dir + "/target". The expected message uses that
    // cut form, and the check after the loop shows the file it names is never opened for writing.
    const std::string withNul = dir + "/target" + std::string(1, '\0') + "/newmovie.avi";
    WriteFile(dir + "/target", Bytes("not this"));
    // Each name fails Create with the same message: a folder, a missing parent, a parent that is a
    // plain file, a name cut by a NUL, and the empty string.
    for (const std::string& path : {dir + "/folder.avi", dir + "/missing/newmovie.avi", dir + "/plain/newmovie.avi",
                                    withNul, std::string()}) {
        // Boxes are cleared on each pass so Errors() holds only this path's message.
        rec.ui.boxes.clear();
        ResultFile f;
        EXPECT_FALSE(f.Create(path)) << path;
        EXPECT_EQ(rec.ui.Errors(), std::vector<std::string>{"Could not open " + std::string(path.c_str()) +
                                                             " for writing."});
    }
    EXPECT_EQ(ReadFile(dir + "/target"), Bytes("not this"));
    EXPECT_TRUE(fs::is_directory(dir + "/folder.avi"));
    RunFlags().RunFailed = 0;
}

namespace {

// Whole-conversion fixture. Each test gets its own folder holding clip.avi, a short DV clip built
// by testsupport::Fixture, and this engine is installed until TearDown installs nullptr again.
class ResultOfARun : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::ResetRunState();
        dir = TestDir();
        source = dir + "/clip.avi";
        fs::copy_file(testsupport::Fixture("result_dv.avi", "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -t 0.1 "
                                                              "-c:v dvvideo -pix_fmt yuv411p"),
                      source);
        // The engine is a member of the fixture, so TearDown clears the installed pointer before
        // the member is destroyed.
        SetMovieEngine(&engine);
    }
    void TearDown() override { SetMovieEngine(nullptr); }

    // Opens the source and runs one conversion.
    void Run()
    {
        ASSERT_EQ(engine.Open(source), 1);
        // Boxes are cleared after Open, so the checks see only what the conversion itself shows.
        rec.ui.boxes.clear();
        // ProcessThreadProc runs on the test's own thread, so the conversion has ended by the time
        // Run returns.
        ProcessThreadProc();
    }

    std::string dir, source;
    ScopedRecorder rec;
    CMovieEngine engine;
};

} // namespace

TEST_F(ResultOfARun, ASecondConversionIntoTheSameFolderStopsAtOnce)
{
    const std::string result = dir + "/newmovie.avi";
    ResultFile other;   // another conversion writing its result
    // other holds dir/newmovie.avi, the name the run writes to. The run must stop with one text,
    // no progress, no open-result request, and other's five bytes intact.
    ASSERT_TRUE(other.Create(result));
    ASSERT_EQ(write(other.Descriptor(), "other", 5), 5);

    Run();
    EXPECT_EQ(rec.ui.Texts(), std::vector<std::string>{result + " is being written by another conversion"});
    EXPECT_EQ(RunFlags().OpenResultRequest, 0);
    EXPECT_TRUE(rec.ui.progress.empty());
    EXPECT_EQ(ReadFile(result), Bytes("other"));

    // Once the other run is done, the conversion goes through.
    other.Release();
    // The same engine and source run again after the release. A result over 1000 bytes shows that
    // real video replaced the five bytes.
    Run();
    EXPECT_EQ(rec.ui.Texts(), std::vector<std::string>{"Processing completed OK"});
    EXPECT_GT(fs::file_size(result), 1000u);
}

TEST_F(ResultOfARun, APlantedLinkIsReplacedNotFollowed)
{
    const std::string victim = dir + "/precious.avi";
    WriteFile(victim, Bytes("precious"));
    // The link points at precious.avi. The run must complete, leave precious with its bytes, and
    // turn newmovie.avi into a plain file holding the conversion.
    fs::create_symlink(victim, dir + "/newmovie.avi");
    Run();
    EXPECT_EQ(rec.ui.Texts(), std::vector<std::string>{"Processing completed OK"});
    EXPECT_EQ(ReadFile(victim), Bytes("precious"));
    EXPECT_FALSE(fs::is_symlink(dir + "/newmovie.avi"));
    EXPECT_GT(fs::file_size(dir + "/newmovie.avi"), 1000u);
}

TEST_F(ResultOfARun, TheResultStaysLockedUntilTheDriverIsDoneWithIt)
{
    // The route hands the locked file to the movie object; the driver
    // releases it at the end of the entry.
    ASSERT_EQ(engine.Open(source), 1);
    // ProcessToAvi is called without the driver, so these run values are set here by hand. This
    // lets the lock be probed between ProcessToAvi and ReleaseResultFile.
    RunValues().DecodePictures = 1;
    RunFlags().RunFailed = 0;
    ASSERT_EQ(engine.ProcessToAvi(), 1);
    ResultFile probe;
    // The probe is refused while the engine holds the result, and it succeeds right after
    // ReleaseResultFile.
    EXPECT_FALSE(probe.Lock(dir + "/newmovie.avi"));
    engine.ReleaseResultFile();
    EXPECT_TRUE(probe.Lock(dir + "/newmovie.avi"));
    RunFlags().RunFailed = 0;
}

TEST_F(ResultOfARun, AnOutputFolderThatIsNoFolderStopsTheRunBeforeItWrites)
{
    WriteFile(dir + "/a-file", Bytes("not a folder"));
    // With UserSelectsOutputFolder set, the expected name is folder + "/newmovie.avi". A missing
    // folder and a plain file both fail before any progress, and neither of them is created or
    // changed.
    Options().UserSelectsOutputFolder = 1;
    for (const std::string& folder : {dir + "/missing", dir + "/a-file"}) {
        Options().OutputFolder = folder;
        Run();
        EXPECT_EQ(rec.ui.Texts(), std::vector<std::string>{"Could not open " + folder + "/newmovie.avi for writing."});
        EXPECT_TRUE(rec.ui.progress.empty());
    }
    EXPECT_EQ(ReadFile(dir + "/a-file"), Bytes("not a folder"));
    EXPECT_FALSE(fs::exists(dir + "/missing"));
}

TEST_F(ResultOfARun, ASourceThatIsTheResultFileUnderAnotherNameIsNeverWrittenOver)
{
    // A source reached through a link to the very file the run would write
    // (the result of an earlier run) is refused like the result itself: the
    // direct AVI route, the cadence loop and the general route (QuickTime
    // and raw DV sources, AVI and QuickTime output).  A result name with a
    // further hard link is made anew and the source converts.
    const std::string dv = testsupport::Fixture(
        "result_dv.dv", "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -t 0.2 -c:v dvvideo -pix_fmt yuv411p -f dv");
    const std::string mov = testsupport::Fixture(
        "result_dv.mov", "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -t 0.2 -c:v dvvideo -pix_fmt yuv411p");
    // remove32 selects the cadence loop, quickTime selects movie output, and hardLink plants a
    // hard link in place of a symbolic link to the result name.
    struct Case {
        std::string name, content, link, result;
        int remove32, quickTime;
        bool hardLink;
    };
    const Case cases[] = {
        {"avi direct", source, "clip2.avi", "newmovie.avi", 0, 0, false},
        {"avi cadence", source, "clip2.avi", "newmovie.avi", 1, 0, false},
        {"quicktime into quicktime", mov, "clip2.mov", "newmovie.mov", 0, 1, false},
        {"raw dv into avi", dv, "clip2.dv", "newmovie.avi", 0, 0, false},
        {"hard link", source, "clip2.avi", "newmovie.avi", 0, 0, true},
    };
    const std::string refusal = "newmovie must be renamed with File->SaveAs before further processing.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string result = dir + "/" + c.result, link = dir + "/" + c.link;
        // Both possible result names and the link are removed, so each case starts with only the
        // files it plants.
        fs::remove(dir + "/newmovie.avi");
        fs::remove(dir + "/newmovie.mov");
        fs::remove(link);
        // The result name gets a copy of the source content, so opening the link reads a valid
        // source that is also the file the run would write.
        fs::copy_file(c.content, result);
        if (c.hardLink)
            fs::create_hard_link(result, link);
        else
            fs::create_symlink(c.result, link);
        // before is a snapshot of the bytes, so each branch can prove the source was not written
        // over.
        const std::vector<uint8_t> before = ReadFile(result);
        Options().Remove32Pulldown = c.remove32;
        Options().AlwaysMakeQuickTime = c.quickTime;
        // AviOutput is the inverse of quickTime, so each case asks for exactly one kind of output.
        RunValues().AviOutput = !c.quickTime;
        ASSERT_EQ(engine.Open(link), 1);
        rec.ui.boxes.clear();
        ProcessThreadProc();
        // A hard link shares the file with the result name. The run makes a new result file, so
        // the link still reads before while the result grows past 1000 bytes.
        if (c.hardLink) {
            EXPECT_EQ(rec.ui.Texts(), std::vector<std::string>{"Processing completed OK"});
            EXPECT_TRUE(ReadFile(link) == before) << "the source was written over";
            EXPECT_GT(fs::file_size(result), 1000u);
        } else {
            EXPECT_EQ(rec.ui.Texts(), std::vector<std::string>{refusal});
            EXPECT_EQ(RunFlags().OpenResultRequest, 0);
            EXPECT_TRUE(ReadFile(result) == before) << "the source was written over";
        }
        // Close ends this case's source before the next case removes and replaces its files.
        engine.Close();
    }
    Options().Remove32Pulldown = 0;
    Options().AlwaysMakeQuickTime = 0;
    RunFlags().RunFailed = 0;
}
