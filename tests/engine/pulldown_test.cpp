// Pulldown removal and addition on synthetic pictures: the cadence scores,
// the phase choice over whole telecined sequences (one and two passes, every
// cadence start, lossy copies, the end of a movie), the five-frame layouts,
// and the intake of single pictures.
#include <gtest/gtest.h>

#include <map>
#include <numeric>

#include "engine/pulldown.h"
#include "engine/pulldown_intake.h"
#include "engine/source_info.h"
#include "filter_test_frames.h"

using namespace filtertest;

namespace {

using Frame = std::vector<uint8_t>;

constexpr int kPattern32[4] = {2, 3, 2, 3};
constexpr int kPattern2332[4] = {2, 3, 3, 2};

// Film frames: a fixed random background with a block whose value changes
// with the frame number, so that neighbouring frames differ a little (less
// than the noise of a lossy copy, as film often does), and the frame number in the first pixel, so that every frame
// differs from every other.  Values stay within 20..235, clear of the ends
// where noise would wrap.
std::vector<Frame> MakeFilm(const FrameFilters& f, int count)
{
    const FrameGeometry& g = f.Geometry();
    std::vector<Frame> film;
    for (int i = 0; i < count; ++i) {
        Frame frame(FrameBytes(f));
        std::mt19937 gen(7);
        for (auto& b : frame)
            b = uint8_t(gen() % 200 + 20);
        for (int y = 8; y < 16; ++y)
            for (int x = 0; x < 48; ++x)
                frame[y * g.RowBytes() + size_t(x)] = uint8_t(40 + (10 * i) % 160);
        frame[0] = uint8_t(100 + i);
        film.push_back(std::move(frame));
    }
    return film;
}

// The film frame of each field of a pulldown pattern, in time order.
std::vector<int> Fields(size_t filmFrames, const int (&pattern)[4])
{
    std::vector<int> fields;
    for (size_t i = 0; i < filmFrames; ++i)
        for (int c = 0; c < pattern[i % 4]; ++c)
            fields.push_back(int(i));
    return fields;
}

// The first film frame with both fields in the interlaced frames from `cut` on.
int FirstWholeFilmFrame(size_t filmFrames, const int (&pattern)[4], int cut)
{
    const std::vector<int> fields = Fields(filmFrames, pattern);
    std::map<int, int> count;
    for (size_t k = size_t(2 * cut); k < fields.size(); ++k)
        if (++count[fields[k]] == 2)
            return fields[k];
    return -1;
}

// Interlaced frames of a pulldown pattern (fields per film frame, repeated);
// the lines of parity `firstParity` carry the first field of each frame.
std::vector<Frame> Telecine(const FrameFilters& f, const std::vector<Frame>& film, const int (&pattern)[4],
                            int firstParity)
{
    const std::vector<int> fields = Fields(film.size(), pattern);
    const size_t rowBytes = f.Geometry().RowBytes();
    std::vector<Frame> frames;
    for (size_t k = 0; k + 1 < fields.size(); k += 2) {
        Frame frame(FrameBytes(f));
        for (int y = 0; y < f.Geometry().SourceHeight; ++y) {
            const int from = (y & 1) == firstParity ? fields[k] : fields[k + 1];
            std::memcpy(frame.data() + y * rowBytes, film[from].data() + y * rowBytes, rowBytes);
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Removes pulldown from `frames` group by group as the frame loop does
// (F[0] the untouched frame before the group, a copy of F[1] at the start;
// copies of the last frame past the end) and returns the frames written and
// the phase of each group.  With two passes the first one only scores.
struct Removal {
    std::vector<Frame> output;
    std::vector<int> phases;
};

Removal Remove(PulldownCadence& cadence, const std::vector<Frame>& frames, int parity, bool twoPass)
{
    Removal r;
    const size_t n = frames.size();
    std::vector<Frame> slots(7);
    uint8_t* F[7];
    for (int pass = twoPass ? 2 : 1; pass >= 1; --pass) {
        RunValues().PulldownPassCount = pass;
        Frame before;
        for (size_t first = 0; first < n; first += 5) {
            for (int s = 1; s <= 6; ++s)
                slots[s] = frames[std::min(first + s - 1, n - 1)];
            slots[0] = first == 0 ? slots[1] : before;
            before = slots[5];
            for (int s = 0; s < 7; ++s)
                F[s] = slots[s].data();
            unsigned flags = first == 0 ? unsigned(PulldownCadence::kFirstGroup) : 0u;
            if (first + 6 > n)
                flags |= PulldownCadence::kPastEnd;
            int list[4];
            const int count = cadence.PickPulldownPhase(F, list, parity, flags);
            if (pass == 2) {
                EXPECT_EQ(count, 0);
                continue;
            }
            EXPECT_EQ(count, 4);
            r.phases.push_back(cadence.Phase());
            for (int i = 0; i < count; ++i)
                r.output.emplace_back(F[list[i]], F[list[i]] + slots[0].size());
        }
    }
    return r;
}

// The film frame that each output frame equals, -1 for none.
std::vector<int> FilmIndices(const std::vector<Frame>& output, const std::vector<Frame>& film)
{
    std::map<Frame, int> index;
    for (size_t i = 0; i < film.size(); ++i)
        index.emplace(film[i], int(i));
    std::vector<int> result;
    for (const Frame& o : output) {
        auto it = index.find(o);
        result.push_back(it == index.end() ? -1 : it->second);
    }
    return result;
}

void AddNoise(std::vector<Frame>& frames, uint32_t seed)
{
    std::mt19937 gen(seed);
    for (Frame& frame : frames)
        for (auto& b : frame)
            b = uint8_t(int(b) + int(gen() % 9) - 4);
}

class Pulldown : public testing::Test {
protected:
    void SetUp() override
    {
        filters_ = MakeFilters(64, 40, false);
        RunValues().PulldownPassCount = 1;
    }
    void TearDown() override
    {
        Options() = ProcessOptions{};
        RunValues().PulldownPassCount = 1;
    }
    std::unique_ptr<FrameFilters> filters_;
};

} // namespace

TEST(PulldownScores, SquaredDifferenceSse2EqualsPlain)
{
    std::mt19937 gen(3);
    std::vector<uint8_t> a(1920 * 3 + 64), b(a.size());
    for (int round = 0; round < 300; ++round) {
        const int kind = round % 3;
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = kind == 0 ? uint8_t(gen()) : kind == 1 ? 255 : uint8_t((i & 1) ? 255 : 0);
            b[i] = kind == 0 ? uint8_t(gen()) : kind == 1 ? 0 : uint8_t((i & 1) ? 0 : 255);
        }
        const int offset = int(gen() % 16);
        for (int step : {1, 2}) {
            const int n = step == 1 ? int(gen() % (1920 * 3)) : int(gen() % 1921);
            EXPECT_EQ(SquaredDifferenceSse2(a.data() + offset, b.data() + offset, n, step),
                      SquaredDifferencePlain(a.data() + offset, b.data() + offset, n, step))
                << "n " << n << " step " << step;
        }
    }
    // The largest row: every byte 255 apart.
    std::fill(a.begin(), a.end(), 255);
    std::fill(b.begin(), b.end(), 0);
    EXPECT_EQ(SquaredDifferenceSse2(a.data(), b.data(), 1920 * 3, 1), 1920u * 3 * 65025);
}

TEST_F(Pulldown, ScoresReadTheirLinesOnly)
{
    // Frames that differ only on one line: a field match score of the
    // other parity is 0; the per-line shift drops small differences.
    PulldownCadence cadence(*filters_);
    Frame a(FrameBytes(*filters_), 100), b = a;
    uint8_t* F[2] = {a.data(), b.data()};
    const size_t rowBytes = filters_->Geometry().RowBytes();
    std::memset(b.data() + 7 * rowBytes, 110, rowBytes);   // odd line 7: 64 x 3 x 100
    EXPECT_EQ(cadence.FieldMatchScore(F, 1, 0, 1), 64 * 3 * 100 / 256);
    EXPECT_EQ(cadence.FieldMatchScore(F, 0, 0, 1), 0);
    std::memset(b.data() + 7 * rowBytes, 101, rowBytes);   // 192 per line: below 256
    EXPECT_EQ(cadence.FieldMatchScore(F, 1, 0, 1), 0);
    // Line 1 and the last lines are never read (lines 3 .. h - 3 for odd).
    std::memset(b.data() + 7 * rowBytes, 100, rowBytes);
    for (int y : {0, 1, 38, 39})
        std::memset(b.data() + y * rowBytes, 0, rowBytes);
    EXPECT_EQ(cadence.FieldMatchScore(F, 1, 0, 1), 0);
    EXPECT_EQ(cadence.FieldMatchScore(F, 0, 0, 1), 0);

    // YUV: luma only.
    auto yuv = MakeFilters(64, 40, true);
    PulldownCadence yuvCadence(*yuv);
    Frame c(FrameBytes(*yuv), 100), d = c;
    uint8_t* G[2] = {c.data(), d.data()};
    const size_t yuvRow = yuv->Geometry().RowBytes();
    for (size_t i = 0; i < yuvRow; ++i)
        d[9 * yuvRow + i] = uint8_t((i & 1) ? 0 : 120);
    EXPECT_EQ(yuvCadence.FieldMatchScore(G, 1, 0, 1), 64 * 400 / 256);
}

TEST_F(Pulldown, EqualFramesDropTheFirstFrame)
{
    for (auto option : {&ProcessOptions::Remove32Pulldown, &ProcessOptions::Remove2332Pulldown}) {
        Options().*option = 1;
        PulldownCadence cadence(*filters_);
        std::vector<Frame> frames(7, Frame(FrameBytes(*filters_), 77));
        uint8_t* F[7];
        for (int i = 0; i < 7; ++i)
            F[i] = frames[i].data();
        int list[4];
        EXPECT_EQ(cadence.PickPulldownPhase(F, list, 1, 0), 4);
        EXPECT_EQ(cadence.Phase(), 0);
        EXPECT_EQ(std::vector<int>(list, list + 4), (std::vector<int>{2, 3, 4, 5}));
        Options() = ProcessOptions{};
    }
}

TEST_F(Pulldown, RemovalGivesBackTheFilmAtEveryCadenceStart)
{
    // 48 film frames: 60 interlaced frames; with 0 to 4 leading frames cut
    // off, every output frame is a film frame in order (the padded end
    // repeats the last), except the first of a 3:2 sequence that begins on
    // its second mixed frame, whose other half is not in the sequence.
    const std::vector<Frame> film = MakeFilm(*filters_, 48);
    struct Case {
        int32_t ProcessOptions::*option;
        const int (&pattern)[4];
    };
    const Case cases[] = {{&ProcessOptions::Remove32Pulldown, kPattern32},
                          {&ProcessOptions::Remove2332Pulldown, kPattern2332}};
    for (const Case& c : cases)
        for (int parity : {1, 0})
            for (bool twoPass : {false, true})
                for (int cut = 0; cut <= 4; ++cut) {
                    SCOPED_TRACE(testing::Message() << (c.pattern[2] == 3 ? "2:3:3:2" : "3:2") << " parity "
                                                    << parity << (twoPass ? " two passes" : " one pass")
                                                    << " cut " << cut);
                    Options() = ProcessOptions{};
                    Options().*c.option = 1;
                    Options().TwoPassPulldown = twoPass;
                    std::vector<Frame> frames = Telecine(*filters_, film, c.pattern, parity);
                    ASSERT_EQ(frames.size(), 60u);
                    frames.erase(frames.begin(), frames.begin() + cut);
                    PulldownCadence cadence(*filters_);
                    const Removal r = Remove(cadence, frames, parity, twoPass);
                    EXPECT_EQ(r.output.size(), size_t(4 * ((frames.size() + 4) / 5)));
                    const std::vector<int> idx = FilmIndices(r.output, film);
                    const bool mixedStart = c.pattern[2] == 2 && cut == 3;
                    size_t k = 0;
                    if (mixedStart) {
                        EXPECT_EQ(idx[0], -1);
                        k = 1;
                    }
                    // The first film frame whose fields are both there.
                    ASSERT_EQ(idx[k], FirstWholeFilmFrame(film.size(), c.pattern, cut));
                    for (++k; k < idx.size(); ++k) {
                        if (idx[k] == idx[k - 1] && idx[k] == 47)
                            continue;
                        ASSERT_EQ(idx[k], idx[k - 1] + 1) << "output " << k;
                    }
                    EXPECT_EQ(idx.back(), 47);
                    if (cut == 0) {
                        std::vector<int> all(48);
                        std::iota(all.begin(), all.end(), 0);
                        EXPECT_EQ(idx, all);
                    }
                    if (twoPass) {
                        for (int phase : r.phases)
                            EXPECT_EQ(phase, r.phases[0]);
                    }
                }
}

TEST_F(Pulldown, LossyFramesFindTheSamePhasesAsExactOnes)
{
    // Copies with a little noise (as a lossy codec leaves them): in the
    // first group, where F[0] is a copy of F[1], the candidate that compares
    // the two must not win because half of its score is free; and a group
    // that ends in copies past the end keeps the phase before it.
    const std::vector<Frame> film = MakeFilm(*filters_, 48);
    for (auto option : {&ProcessOptions::Remove32Pulldown, &ProcessOptions::Remove2332Pulldown})
        for (int parity : {1, 0})
            for (int cut = 0; cut <= 4; ++cut) {
                SCOPED_TRACE(testing::Message() << "parity " << parity << " cut " << cut);
                Options() = ProcessOptions{};
                Options().*option = 1;
                const int(&pattern)[4] = option == &ProcessOptions::Remove32Pulldown ? kPattern32 : kPattern2332;
                std::vector<Frame> frames = Telecine(*filters_, film, pattern, parity);
                frames.erase(frames.begin(), frames.begin() + cut);
                frames.resize(frames.size() - 2);   // a last group of three frames
                PulldownCadence exact(*filters_);
                const std::vector<int> want = Remove(exact, frames, parity, false).phases;
                AddNoise(frames, 11 + cut);
                PulldownCadence lossy(*filters_);
                const std::vector<int> got = Remove(lossy, frames, parity, false).phases;
                EXPECT_EQ(got, want);
                // The cadence never changes: neither do the phases.
                for (int phase : got)
                    EXPECT_EQ(phase, got[0]);
            }
}

TEST_F(Pulldown, TwoPassOptionWithOnePassScoresEachGroup)
{
    // "2-pass Pulldown Removal" with a source that is not 30 frames per
    // second runs once: each group is scored, not given phase 0.
    const std::vector<Frame> film = MakeFilm(*filters_, 16);
    Options().Remove32Pulldown = 1;
    Options().TwoPassPulldown = 1;
    std::vector<Frame> frames = Telecine(*filters_, film, kPattern32, 1);
    PulldownCadence cadence(*filters_);
    const Removal r = Remove(cadence, frames, 1, false);
    EXPECT_EQ(r.phases, (std::vector<int>{2, 2, 2, 2}));
    const std::vector<int> idx = FilmIndices(r.output, film);
    EXPECT_EQ(idx, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));

    // Sums from a first pass choose; a reset forgets them.
    RunValues().PulldownPassCount = 2;
    uint8_t* F[7];
    std::vector<Frame> group(frames.begin(), frames.begin() + 7);
    for (int i = 0; i < 7; ++i)
        F[i] = group[i].data();
    int list[4];
    EXPECT_EQ(cadence.PickPulldownPhase(F, list, 1, 0), 0);
    // Frames 1 to 5 of the sequence: the second of them is dropped.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(cadence.Sums()[k] == 0, k == 1) << k;
    cadence.ResetPulldownSums();
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(cadence.Sums()[k], 0);
}

TEST_F(Pulldown, FieldRepairTakesTheOtherFieldOfTheDroppedFrame)
{
    // Phase 4: the frame after the previous group's dropped frame, F[1],
    // takes the field of F[0] that is not the first field, for both parities.
    Options().Remove32Pulldown = 1;
    const size_t rowBytes = filters_->Geometry().RowBytes();
    for (int parity : {1, 0}) {
        // F[4] and F[5] share the first field, F[1] and F[2] the second.
        std::vector<Frame> frames(7, Frame(FrameBytes(*filters_)));
        for (int i = 0; i < 7; ++i)
            for (int y = 0; y < 40; ++y)
                std::memset(frames[i].data() + y * rowBytes, 10 * i + (y & 1), rowBytes);
        for (int y = parity; y < 40; y += 2)
            std::memcpy(frames[5].data() + y * rowBytes, frames[4].data() + y * rowBytes, rowBytes);
        for (int y = 1 - parity; y < 40; y += 2)
            std::memcpy(frames[2].data() + y * rowBytes, frames[1].data() + y * rowBytes, rowBytes);
        uint8_t* F[7];
        for (int i = 0; i < 7; ++i)
            F[i] = frames[i].data();
        PulldownCadence cadence(*filters_);
        int list[4];
        ASSERT_EQ(cadence.PickPulldownPhase(F, list, parity, 0), 4);
        EXPECT_EQ(cadence.Phase(), 4);
        EXPECT_EQ(std::vector<int>(list, list + 4), (std::vector<int>{1, 2, 3, 4}));
        for (int y = 0; y < 40; ++y)
            EXPECT_EQ(frames[1][y * rowBytes], (y & 1) == parity ? 10 + (y & 1) : (y & 1)) << y;
    }
}

TEST_F(Pulldown, AdditionLaysOutFiveFrames)
{
    // Per output frame, the film frame (P1..P4 = 1..4) of its even and of
    // its odd lines.
    struct Case {
        bool is2332;
        int order;
        int source[5][2];
    };
    const Case cases[] = {
        {false, 2, {{1, 1}, {2, 2}, {3, 2}, {4, 3}, {4, 4}}},
        {false, 1, {{1, 1}, {2, 2}, {2, 3}, {3, 4}, {4, 4}}},
        {true, 2, {{1, 1}, {2, 2}, {3, 2}, {3, 3}, {4, 4}}},
        {true, 1, {{1, 1}, {2, 2}, {2, 3}, {3, 3}, {4, 4}}},
    };
    // At the source size, and at a larger working size (an enlarged
    // picture): every line of the larger frames takes part.
    for (const Case& c : cases)
        for (bool larger : {false, true}) {
            SCOPED_TRACE(testing::Message() << (c.is2332 ? "2:3:3:2" : "3:2") << " order " << c.order
                                            << (larger ? " larger" : ""));
            const int w = larger ? 128 : 64, h = larger ? 80 : 40;
            filters_->SetWorkingSize(h, w);
            const size_t rowBytes = size_t(w) * 3;
            std::vector<Frame> frames(5, Frame(rowBytes * h, 0));
            for (int i = 0; i < 4; ++i)
                for (int y = 0; y < h; ++y)
                    std::memset(frames[i].data() + y * rowBytes, i + 1, rowBytes);
            uint8_t* F[5];
            for (int i = 0; i < 5; ++i)
                F[i] = frames[i].data();
            PulldownCadence cadence(*filters_);
            if (c.is2332)
                cadence.MakePulldownGroup2332(F, c.order);
            else
                cadence.MakePulldownGroup(F, c.order);
            for (int out = 0; out < 5; ++out)
                for (int y = 0; y < h; ++y)
                    for (size_t x : {size_t(0), rowBytes - 1})
                        ASSERT_EQ(frames[out][y * rowBytes + x], c.source[out][y & 1])
                            << "frame " << out << " line " << y;
        }
}

TEST_F(Pulldown, FlickerRemovalBeforeTheAdditionFollowsTheLineFilter)
{
    // One white line on black; each strength gives its neighbours the line
    // filter's weights.
    const int expected[5][3] = {{0, 255, 0}, {42, 170, 42}, {51, 153, 51}, {63, 127, 63}, {72, 109, 72}};
    const size_t rowBytes = filters_->Geometry().RowBytes();
    for (int strength = 0; strength <= 4; ++strength) {
        Options().FlickerRemoval = strength;
        std::vector<Frame> frames(4, Frame(FrameBytes(*filters_), 0));
        uint8_t* F[4];
        for (int i = 0; i < 4; ++i) {
            std::memset(frames[i].data() + 20 * rowBytes, 255, rowBytes);
            F[i] = frames[i].data();
        }
        PulldownCadence cadence(*filters_);
        cadence.FilterPulldownFrames(F);
        for (int i = 0; i < 4; ++i)
            for (int y = 19; y <= 21; ++y)
                EXPECT_EQ(frames[i][y * rowBytes + 5], expected[strength][y - 19])
                    << "strength " << strength << " line " << y;
    }
}

TEST_F(Pulldown, IntakeDeliversEveryGroupOfAStream)
{
    // Bottom-up pictures of a stream whose first field is the bottom one:
    // with an even height the first field's lines are the even lines of
    // the picture as stored.  100 pictures give 80 frames: none for
    // pictures 0 to 4, four at every fifth picture, the last four from the
    // flush.
    const std::vector<Frame> film = MakeFilm(*filters_, 80);
    for (auto option : {&ProcessOptions::Remove32Pulldown, &ProcessOptions::Remove2332Pulldown})
        for (int parity : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "parity " << parity);
            Options() = ProcessOptions{};
            Options().*option = 1;
            const int(&pattern)[4] = option == &ProcessOptions::Remove32Pulldown ? kPattern32 : kPattern2332;
            const std::vector<Frame> pictures = Telecine(*filters_, film, pattern, parity);
            ASSERT_EQ(pictures.size(), 100u);
            FrameFilters filters(Frames());
            PulldownCadence cadence(filters);
            PulldownIntake intake(filters, cadence);
            std::vector<Frame> output;
            int list[4];
            for (int n = 0; n < 100; ++n) {
                const int count = intake.Take(pictures[n].data(), 40, 64, 3, list, n, parity);
                EXPECT_EQ(count, n > 0 && n % 5 == 0 ? 4 : 0) << n;
                for (int i = 0; i < count; ++i)
                    output.emplace_back(intake.Buffers()[list[i]], intake.Buffers()[list[i]] + pictures[n].size());
            }
            const int count = intake.Flush(list);
            ASSERT_EQ(count, 4);
            for (int i = 0; i < count; ++i)
                output.emplace_back(intake.Buffers()[list[i]], intake.Buffers()[list[i]] + pictures[0].size());
            EXPECT_EQ(intake.Flush(list), 0);
            std::vector<int> all(80);
            std::iota(all.begin(), all.end(), 0);
            EXPECT_EQ(FilmIndices(output, film), all);
        }
}

