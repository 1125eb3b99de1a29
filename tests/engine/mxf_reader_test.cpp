// The MXF reader on clip-wrapped clips of every DIF profile, on damaged and
// hostile files, and the search and share of the sound files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/mxf_reader.h"
#include "engine/run_control.h"
#include "mxf_test_clips.h"

namespace fs = std::filesystem;
using mxftest::Bytes;
using testsupport::RunCommand;

namespace {

// One DIF profile: the ffmpeg input it is made from, the stored size and rate written into the
// clip, and what the reader must report; stored height is the field height, half the picture
// height, except on the 720-line profiles.
struct Profile {
    const char* name;
    const char* size;
    const char* rate;
    const char* pixFmt;
    const char* length;   // ffmpeg's -t or -frames:v (no sound for 720-line DIF)
    uint32_t storedW, storedH, num, den;
    int64_t frameBytes;
    int mode, pictureW, pictureH, roundedRate;
};

// frameBytes is each profile's DIF frame size, checked against the fixture by whole division; mode
// is the codec mode SetupDecoder must choose; pictureW is the decoded width, 1920 for both
// 1080-line profiles though they store 1280 and 1440.
const Profile kProfiles[] = {
    {"dv25_525", "720x480", "30000/1001", "yuv411p", "-t 0.1001", 720, 240, 30000, 1001, 120000, 5, 720, 480, 30},
    {"dv25_625", "720x576", "25", "yuv420p", "-t 0.12", 720, 288, 25, 1, 144000, 6, 720, 576, 25},
    // Camera PAL DV25 (DVCPRO) is 4:1:1: each frame decodes by its own profile.
    {"dvcpro_625", "720x576", "25", "yuv411p", "-t 0.12", 720, 288, 25, 1, 144000, 6, 720, 576, 25},
    {"dv50_525", "720x480", "30000/1001", "yuv422p", "-t 0.1001", 720, 240, 30000, 1001, 240000, 8, 720, 480, 30},
    {"dv50_625", "720x576", "25", "yuv422p", "-t 0.12", 720, 288, 25, 1, 288000, 7, 720, 576, 25},
    {"hd1080_60", "1280x1080", "30000/1001", "yuv422p", "-t 0.1001", 1280, 540, 30000, 1001, 480000, 1, 1920, 1080,
     30},
    {"hd1080_50", "1440x1080", "25", "yuv422p", "-t 0.12", 1440, 540, 25, 1, 576000, 3, 1920, 1080, 25},
    {"hd720_60", "960x720", "60000/1001", "yuv422p", "-frames:v 3", 960, 720, 60000, 1001, 240000, 2, 1280, 720, 60},
    {"hd720_50", "960x720", "50", "yuv422p", "-frames:v 3", 960, 720, 50, 1, 288000, 4, 1280, 720, 50},
};

std::string DifArgs(const Profile& p)
{
    // Sound is added only when the length is a -t duration, so the -frames:v profiles get no sine
    // input.
    const bool sound = std::string(p.length).rfind("-t", 0) == 0;
    std::string a = std::string("-f lavfi -i testsrc2=size=") + p.size + ":rate=" + p.rate;
    if (sound)
        a += " -f lavfi -i sine=sample_rate=48000 -c:a pcm_s16le -ac 2";
    return a + " " + p.length + " -c:v dvvideo -pix_fmt " + p.pixFmt + " -f dv";
}

// Peak signal-to-noise ratio over n bytes; the mean squared error is floored at 1e-9, so identical
// pictures give about 138 dB instead of a division by zero.
double Psnr(const uint8_t* a, const uint8_t* b, size_t n)
{
    double se = 0;
    for (size_t i = 0; i < n; i++) {
        const double d = double(a[i]) - double(b[i]);
        se += d * d;
    }
    return 10 * std::log10(255.0 * 255.0 / std::max(se / double(n), 1e-9));
}

class MxfReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Run state is reset and each test gets a folder named after itself, so files written by
        // one test never meet another's.
        testsupport::ResetRunState();
        dir = testsupport::TempDir(std::string("mxf-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // Writes bytes under the test's folder, creating subfolders such as CONTENTS/audio first, and
    // returns the full path.
    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = dir + "/" + name;
        fs::create_directories(fs::path(path).parent_path());
        testsupport::WriteFile(path, bytes);
        return path;
    }
    std::string dir;
    testsupport::ScopedRecorder rec;
};

} // namespace

