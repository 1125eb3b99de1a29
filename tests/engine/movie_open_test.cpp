/*
 * Drives CMovieEngine::Open over generated clips of each container and codec, and over files it
 * must refuse. After each call it checks the source-kind flags left in the shared SourceInfo, the
 * path and movie handle the engine keeps, and the message boxes the ScopedRecorder captures.
 * Fixture builds each clip from the ffmpeg arguments given, and TempDir gives a scratch folder for
 * renamed copies. Source() and RunFlags() are process-wide, so each test clears the batch flags
 * first and reads the kind flags straight after each Open. The processing thread and Export are
 * also run against the engine; each refuses with a box unless an Open has succeeded.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/test_support.h"
#include "engine/movie_engine.h"
#include "engine/process_driver.h"
#include "engine/run_control.h"
#include "engine/source_info.h"
#include "mxf_test_clips.h"

namespace fs = std::filesystem;
using testsupport::Fixture;
using testsupport::ScopedRecorder;
using testsupport::TempDir;

namespace {

const char* kDvNtsc =
    "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i sine=sample_rate=48000 -t 0.3 "
    "-c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2";

// Expected SourceInfo after an open: each kind flag is 0 or 1, and frameRate is the rounded rate
// the engine stores, such as 30 for 30000/1001.
struct Expect {
    int avi, own, qt, mpeg, mxf, uncompressed, dv;
    int frameRate;
    int64_t frames;   // -1: not checked
};

// Compares every kind flag, the rate and, unless frames is -1, the frame count of the global
// SourceInfo with e, tagging each failure with the path so the failing row is plain.
void CheckKind(const Expect& e, const std::string& what)
{
    const SourceInfo& s = Source();
    EXPECT_EQ(s.AviSource, e.avi) << what;
    EXPECT_EQ(s.OwnReader, e.own) << what;
    EXPECT_EQ(s.QuickTimeSource, e.qt) << what;
    EXPECT_EQ(s.MpegSource, e.mpeg) << what;
    EXPECT_EQ(s.MxfSource, e.mxf) << what;
    EXPECT_EQ(s.UncompressedAvi, e.uncompressed) << what;
    EXPECT_EQ(s.DvAvi, e.dv) << what;
    EXPECT_EQ(s.FrameRate, e.frameRate) << what;
    if (e.frames >= 0) {
        EXPECT_EQ(s.FrameCount, e.frames) << what;
    }
}

class MovieOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both batch flags are process-wide; with BatchWindowOpen set, Open only hands the path to
        // the batch list instead of opening it, as the third test shows.
        RunFlags().BatchWindowOpen = 0;
        RunFlags().BatchRun = 0;
    }
    // Captures message boxes; rec.ui is what the tests inspect and what they restore after
    // swapping in another UI.
    ScopedRecorder rec;
    CMovieEngine engine;
};

} // namespace

TEST_F(MovieOpen, EachKindOfSource)
{
    std::string dir = TempDir("movie-open");
    std::string dvAvi = Fixture("movie_dv_ntsc.avi", kDvNtsc);
    std::string mjpeg = Fixture("movie_mjpeg.avi", "-f lavfi -i testsrc2=size=320x240:rate=25 -t 0.4 -c:v mjpeg");
    std::string raw = Fixture("movie_bgr24.avi",
                              "-f lavfi -i testsrc2=size=64x48:rate=24000/1001 -t 0.25 -c:v rawvideo -pix_fmt bgr24");
    std::string dv = Fixture("movie_pal.dv", "-f lavfi -i testsrc2=size=720x576:rate=25 -t 0.2 -c:v dvvideo -pix_fmt "
                                             "yuv420p -f dv");
    std::string mov = Fixture("movie_clip.mov", "-f lavfi -i testsrc2=size=320x240:rate=30000/1001 -t 0.3 -c:v mjpeg");
    std::string mpg = Fixture("movie_ps.mpg", "-f lavfi -i testsrc2=size=352x288:rate=25 -t 0.3 -c:v mpeg2video -f vob");
    ASSERT_FALSE(dvAvi.empty() || mjpeg.empty() || raw.empty() || dv.empty() || mov.empty() || mpg.empty());

    // Other spellings of the same files.
    std::string upper = dir + "/CLIP.AVI", hdv = dir + "/clip.hdv", noext = dir + "/movie", mxf = dir + "/CLIP.MxF";
    // The copies' rows expect exactly their originals' flags, so the kind must be found the same
    // way for an upper-case extension, for hdv as for dv, and for a file with no extension.
    fs::copy_file(dvAvi, upper);
    fs::copy_file(dv, hdv);
    fs::copy_file(mov, noext);
    // A clip-wrapped P2 clip of the same DV frames.
    mxftest::Clip clip;
    // Stored height 288 (half of 576), 25/1 and five frames match the 0.2 s PAL DV fixture, 0.2 ×
    // 25 = 5 frames, whose bytes Make wraps as the essence.
    clip.height = 288;
    clip.rateNum = 25;
    clip.rateDen = 1;
    clip.duration = 5;
    testsupport::WriteFile(mxf, mxftest::Make(clip, testsupport::ReadFile(dv)));

    // Counts follow from duration times rate: MJPEG 0.4 × 25 = 10, raw 0.25 × 24000/1001 ≈ 5.99 →
    // 6 at rate 24, MOV 0.3 × 30000/1001 ≈ 8.99 → 9. DV-coded AVI sets the AVI, QuickTime and DV
    // flags, other AVI codecs go to the own reader, and the MPEG row expects rate 0 and skips the
    // count.
    struct Case {
        std::string path;
        Expect e;
    } cases[] = {
        {dvAvi, {1, 0, 1, 0, 0, 0, 1, 30, 9}},
        {upper, {1, 0, 1, 0, 0, 0, 1, 30, 9}},
        {mjpeg, {1, 1, 0, 0, 0, 0, 0, 25, 10}},
        {raw, {1, 1, 0, 0, 0, 1, 0, 24, 6}},
        {dv, {0, 0, 1, 0, 0, 0, 0, 25, 5}},
        {hdv, {0, 0, 1, 0, 0, 0, 0, 25, 5}},
        {mov, {0, 0, 1, 0, 0, 0, 0, 30, 9}},
        {noext, {0, 0, 1, 0, 0, 0, 0, 30, 9}},
        {mxf, {0, 1, 0, 0, 1, 0, 0, 25, 5}},
        {mpg, {0, 0, 0, 1, 0, 0, 0, 0, -1}},
    };
    // Each Open reuses the same engine, so this also checks that switching kinds leaves no flag
    // set from the previous file.
    for (const Case& c : cases) {
        ASSERT_EQ(engine.Open(c.path), 1) << c.path;
        CheckKind(c.e, c.path);
        EXPECT_EQ(engine.GetPath(), c.path);
        // A movie handle exists exactly for rows with the QuickTime flag; own-reader and MPEG
        // opens leave it null.
        EXPECT_EQ(engine.GetMovie() != nullptr, c.e.qt == 1) << c.path;
        EXPECT_TRUE(engine.IsOpen());
    }
    // All ten opens must succeed without showing any box.
    EXPECT_TRUE(rec.ui.boxes.empty()) << rec.ui.boxes.front().text;
    // Close drops the handle and clears the path, leaving the engine as it was before the first
    // open.
    engine.Close();
    EXPECT_EQ(engine.GetMovie(), nullptr);
    EXPECT_EQ(engine.GetPath(), "");
}

TEST_F(MovieOpen, RefusalsLeaveNothingOpen)
{
    std::string dir = TempDir("movie-refuse");
    // Zero bytes, one byte without an extension, a moov atom header with an empty body, and 100
    // bytes of 0x06 with no essence each take a different refusal path.
    testsupport::WriteFile(dir + "/empty.avi", {});
    testsupport::WriteFile(dir + "/ab", {'x'});
    testsupport::WriteFile(dir + "/broken.mov", std::vector<uint8_t>(64, 0));
    std::vector<uint8_t> atom = {0, 0, 0, 16, 'm', 'o', 'o', 'v', 0, 0, 0, 0, 0, 0, 0, 0};
    testsupport::WriteFile(dir + "/fake.mov", atom);
    testsupport::WriteFile(dir + "/clip.MXF", std::vector<uint8_t>(100, 0x06));   // no essence

    // An empty error means only that some text must appear, since the missing and empty AVI texts
    // come from the reader; the missing AVI text is checked word for word after the loop.
    struct Case {
        std::string path;
        std::string error;
    } cases[] = {
        {"", "Empty pathname: Could not open Movie"},
        {dir + "/missing.avi", ""},   // the reader's code-4 text
        {dir + "/empty.avi", ""},
        {dir + "/ab", "Could not open or read " + dir + "/ab"},
        {dir + "/welcome.jpg", "Could not open welcome.jpg\nPlease copy welcome.jpg into the application's folder"},
        {dir + "/fake.mov", "NewMovieFromFile error: Could not open Movie"},
        {dir + "/clip.MXF", "Could not open or read " + dir + "/clip.MXF"},
    };
    for (const Case& c : cases) {
        // Cleared per case so exactly one error can be asserted for each refusal.
        rec.ui.boxes.clear();
        EXPECT_EQ(engine.Open(c.path), 0) << c.path;
        ASSERT_EQ(rec.ui.Errors().size(), 1u) << c.path;
        if (!c.error.empty())
            EXPECT_EQ(rec.ui.Errors()[0], c.error);
        else
            EXPECT_FALSE(rec.ui.Errors()[0].empty());
        if (c.path.empty())
            continue;   // refused before anything is touched
        // After a refusal nothing remains from the earlier open or the failed one: not open, no
        // movie, no path, and no reader flag in the shared SourceInfo.
        EXPECT_FALSE(engine.IsOpen());
        EXPECT_EQ(engine.GetMovie(), nullptr);
        EXPECT_EQ(engine.GetPath(), "");
        EXPECT_EQ(Source().AviSource + Source().QuickTimeSource + Source().OwnReader + Source().MpegSource, 0);
    }
    // Only the last case's box is left, since each iteration cleared the rest.
    EXPECT_EQ(rec.ui.Errors().size(), 1u);
    // Opening the missing AVI again shows the reader's text, which the table could only check for
    // being non-empty.
    EXPECT_EQ(engine.Open(dir + "/missing.avi"), 0);
    EXPECT_EQ(rec.ui.Errors().back(), "Cannot open input file for read & write\nIf the file exists, check if the file "
                                      "is read-only\nand close any applications that may have created\nor are using "
                                      "this file");

    // A later run after a failed open refuses again instead of running on
    // nothing.
    SetMovieEngine(&engine);
    // With BatchRun cleared the thread runs once on this engine; the failed open left the path
    // empty, so it shows only the empty-pathname box.
    rec.ui.boxes.clear();
    RunFlags().BatchRun = 0;
    ProcessThreadProc();
    // The global engine pointer is cleared before engine, a fixture member, is destroyed.
    SetMovieEngine(nullptr);
    EXPECT_EQ(rec.ui.Texts(), std::vector<std::string>{"Empty pathname: Could not open Movie"});
}

TEST_F(MovieOpen, WhileTheBatchWindowIsOpenTheFileOnlyJoinsTheList)
{
    struct BatchUi : testsupport::RecordingUi {
        std::vector<std::string> added;
        // Records the paths Open hands to the batch list.
        void BatchAddOpenedMovie(const std::string& p) override { added.push_back(p); }
    } ui;
    // ui is local, so the recorder's UI is put back at the end before ui goes out of scope.
    SetUserInterface(&ui);
    RunFlags().BatchWindowOpen = 1;
    // With the batch window open even a path that does not exist is accepted: Open returns 1, adds
    // it to the list, shows no box and opens nothing.
    EXPECT_EQ(engine.Open("/nowhere/a.avi"), 1);
    RunFlags().BatchWindowOpen = 0;
    EXPECT_EQ(ui.added, std::vector<std::string>{"/nowhere/a.avi"});
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_FALSE(engine.IsOpen());
    SetUserInterface(&rec.ui);
}

TEST_F(MovieOpen, ExportEveryKindOrRefuse)
{
    std::string dir = TempDir("movie-export");
    std::string dvAvi = Fixture("movie_dv_ntsc.avi", kDvNtsc);
    std::string mjpeg = Fixture("movie_mjpeg.avi", "-f lavfi -i testsrc2=size=320x240:rate=25 -t 0.4 -c:v mjpeg");
    int n = 0;
    for (const std::string& src : {dvAvi, mjpeg}) {
        std::string out = dir + "/export" + std::to_string(n++) + ".mov";
        // The chooser returns the output path at once, so Export writes there without asking; it
        // is reset to null after the loop so no later export gets this lambda's path.
        qt::SetExportFileChooser([out](qt::Movie) { return std::optional<std::string>(out); });
        ASSERT_EQ(engine.Open(src), 1);
        engine.Export();
        EXPECT_TRUE(rec.ui.Errors().empty()) << src;
        // ffprobe decodes and counts the exported video frames, which must equal the counts Open
        // reported for the same sources: 9 for the DV AVI, 10 for the MJPEG AVI.
        auto probe = testsupport::RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                             "stream=nb_read_frames -of csv=p=0 '" + out + "'");
        EXPECT_EQ(probe.status, 0);
        EXPECT_EQ(std::stoi(probe.out), src == dvAvi ? 9 : 10) << src;
    }
    qt::SetExportFileChooser(nullptr);

    // Exporting with nothing open refuses with exactly one box.
    engine.Close();
    engine.Export();
    EXPECT_EQ(rec.ui.Errors(), std::vector<std::string>{"There is no movie to export"});
}