TEST_F(Pulldown, IntakeFlushPadsEveryGroupLength)
{
    // 1 to 12 pictures: 4 frames for every group begun, the padding copies
    // of the last picture; 60i to 24P too.
    Options().Convert60iTo24P = 1;
    std::vector<Frame> pictures;
    for (int i = 0; i < 12; ++i)
        pictures.emplace_back(64 * 40 * 3, uint8_t(10 * i + 5));
    for (int total = 1; total <= 12; ++total) {
        FrameFilters filters(Frames());
        PulldownCadence cadence(filters);
        PulldownIntake intake(filters, cadence);
        int list[4];
        int frames = 0;
        for (int n = 0; n < total; ++n)
            frames += intake.Take(pictures[n].data(), 40, 64, 3, list, n, 1);
        frames += intake.Flush(list);
        EXPECT_EQ(frames, 4 * ((total + 4) / 5)) << total;
    }
    // Pictures that the buffers cannot hold are refused.
    FrameFilters filters(Frames());
    PulldownCadence cadence(filters);
    PulldownIntake intake(filters, cadence);
    int list[4];
    EXPECT_EQ(intake.Take(pictures[0].data(), 1300, 1920, 3, list, 0, 1), 0);
    EXPECT_EQ(intake.Take(pictures[0].data(), 40, 64, 4, list, 0, 1), 0);
    EXPECT_EQ(intake.Flush(list), 0);
}