TEST_F(MxfReaderTest, EveryProfileParsesReadsAndDecodes)
{
    for (const Profile& p : kProfiles) {
        SCOPED_TRACE(p.name);
        const std::string dif = testsupport::Fixture(std::string("mxf_") + p.name + ".dif", DifArgs(p));
        ASSERT_FALSE(dif.empty());
        const Bytes frames = testsupport::ReadFile(dif);
        // The DIF stream must hold whole frames; the count is its length over frameBytes, e.g.
        // 360000 / 120000 = 3 for 0.1001 s of 525-line DV25.
        ASSERT_EQ(frames.size() % size_t(p.frameBytes), 0u);
        const int64_t count = int64_t(frames.size()) / p.frameBytes;
        mxftest::Clip c;
        c.width = p.storedW;
        c.height = p.storedH;
        c.rateNum = p.num;
        c.rateDen = p.den;
        c.duration = count;
        const std::string path = Write(std::string(p.name) + ".MXF", mxftest::Make(c, frames));

        MxfReader reader;
        MxfDescriptor d;
        // Height comes back as the picture height, double the stored field height except on
        // 720-line profiles; width stays as stored; the rate rounds, 29.97 + 0.5 → 30; every
        // profile reports 4:3.
        ASSERT_EQ(reader.ParseFile(path, &d), kMxfVideoFile);
        EXPECT_EQ(d.Height, p.pictureH);
        EXPECT_EQ(d.Width, int(p.storedW));
        EXPECT_EQ(int(d.FramesPerSecond + 0.5f), p.roundedRate);
        EXPECT_EQ(d.BytesPerFrame, p.frameBytes);
        EXPECT_EQ(d.Duration, count);
        EXPECT_FLOAT_EQ(d.Aspect, 4.0f / 3.0f);
        // SetupDecoder picks the mode and decode size from height, width and frame size, e.g. 1080
        // × 1440 with 576000 bytes gives mode 3 and a 1920 × 1080 picture.
        ASSERT_EQ(reader.SetupDecoder(d.Height, d.Width, d.BytesPerFrame), 1);
        EXPECT_EQ(reader.Mode(), p.mode);
        EXPECT_EQ(reader.PictureWidth(), p.pictureW);
        EXPECT_EQ(reader.PictureHeight(), p.pictureH);
        EXPECT_EQ(reader.FrameCount(), count);

        // Frames as written, nothing past the last.
        Bytes frame(size_t(p.frameBytes));
        // The last frame read must equal the fixture's last frameBytes bytes; the index one past
        // it returns 0 bytes.
        ASSERT_EQ(reader.ReadVideoFrame(count - 1, frame.data(), uint32_t(frame.size())), uint32_t(p.frameBytes));
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), frames.end() - p.frameBytes));
        EXPECT_EQ(reader.ReadVideoFrame(count, frame.data(), uint32_t(frame.size())), 0u);

        // The preview's picture of frame 1 against ffmpeg's decoding of it,
        // bottom-up B,G,R at the picture size.
        const size_t bytes = size_t(p.pictureW) * size_t(p.pictureH) * 3;
        // ffmpeg decodes frame 1 scaled to the picture size and flipped vertically, as raw BGR24,
        // to serve as the reference for FetchFrame.
        const auto ref = RunCommand("ffmpeg -nostdin -loglevel error -f dv -i '" + dif +
                                    "' -vf \"select=eq(n\\,1),scale=" + std::to_string(p.pictureW) + ":" +
                                    std::to_string(p.pictureH) +
                                    ":flags=bilinear+full_chroma_int+accurate_rnd,vflip\" -frames:v 1 -f rawvideo "
                                    "-pix_fmt bgr24 - 2>/dev/null");
        ASSERT_EQ(ref.out.size(), bytes);
        std::vector<uint8_t> picture(bytes);
        // Quality 1 must beat 28 dB and quality 0 only 24 dB; in the table DV25 and DV50 use modes
        // 5 to 8, so quality 0 runs only for modes 1 to 4.
        for (int quality : {1, 0}) {
            if (quality == 0 && p.mode > 4)
                continue;   // the fast decode is the HD codec's
            ASSERT_TRUE(reader.FetchFrame(1, p.pictureW, p.pictureH, picture.data(), quality));
            const double psnr = Psnr(picture.data(), reinterpret_cast<const uint8_t*>(ref.out.data()), bytes);
            EXPECT_GT(psnr, quality ? 28.0 : 24.0) << "quality " << quality;
        }
        // Fetching frame count, one past the last, fails.
        EXPECT_FALSE(reader.FetchFrame(count, p.pictureW, p.pictureH, picture.data(), 1));
    }
    EXPECT_TRUE(rec.ui.boxes.empty());
}

