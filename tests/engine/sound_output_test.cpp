// The run's sound output and the MPEG-2 sound entry: counts, tracks, the
// alignment against the pictures and a sound track read back by ffmpeg.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/avi_reader.h"
#include "engine/sound_bytes.h"
#include "engine/sound_output.h"

using testsupport::RunCommand;

namespace {

// Keeps every sound chunk it is given.
struct ChunkRecorder : AviSoundSink {
    // Each PassSound call adds one chunk, so the number and sizes of chunks show how the output
    // split the stream.
    std::vector<std::vector<uint8_t>> chunks;
    // When fail is set, PassSound refuses the chunk without storing it, standing in for an output
    // that fails.
    bool fail = false;
    bool PassSound(uint32_t code, const uint8_t* data, uint32_t length) override
    {
        EXPECT_EQ(code, qt::FourCC("01wb"));
        if (fail)
            return false;
        chunks.emplace_back(data, data + length);
        return true;
    }
    // All joins the chunks in order, so content can be compared whatever the split.
    std::vector<uint8_t> All() const
    {
        std::vector<uint8_t> all;
        for (const auto& c : chunks)
            all.insert(all.end(), c.begin(), c.end());
        return all;
    }
};

// Byte i is start + 7i cut to 8 bits, so start 0 gives 0, 7, ..., 252, then 3. Passing the running
// input size as start makes consecutive pieces continue one ramp, so a dropped or reordered part
// shows.
std::vector<uint8_t> Ramp(size_t bytes, int start = 0)
{
    std::vector<uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; i++)
        v[i] = uint8_t(start + int(i) * 7);
    return v;
}

// A new movie file in its own test folder.
struct NewMovie {
    std::string path;
    qt::MovieFile file = nullptr;
    qt::Movie movie = nullptr;
    // createMovieFileDeleteCurFile replaces any earlier file of the name, and file and movie stay
    // open until Write.
    explicit NewMovie(const std::string& name)
    {
        path = testsupport::TempDir("sound-output-" + name) + "/" + name + ".mov";
        qt::FSSpec spec;
        qt::FSMakeFSSpec(0, 0, path, &spec);
        EXPECT_EQ(qt::CreateMovieFile(&spec, qt::kCreatorTVOD, qt::smSystemScript, qt::createMovieFileDeleteCurFile,
                                      &file, &movie),
                  qt::noErr);
    }
    // Write closes the file, disposes the movie and clears both handles whatever AddMovieResource
    // returned, then returns its error.
    qt::OSErr Write()
    {
        qt::OSErr err = qt::AddMovieResource(movie, file, nullptr, nullptr);
        qt::CloseMovieFile(file);
        qt::DisposeMovie(movie);
        file = nullptr;
        movie = nullptr;
        return err;
    }
};

class SoundOutputTest : public ::testing::Test {
protected:
    // Reset runs both before and after each test, so every test starts from, and leaves, a reset
    // RunSound().
    void SetUp() override { RunSound().Reset(); }
    void TearDown() override { RunSound().Reset(); }
};

