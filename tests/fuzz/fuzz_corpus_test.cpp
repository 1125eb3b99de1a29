// Every file of tests/fuzz/corpus/<target>/ (the seeds, and the inputs that
// once made a fuzz target fail) goes through the target's entry, as the
// fuzzer hands it over: a fault once fixed stays fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "fuzz/ac3_decoder_fuzz.h"
#include "fuzz/avi_reader_fuzz.h"
#include "fuzz/batch_list_fuzz.h"
#include "fuzz/dv_frame_fuzz.h"
#include "fuzz/hd_decoder_fuzz.h"
#include "fuzz/movie_open_fuzz.h"
#include "fuzz/mp2_decode_fuzz.h"
#include "fuzz/mpeg_reader_fuzz.h"
#include "fuzz/mpeg_video_fuzz.h"
#include "fuzz/mxf_reader_fuzz.h"
#include "fuzz/options_file_fuzz.h"
#include "fuzz/ts_audio_fuzz.h"

namespace fs = std::filesystem;

namespace {

// Feeds each file of the target's corpus to entry; returns how many there
// were.
size_t ReplayCorpus(const std::string& target, int (*entry)(const uint8_t*, size_t))
{
    const fs::path folder = fs::path(testsupport::SourceDir()) / "tests" / "fuzz" / "corpus" / target;
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        if (e.is_regular_file())
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        SCOPED_TRACE(f.filename().string());
        const std::vector<uint8_t> bytes = testsupport::ReadFile(f.string());
        entry(bytes.data(), bytes.size());
    }
    return files.size();
}

} // namespace

TEST(FuzzCorpus, AviReader)
{
    testsupport::ScopedRecorder rec;   // the reader's message boxes
    EXPECT_GT(ReplayCorpus("avi_reader", FuzzAviReader), 0u);
}

TEST(FuzzCorpus, MxfReader)
{
    testsupport::ScopedRecorder rec;   // the reader's message boxes
    EXPECT_GT(ReplayCorpus("mxf_reader", FuzzMxfReader), 0u);
}

TEST(FuzzCorpus, MpegReader)
{
    testsupport::ScopedRecorder rec;   // the refusal of a transport stream's video
    EXPECT_GT(ReplayCorpus("mpeg_reader", FuzzMpegReader), 0u);
}

TEST(FuzzCorpus, MpegVideo)
{
    testsupport::ScopedRecorder rec;
    EXPECT_GT(ReplayCorpus("mpeg_video", FuzzMpegVideo), 0u);
}

TEST(FuzzCorpus, Ac3Decoder)
{
    EXPECT_GT(ReplayCorpus("ac3_decoder", FuzzAc3Decoder), 0u);
}

TEST(FuzzCorpus, HdDecoder)
{
    testsupport::ScopedRecorder rec;   // the decoder's refusals
    EXPECT_GT(ReplayCorpus("hd_decoder", FuzzHdDecoder), 0u);
}

TEST(FuzzCorpus, DvFrame)
{
    EXPECT_GT(ReplayCorpus("dv_frame", FuzzDvFrame), 0u);
}

TEST(FuzzCorpus, MovieOpen)
{
    testsupport::ScopedRecorder rec;   // the media services' refusals
    EXPECT_GT(ReplayCorpus("movie_open", FuzzMovieOpen), 0u);
}

TEST(FuzzCorpus, Mp2Decode)
{
    EXPECT_GT(ReplayCorpus("mp2_decode", FuzzMp2Decode), 0u);
}

TEST(FuzzCorpus, OptionsFile)
{
    testsupport::ScopedRecorder rec;   // the refusal of a folder with a control character
    EXPECT_GT(ReplayCorpus("options_file", FuzzOptionsFile), 0u);
}

TEST(FuzzCorpus, BatchList)
{
    EXPECT_GT(ReplayCorpus("batch_list", FuzzBatchList), 0u);
}

TEST(FuzzCorpus, TsAudio)
{
    testing::internal::CaptureStdout();   // the extractor's report
    EXPECT_GT(ReplayCorpus("ts_audio", FuzzTsAudio), 0u);
    testing::internal::GetCapturedStdout();
}