TEST_F(MxfReaderTest, FrameSizeFromTheEssenceLengthAndHeightFromTheStoredHeight)
{
    // 300 frames and 512 bytes more.
    mxftest::Clip c;
    // 36000512 / 300 truncates to 120000, so the 512 spare bytes leave the frame size unchanged,
    // and the default stored height gives 480.
    c.duration = 300;
    const std::string path = Write("long.MXF", mxftest::Make(c, Bytes(36000512, 0)));
    MxfReader reader;
    MxfDescriptor d;
    ASSERT_EQ(reader.ParseFile(path, &d), kMxfVideoFile);
    EXPECT_EQ(d.BytesPerFrame, 120000);
    EXPECT_EQ(d.Height, 480);
    fs::remove(path);

    // A clip that stores its frame height rather than its field height.
    c.height = 576;
    // 288000 bytes over two frames gives 144000 each; a stored height of 576 is already a frame
    // height and is not doubled.
    c.duration = 2;
    ASSERT_EQ(reader.ParseFile(Write("frame-height.MXF", mxftest::Make(c, Bytes(288000, 0))), &d), kMxfVideoFile);
    EXPECT_EQ(d.Height, 576);
    EXPECT_EQ(d.BytesPerFrame, 144000);
}

TEST_F(MxfReaderTest, BerLengths)
{
    struct Case {
        Bytes bytes;
        int64_t value;
        size_t used;
    };
    // 0x91 announces a 17-byte length, followed by 17 zero bytes.
    Bytes seventeen(18, 0);
    seventeen[0] = 0x91;
    // Each row gives the value and bytes used: 0x83 takes three bytes, 00 01 00 = 256 using four;
    // 0x90 takes sixteen with 01 seven bytes from the end, giving 1 << 56. Too many significant
    // bytes or a value past int64 give -1, too few bytes give -2, both with used set to 0.
    const Case cases[] = {
        {{0x05}, 5, 1},
        {{0x83, 0x00, 0x01, 0x00}, 256, 4},
        {{0x80}, 0, 1},
        {{0x88, 0, 0, 0, 0, 0, 0x12, 0x34, 0x56}, 0x123456, 9},
        // Sixteen bytes, eight of them significant.
        {{0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0}, int64_t(1) << 56, 17},
        {{0x89, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}, -1, 0},       // nine significant bytes
        {{0x88, 0x80, 0, 0, 0, 0, 0, 0, 0}, -1, 0},          // past any file
        {seventeen, -1, 0},
        {{0x84, 0x00, 0x01}, -2, 0},                         // cut
        {{}, -2, 0},
    };
    for (const Case& c : cases) {
        // Starts at 99 so each case proves the function writes used, also on failure.
        size_t used = 99;
        EXPECT_EQ(MxfBerLength(c.bytes.data(), c.bytes.size(), &used), c.value) << c.bytes.size();
        EXPECT_EQ(used, c.used);
    }
}

