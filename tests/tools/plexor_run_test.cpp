/*
 * Runs the built plexor_run through a shell with standard error discarded, then compares its
 * standard output exactly, including a final exit status line. The single test covers rejected
 * arguments, one conversion, an options file that triggers a warning, a two-file batch and a
 * missing source. The input movies come from Fixture, built from the generator arguments given.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common/test_support.h"

namespace fs = std::filesystem;
using testsupport::Fixture;
using testsupport::RunCommand;

namespace {

// Standard error is discarded so that diagnostics and progress lines stay out of the comparison.
// The echoed exit=$? line makes the exit status part of the compared text.
testsupport::CommandResult Plexor(const std::string& args)
{
    return RunCommand(testsupport::BuildDir() + "/bin/plexor_run " + args + " 2>/dev/null; echo \"exit=$?\"");
}

const char* kNtsc = "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i sine=sample_rate=48000 -t 0.3 "
                    "-c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2";

} // namespace

TEST(PlexorRun, UsageConversionBatchAndFailures)
{
    EXPECT_EQ(Plexor("").out, "exit=2\n");
    EXPECT_EQ(Plexor("--bogus x.avi").out, "exit=2\n");
    // Options and answers that cannot be used stop before anything runs.
    for (const char* args : {"--chooser toolong x.avi", "--chooser '' x.avi", "--options", "--options x.avi",
                             "--options '' x.avi",
                             "--options /nonexistent/noguide x.avi", "--options / x.avi",
                             // batch entries are trimmed lines: these would name other files
                             "x.avi ' y.avi'", "x.avi 'y.avi '", "x.avi ''", "x.avi 'y\nz.avi'"})
        EXPECT_EQ(Plexor(args).out, "exit=2\n") << args;

    // The two sources are byte-identical copies, so a batch of a and b should succeed exactly as
    // the single run of a does.
    std::string dir = testsupport::TempDir("plexor-run");
    std::string a = dir + "/a.avi", b = dir + "/b.avi";
    fs::copy_file(Fixture("plexor_run_ntsc.avi", kNtsc), a);
    fs::copy_file(a, b);

    // Paths are single-quoted for the shell. A single run writes newmovie.avi beside its source.
    EXPECT_EQ(Plexor("'" + a + "'").out, "message: Processing completed OK\nexit=0\n");
    EXPECT_TRUE(fs::exists(dir + "/newmovie.avi"));

    // Options from a file in the options-file format; a warning's line ends
    // are printed as \n.
    std::string opt = dir + "/noguide";
    std::string text = "This file prevents the quick-start guide from appearing, and stores options.\n"
                       "0 0 0 0 0 0 50 0 0 3 0 7 0 4 0 1 0 0 0 0 0 0 0 0 0 1 0 0 1 0 0 1440 1080 \n\n";
    testsupport::WriteFile(opt, std::vector<uint8_t>(text.begin(), text.end()));
    fs::copy_file(Fixture("plexor_run_raw.avi", "-f lavfi -i testsrc2=size=64x48:rate=25 -t 0.2 -c:v rawvideo "
                                                "-pix_fmt bgr24"),
                  dir + "/raw.avi");
    // The warning is the only box printed, so no Message box is ever recorded and the exit status
    // is 1.
    EXPECT_EQ(Plexor("--options '" + opt + "' '" + dir + "/raw.avi'").out,
              "warning: YUV processing (in Advanced Options) cannot be used with\\nuncompressed AVI source "
              "movie\\nPress OK to continue.\nexit=1\n");

    EXPECT_EQ(Plexor("'" + a + "' '" + b + "'").out, "message: Batch processing completed OK\nexit=0\n");
    // Each batch output is named NEW followed by its source's file name.
    EXPECT_TRUE(fs::exists(dir + "/NEWa.avi"));
    EXPECT_TRUE(fs::exists(dir + "/NEWb.avi"));

    // A failed open returns 1 before the processing thread starts, after the error box.
    EXPECT_EQ(Plexor("'" + dir + "/missing.mov'").out,
              "error: Could not open or read " + dir + "/missing.mov\nexit=1\n");
}