TEST_F(SoundOutputTest, TrackTotalsCountAndResetOnZeroBytes)
{
    std::vector<uint8_t> data = Ramp(4000);
    // WriteSoundBytes returns the running total of the track. A call with null data and length 0
    // returns the total and then sets it to 0, which is why the next line gives 5000 and the one
    // after gives 0.
    EXPECT_EQ(WriteSoundBytes(data.data(), 4000, nullptr, 0), 4000);
    EXPECT_EQ(WriteSoundBytes(data.data(), 1000, nullptr, 0), 5000);
    EXPECT_EQ(WriteSoundBytes(nullptr, 0, nullptr, 0), 5000);   // total, then reset
    EXPECT_EQ(WriteSoundBytes(nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(WriteSoundBytes(data.data(), 400, nullptr, 0), 400);

    // Out of range or negative: nothing counted anywhere.
    EXPECT_EQ(WriteSoundBytes(data.data(), 4, nullptr, 8), 0);
    EXPECT_EQ(WriteSoundBytes(data.data(), 4, nullptr, -1), 0);
    EXPECT_EQ(WriteSoundBytes(data.data(), -4, nullptr, 0), 0);
    EXPECT_EQ(WriteSoundBytes(nullptr, 0, nullptr, 0), 400);
}

TEST_F(SoundOutputTest, OtherTracksGoToTheirFilesAndAreCountedApart)
{
    ChunkRecorder avi;
    RunSound().SetAviSink(&avi);
    std::FILE* f2 = std::tmpfile();
    std::FILE* f5 = std::tmpfile();
    ASSERT_TRUE(f2 && f5);
    std::vector<uint8_t> a = Ramp(64, 1), b = Ramp(32, 9), c = Ramp(16, 3);
    // Tracks other than 0 go to their own FILE with totals of their own. Track 2 reaches 80 = 64 +
    // 16 while track 5 stays at 32.
    EXPECT_EQ(WriteSoundBytes(a.data(), 64, f2, 2), 64);
    EXPECT_EQ(WriteSoundBytes(b.data(), 32, f5, 5), 32);
    EXPECT_EQ(WriteSoundBytes(c.data(), 16, f2, 2), 80);
    EXPECT_EQ(WriteSoundBytes(c.data(), 16, nullptr, 0), 16);
    // A track without a file writes nothing and counts nothing.
    EXPECT_EQ(WriteSoundBytes(c.data(), 16, nullptr, 3), 0);
    EXPECT_EQ(WriteSoundBytes(nullptr, 0, nullptr, 3), 0);

    std::vector<uint8_t> back(80);
    std::rewind(f2);
    ASSERT_EQ(std::fread(back.data(), 1, 80, f2), 80u);
    std::vector<uint8_t> expected = a;
    expected.insert(expected.end(), c.begin(), c.end());
    EXPECT_EQ(back, expected);
    // Zero-length calls read back the total of each track and then reset it.
    EXPECT_EQ(WriteSoundBytes(nullptr, 0, f5, 5), 32);
    EXPECT_EQ(WriteSoundBytes(nullptr, 0, f2, 2), 80);
    std::fclose(f2);
    std::fclose(f5);

    // Only track 0 reached the output.
    ASSERT_EQ(avi.chunks.size(), 1u);
    EXPECT_EQ(avi.chunks[0], c);
}

TEST_F(SoundOutputTest, AFailedOutputIsNotCounted)
{
    ChunkRecorder avi;
    avi.fail = true;
    RunSound().SetAviSink(&avi);
    std::vector<uint8_t> a = Ramp(16);
    // With a refusing sink, neither the byte total nor SamplesAdded grows.
    EXPECT_EQ(WriteSoundBytes(a.data(), 16, nullptr, 0), 0);
    EXPECT_EQ(WriteSoundBytes(nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(RunSound().SamplesAdded(), 0);
}

// Dropping and leading silence, in bytes of 16-bit stereo at 48000 Hz.
TEST_F(SoundOutputTest, DropsTheStartOrWritesSilenceFirst)
{
    // A positive drop skips that many source bytes, and a negative one writes that many zero bytes
    // first. At 4 bytes a sample and 48000 Hz, one second is 192000 bytes.
    struct Case {
        int64_t drop;
        std::vector<size_t> pieces;   // bytes passed in, in order
        size_t silence;               // zero bytes expected first
        size_t skipped;               // source bytes expected to be left out
    };
    const Case cases[] = {
        {0, {400, 400}, 0, 0},
        {8000, {4000, 4000, 4000}, 0, 8000},   // one frame of advance: two whole pieces go
        {6000, {4000, 4000}, 0, 6000},         // ... or part of the second
        {20000, {4000, 4000}, 0, 8000},        // more than there is: nothing
        {-16000, {4000}, 16000, 0},            // two frames of delay
        {-(192000 * 2 + 400), {40}, 192000 * 2 + 400, 0},   // written in pieces of one second
    };
    for (const Case& c : cases) {
        RunSound().Reset();
        ChunkRecorder avi;
        RunSound().SetAviSink(&avi);
        RunSound().SetBytesToDrop(c.drop);
        std::vector<uint8_t> in;
        for (size_t p : c.pieces) {
            std::vector<uint8_t> piece = Ramp(p, int(in.size()));
            in.insert(in.end(), piece.begin(), piece.end());
            ASSERT_TRUE(RunSound().Add(piece.data(), piece.size()));
        }
        // For drop 6000 over 8000 input bytes, the expected stream is the 2000 bytes starting at
        // input offset 6000.
        std::vector<uint8_t> expected(c.silence, 0);
        if (c.skipped < in.size())
            expected.insert(expected.end(), in.begin() + long(c.skipped), in.end());
        EXPECT_EQ(avi.All(), expected) << "drop " << c.drop;
        // SamplesAdded counts the 4-byte samples of everything passed on, silence included. For
        // -16000 with one 4000-byte piece that is 20000 bytes, or 5000 samples.
        EXPECT_EQ(RunSound().SamplesAdded(), int64_t(expected.size() / 4)) << "drop " << c.drop;
        // No chunk exceeds one second, so the 384400 bytes of silence in the last case arrive in
        // at least three chunks.
        for (const auto& chunk : avi.chunks)
            EXPECT_LE(chunk.size(), 192000u) << "drop " << c.drop;
    }
}

// Track 0 into the sound track of a movie, read back by ffmpeg.
TEST_F(SoundOutputTest, MpegSoundBecomesTheMovieSoundTrack)
{
    testsupport::ScopedRecorder rec;
    NewMovie out("sound");
    SoundOutput& sound = RunSound();
    ASSERT_EQ(sound.MakeTrack(out.movie, 48000), 1);
    // The track is 16-bit stereo at 48000 Hz with 4 bytes per sample frame, so the 8000 bytes of
    // delay are 2000 frames.
    sound.SetFormat(PcmSoundDescription(2, 16, 48000), 4, 48000);
    sound.SetBytesToDrop(-8000);   // one frame of delay first
    std::vector<uint8_t> pcm;
    int64_t total = 0;
    for (int piece = 0; piece < 10; piece++) {
        std::vector<uint8_t> p = Ramp(6400, piece * 13);
        pcm.insert(pcm.end(), p.begin(), p.end());
        // total ends at 10 × 6400 = 64000 bytes. The 8000 bytes of silence are not included
        // because the total counts only bytes passed in.
        total = WriteSoundBytes(p.data(), int64_t(p.size()), nullptr, 0);
    }
    EXPECT_EQ(total, 64000);
    EXPECT_EQ(sound.FinishTrack(), 1);
    EXPECT_EQ(out.Write(), qt::noErr);
    EXPECT_TRUE(rec.ui.boxes.empty());

    auto probe = RunCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 '" +
                            out.path + "'");
    EXPECT_EQ(probe.out, "pcm_s16le,48000,2\n");
    auto decoded =
        RunCommand("ffmpeg -nostdin -loglevel error -i '" + out.path + "' -f s16le - 2>/dev/null").out;
    std::string expected(8000, '\0');
    expected.append(pcm.begin(), pcm.end());
    EXPECT_TRUE(decoded == expected) << decoded.size() << " bytes";
}

TEST_F(SoundOutputTest, FinishingDoesNothingForATrackNeverMadeOrLeftEmpty)
{
    testsupport::ScopedRecorder rec;
    // FinishTrack returns 1 with no track made, on an empty track, and when called a second time.
    // The movie still writes without error or box.
    EXPECT_EQ(RunSound().FinishTrack(), 1);

    NewMovie out("empty");
    ASSERT_EQ(RunSound().MakeTrack(out.movie, 48000), 1);
    EXPECT_EQ(RunSound().FinishTrack(), 1);
    EXPECT_EQ(RunSound().FinishTrack(), 1);   // once only
    EXPECT_EQ(out.Write(), qt::noErr);
    EXPECT_TRUE(rec.ui.boxes.empty());
}

} // namespace