TEST_F(MxfReaderTest, DamagedAndHostileFiles)
{
    const std::string dif = testsupport::Fixture("mxf_dv25_525.dif", DifArgs(kProfiles[0]));
    ASSERT_FALSE(dif.empty());
    const Bytes frames = testsupport::ReadFile(dif);   // three frames
    mxftest::Clip good;
    good.duration = 3;
    const Bytes clip = mxftest::Make(good, frames);
    // Offset of the essence key, so the first case can end 3 bytes into the essence's BER length,
    // after its 16-byte key.
    const size_t essenceKey = good.essenceAt;

    struct Case {
        const char* name;
        Bytes bytes;
        int result;
        int64_t frames;         // whole frames the reader gives (result 1)
        const char* message;    // the one box shown, or null
    };
    std::vector<Case> cases;
    // Cut inside the essence's BER length, and inside the essence.
    cases.push_back({"cut in BER", Bytes(clip.begin(), clip.begin() + long(essenceKey + 16 + 3)), 0, 0,
                     "Incomplete BER length in file "});
    // Dropping 120500 bytes from the end takes the last frame and 500 bytes of the second, leaving
    // one whole frame.
    cases.push_back({"cut essence", Bytes(clip.begin(), clip.end() - 120000 - 500), 1, 1, nullptr});
    {
        // A 17-byte BER length on the first packet.
        Bytes b = clip;
        // Byte 16 is the first packet's BER length right after its 16-byte key; 0x91 makes it 17
        // bytes, over the limit, which shows a box.
        b[16] = 0x91;
        cases.push_back({"17-byte BER", b, 0, 0, "BER length exceeds maximum bytes "});
        // A length far past the end of the file, on the first packet.
        b = clip;
        // 0x88 with top byte 0x7F is a well-formed eight-byte length far past the end; the file is
        // refused without a box.
        b[16] = 0x88;
        b[17] = 0x7F;
        cases.push_back({"huge BER", b, 0, 0, nullptr});
    }
    {
        // Variants of the good clip that must still yield all three frames: a zero-length KLV, no
        // or zero duration, zero rate, and no fill with 8-byte BER lengths.
        mxftest::Clip c = good;
        c.zeroLengthKlv = true;
        cases.push_back({"zero-length KLV", mxftest::Make(c, frames), 1, 3, nullptr});
        c = good;
        c.duration = -1;   // frame size and duration from the DIF frames
        cases.push_back({"no duration", mxftest::Make(c, frames), 1, 3, nullptr});
        c.duration = 0;
        cases.push_back({"zero duration", mxftest::Make(c, frames), 1, 3, nullptr});
        c = good;
        c.rateNum = c.rateDen = 0;   // the rate from the DIF system
        cases.push_back({"zero rate", mxftest::Make(c, frames), 1, 3, nullptr});
        c = good;
        c.essenceAt = 0;   // no fill
        c.berWidth = 0;
        cases.push_back({"no fill, 8-byte BER", mxftest::Make(c, frames), 1, 3, nullptr});
    }
    {
        // An item running past its descriptor: the items before it count.
        Bytes b = clip;
        const uint8_t* at = std::search(b.data(), b.data() + b.size(), mxftest::kPictureKey, mxftest::kPictureKey + 16);
        // 16 + 5 + 20 + 8 steps over the picture key, its BER length and two items to the 3203 tag
        // the asserts confirm; 0xFF in the first byte of its two-byte length makes the item run
        // past the descriptor.
        size_t item = size_t(at - b.data()) + 16 + 5 + 20 + 8;   // past two items: 3203's header
        ASSERT_EQ(b[item], 0x32);
        ASSERT_EQ(b[item + 1], 0x03);
        b[item + 2] = 0xFF;
        // The file still parses as video, but the single box expected is the unsupported-format
        // text, so the frame checks below are skipped for it.
        cases.push_back({"item past descriptor", b, 1, 0, "This format/frame size is not supported."});
    }
    // The first 200 bytes alone, a run of 0x47 that is not KLV, and an empty file all give result
    // 0 with no box.
    cases.push_back({"no essence", Bytes(clip.begin(), clip.begin() + 200), 0, 0, nullptr});
    cases.push_back({"not KLV", Bytes(5000, 0x47), 0, 0, nullptr});
    cases.push_back({"empty", Bytes(), 0, 0, nullptr});
    {
        // A descriptor of more than 1 MB is not read.
        Bytes b;
        // A picture descriptor one byte over kMxfMaxDescriptorBytes, then a bare DIF essence
        // packet: the three frames still count, and the one box is the unsupported-format text.
        mxftest::PutKlv(b, mxftest::kPictureKey, Bytes(size_t(kMxfMaxDescriptorBytes) + 1, 0x32));
        mxftest::Put(b, mxftest::kDifKey, 16);
        mxftest::PutBer(b, frames.size());
        b.insert(b.end(), frames.begin(), frames.end());
        cases.push_back({"huge descriptor", b, 1, 3, "This format/frame size is not supported."});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec.ui.boxes.clear();
        const std::string path = Write("hostile.MXF", c.bytes);
        MxfReader reader;
        MxfDescriptor d;
        ASSERT_EQ(reader.ParseFile(path, &d), c.result);
        // Frame checks run only where the decoder accepts the picture; every such clip carries the
        // 525-line DV25 frames, hence mode 5 and 30000/1001, and of indexes 0 to 3 exactly
        // c.frames return a whole frame.
        if (c.result == kMxfVideoFile && reader.SetupDecoder(d.Height, d.Width, d.BytesPerFrame)) {
            EXPECT_EQ(reader.Mode(), 5);
            EXPECT_EQ(d.RateNumerator, 30000u);
            EXPECT_EQ(d.RateDenominator, 1001u);
            EXPECT_EQ(reader.FrameCount(), c.frames);
            Bytes frame(120000);
            for (int64_t n = 0; n < 4; n++)
                EXPECT_EQ(reader.ReadVideoFrame(n, frame.data(), uint32_t(frame.size())), n < c.frames ? 120000u : 0u);
        }
        const auto texts = rec.ui.Texts();
        if (c.message) {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0], c.message);
        } else {
            EXPECT_TRUE(texts.empty()) << texts[0];
        }
    }
}

TEST_F(MxfReaderTest, UnsupportedPictureSize)
{
    MxfReader reader;
    // 640 wide fits no mode: SetupDecoder returns 0, leaves mode 0 and shows one box.
    EXPECT_EQ(reader.SetupDecoder(480, 640, 120000), 0);
    EXPECT_EQ(reader.Mode(), 0);
    EXPECT_EQ(rec.ui.Errors(), std::vector<std::string>{"This format/frame size is not supported."});
    // A frame size that is not the mode's.
    EXPECT_EQ(reader.SetupDecoder(1080, 1920, 500000), 0);
    // The two 1080-line modes differ only by frame size, so 500000 bytes, as tried above, matches
    // neither.
    EXPECT_EQ(MxfCodecMode(1080, 1920, 480000), 1);
    EXPECT_EQ(MxfCodecMode(1080, 1920, 576000), 3);
}

TEST_F(MxfReaderTest, SoundFilesAreFoundAndSharedByFrame)
{
    // A clip in VIDEO, its sound in the sibling audio folder, names in
    // another case.
    mxftest::Clip video;
    video.duration = 10;
    // Ten frames of 120000 zero bytes as the picture essence; the sound files' names and folder
    // differ in case from the clip's.
    const std::string clip = Write("CONTENTS/VIDEO/0001AB.MXF", mxftest::Make(video, Bytes(1200000, 0)));
    // 16016 samples per channel, two bytes each, as left[2 * s] reads them.
    const Bytes left = mxftest::Samples(16016, true), right = mxftest::Samples(16016, false);
    mxftest::Clip sound;
    sound.sound = true;
    sound.duration = 10;
    Write("CONTENTS/audio/0001ab00.mxf", mxftest::Make(sound, left));
    Write("CONTENTS/audio/0001AB01.MXF", mxftest::Make(sound, right));

    MxfReader reader;
    std::string own;
    // The two files in the sibling folder are found though their names differ in case.
    ASSERT_TRUE(reader.OpenSoundFiles(clip, &own));
    EXPECT_EQ(reader.SoundFileCount(), 2);
    // Sound files parse to result 2 with their bits.
    MxfDescriptor d;
    MxfReader other;
    EXPECT_EQ(other.ParseFile(dir + "/CONTENTS/audio/0001ab00.mxf", &d), kMxfSoundFile);
    EXPECT_EQ(d.Bits, 16);

    // The shares of five frames at 30000/1001: 8008 samples, left from file
    // 00 and right from file 01.
    std::vector<uint8_t> out;
    size_t total = 0;
    // 8008 samples over five frames is 1601.6 per frame, so each frame gets 1601 or 1602 four-byte
    // stereo samples, continuing where the previous frame stopped.
    for (int n = 0; n < 5; n++) {
        ASSERT_TRUE(reader.FrameAudio(n, 30000, 1001, out));
        EXPECT_TRUE(out.size() == 1601 * 4 || out.size() == 1602 * 4) << out.size();
        for (size_t i = 0; i < out.size() / 4; i++) {
            const size_t s = total + i;
            ASSERT_EQ(std::memcmp(&out[4 * i], &left[2 * s], 2), 0);
            ASSERT_EQ(std::memcmp(&out[4 * i + 2], &right[2 * s], 2), 0);
        }
        total += out.size() / 4;
    }
    EXPECT_EQ(total, 8008u);
    struct Rate {
        uint32_t num, den;
        int frames;
        size_t samples;
    };
    // Each sum follows from 48000 samples per second, as 8008 over 5 × 1001/30000 s gives:
    // 60000/1001 → 800.8 per frame, 4004 in five; 25 fps → 1920; 50 fps → 960; 24000/1001 → 2002.
    // Frame 10 is then past the ten-frame sound.
    for (const Rate r : {Rate{60000, 1001, 5, 4004}, Rate{2500, 100, 1, 1920}, Rate{5000, 100, 1, 960},
                         Rate{24000, 1001, 1, 2002}}) {
        size_t sum = 0;
        for (int n = 0; n < r.frames; n++) {
            ASSERT_TRUE(reader.FrameAudio(n, r.num, r.den, out));
            sum += out.size() / 4;
        }
        EXPECT_EQ(sum, r.samples) << r.num;
    }
    // Past the end of the sound: nothing.
    EXPECT_FALSE(reader.FrameAudio(10, 30000, 1001, out));

    // Only one file, or an 8-bit second one: no sound, and the own folder's
    // "00.MXF" path to name.
    fs::remove(dir + "/CONTENTS/audio/0001AB01.MXF");
    // With one file left OpenSoundFiles fails and resets the count to 0.
    EXPECT_FALSE(reader.OpenSoundFiles(clip, &own));
    EXPECT_EQ(reader.SoundFileCount(), 0);
    EXPECT_EQ(own, dir + "/CONTENTS/VIDEO/0001AB00.MXF");
    sound.bits = 8;
    Write("CONTENTS/audio/0001AB01.MXF", mxftest::Make(sound, right));
    // An 8-bit second file is refused like a missing one.
    EXPECT_FALSE(reader.OpenSoundFiles(clip, &own));

    // In the clip's own folder.
    sound.bits = 16;
    // Sound files in the clip's own folder, at the path own named, are found as well.
    Write("CONTENTS/VIDEO/0001AB00.MXF", mxftest::Make(sound, left));
    Write("CONTENTS/VIDEO/0001AB01.MXF", mxftest::Make(sound, right));
    EXPECT_TRUE(reader.OpenSoundFiles(clip, &own));
    EXPECT_TRUE(rec.ui.boxes.empty());
}
