// Field pictures, which ffmpeg's encoder never makes: small streams written
// here macroblock by macroblock (I, P and B field pairs with field, 16x8 and
// dual-prime prediction, second fields predicted from their first field,
// skipped macroblocks), decoded by us and by ffmpeg to the same pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "mpeg2_stream_writer.h"
#include "video_test_support.h"

using namespace mpegtest;

namespace {

constexpr int kWidth = 128, kHeight = 96;
constexpr int kMbWidth = kWidth / 16, kFieldMbRows = kHeight / 32, kFieldLines = kHeight / 2;
constexpr int kFCode = 3;   // vector differences up to +-64 half samples

// Writes one field picture's slices and keeps the predictors as a decoder
// does.
class FieldPictureWriter {
public:
    FieldPictureWriter(StreamWriter& w, std::mt19937& rng, int type, int parity)
        : w_(w), rng_(rng), type_(type), parity_(parity)
    {
    }

    void Write()
    {
        for (int row = 0; row < kFieldMbRows; ++row) {
            w_.Slice(row, 4 + static_cast<int>(rng_() % 8));
            ResetPredictors();
            int skipped = 0;
            prevIntra_ = false;
            for (int col = 0; col < kMbWidth; ++col) {
                const bool edge = col == 0 || col == kMbWidth - 1;
                if (type_ != 1 && !edge && !prevIntra_ && SkipFits(16 * col, 16 * row) && rng_() % 5 == 0) {
                    // Skipped: P predicts from the same-parity field with a
                    // zero vector; B repeats the previous prediction.
                    ++skipped;
                    if (type_ == 2)
                        ResetVectors();
                    ResetDc();
                    continue;
                }
                w_.AddressIncrement(skipped + 1);
                skipped = 0;
                Macroblock(col, row);
            }
        }
    }

private:
    struct Vector {
        int x, y;
    };

    int Rand(int lo, int hi) { return lo + static_cast<int>(rng_() % static_cast<unsigned>(hi - lo + 1)); }

    // A skipped B macroblock repeats the previous one's directions with the
    // first vectors, as a 16-line field prediction: only where they fit.
    bool SkipFits(int x, int y) const
    {
        if (type_ != 3)
            return true;
        for (int s = 0; s < 2; ++s)
            if ((lastDirs_ >> s) & 1) {
                if (!Inside(x, y, 16, 16, Vector{pmv_[0][s][0], pmv_[0][s][1]}))
                    return false;
            }
        return true;
    }

    void ResetVectors()
    {
        for (auto& r : pmv_)
            for (auto& s : r)
                s[0] = s[1] = 0;
    }
    void ResetDc() { dc_[0] = dc_[1] = dc_[2] = 128; }
    void ResetPredictors()
    {
        ResetVectors();
        ResetDc();
    }

    // Whether a prediction of w x h at (x, y) in field lines with vector v
    // stays inside the reference field, for luma and 4:2:0 chroma.
    static bool Inside(int x, int y, int w, int h, Vector v)
    {
        auto fits = [](int pos, int mv, int size, int avail) {
            const int start = pos + (mv >> 1);
            return start >= 0 && start + size + (mv & 1) <= avail;
        };
        return fits(x, v.x, w, kWidth) && fits(y, v.y, h, kFieldLines) && fits(x / 2, v.x / 2, w / 2, kWidth / 2) &&
               fits(y / 2, v.y / 2, h / 2, kFieldLines / 2);
    }

    Vector RandomVector(int x, int y, int h)
    {
        for (;;) {
            const Vector v{Rand(-30, 30), Rand(-15, 15)};
            if (Inside(x, y, 16, h, v))
                return v;
        }
    }

    void WriteVector(int r, int s, Vector v)
    {
        w_.MotionDelta(v.x - pmv_[r][s][0], kFCode);
        w_.MotionDelta(v.y - pmv_[r][s][1], kFCode);
        pmv_[r][s][0] = v.x;
        pmv_[r][s][1] = v.y;
    }

    // The derived vector of field dual prime.
    Vector DualPrime(Vector v, int dx, int dy) const
    {
        auto half = [](int a) { return (a + (a > 0)) >> 1; };
        return {half(v.x) + dx, half(v.y) + dy + (parity_ == 0 ? -1 : 1)};
    }

    void Macroblock(int col, int row)
    {
        const int x = 16 * col, y = 16 * row;
        int kind = type_ == 1 ? 0 : Rand(0, type_ == 2 ? 4 : 5);
        if (kind == 3 && type_ == 2) {
            // Dual prime needs both its vectors inside.
            bool found = false;
            for (int tries = 0; tries < 50 && !found; ++tries) {
                const Vector v = RandomVector(x, y, 16);
                const int dx = Rand(-1, 1), dy = Rand(-1, 1);
                if (Inside(x, y, 16, 16, DualPrime(v, dx, dy))) {
                    found = true;
                    dual_ = {v, dx, dy};
                }
            }
            if (!found)
                kind = 1;
        }
        const bool coded = kind == 0 || rng_() % 3 != 0;
        if (kind == 0) {
            // Intra.
            w_.MacroblockType(type_, "Intra");
            prevIntra_ = true;
            ResetVectors();
            for (int k = 0; k < 6; ++k)
                Block(k, true);
            return;
        }
        prevIntra_ = false;
        ResetDc();
        const int cbp = coded ? Rand(1, 63) : 0;
        if (type_ == 2) {
            if (kind == 4) {
                // No motion compensation: zero vector from the same parity.
                w_.MacroblockType(2, "No MC, Coded");
                w_.CodedBlockPattern(cbp ? cbp : 1);
                Blocks(cbp ? cbp : 1);
                ResetVectors();
                return;
            }
            w_.MacroblockType(2, coded ? "MC, Coded" : "MC, Not Coded");
            Motion(kind, 0, x, y);
        } else {
            static const char* kTypes[3][2] = {{"Fwd, Not Coded", "Fwd, Coded"},
                                               {"Bwd, Not Coded", "Bwd, Coded"},
                                               {"Interp, Not Coded", "Interp, Coded"}};
            const int dir = Rand(0, 2);
            lastDirs_ = dir == 0 ? 1 : dir == 1 ? 2 : 3;
            w_.MacroblockType(3, kTypes[dir][coded]);
            const int motion = Rand(1, 2);   // field or 16x8 (no dual prime in B)
            w_.Put(motion, 2);
            if (dir != 1)
                Vectors(motion, 0, x, y);
            if (dir != 0)
                Vectors(motion, 1, x, y);
        }
        if (coded) {
            w_.CodedBlockPattern(cbp);
            Blocks(cbp);
        }
    }

    // P picture motion: kind 1 field, 2 16x8, 3 dual prime.
    void Motion(int kind, int s, int x, int y)
    {
        w_.Put(kind, 2);
        if (kind == 3) {
            WriteVectorDual(dual_.v, dual_.dx, dual_.dy);
            return;
        }
        Vectors(kind, s, x, y);
    }

    void WriteVectorDual(Vector v, int dx, int dy)
    {
        w_.MotionDelta(v.x - pmv_[0][0][0], kFCode);
        w_.DualPrimeDelta(dx);
        w_.MotionDelta(v.y - pmv_[0][0][1], kFCode);
        w_.DualPrimeDelta(dy);
        pmv_[0][0][0] = pmv_[1][0][0] = v.x;
        pmv_[0][0][1] = pmv_[1][0][1] = v.y;
    }

    // Field (1) or 16x8 (2) vectors of direction s.  A second P field picks
    // the opposite parity (its own frame's first field) half of the time.
    void Vectors(int motion, int s, int x, int y)
    {
        const int count = motion == 1 ? 1 : 2;
        for (int r = 0; r < count; ++r) {
            const int select = Rand(0, 1);
            w_.Put(select, 1);
            const Vector v = RandomVector(x, y + 8 * r, motion == 1 ? 16 : 8);
            WriteVector(r, s, v);
        }
        if (count == 1) {
            pmv_[1][s][0] = pmv_[0][s][0];
            pmv_[1][s][1] = pmv_[0][s][1];
        }
    }

    void Blocks(int cbp)
    {
        for (int k = 0; k < 6; ++k)
            if (cbp & (32 >> k))
                Block(k, false);
    }

    void Block(int k, bool intra)
    {
        int first = 0;
        if (intra) {
            const int comp = k < 4 ? 0 : k - 3;
            const int value = Rand(30, 225);
            w_.DcDifferential(comp, value - dc_[comp]);
            dc_[comp] = value;
            first = 1;
        }
        const int count = Rand(intra ? 0 : 1, 4);
        int pos = first - 1;
        for (int c = 0; c < count; ++c) {
            const int run = Rand(0, 5);
            if (pos + 1 + run > 63)
                break;
            pos += 1 + run;
            int level = Rand(1, 12) * (rng_() % 2 ? 1 : -1);
            w_.EscapeCoefficient(run, level);
        }
        if (!intra && pos < first)
            w_.EscapeCoefficient(0, 3);   // a coded block holds a coefficient
        w_.EndOfBlock();
    }

    StreamWriter& w_;
    std::mt19937& rng_;
    int type_, parity_;
    int pmv_[2][2][2] = {};
    int dc_[3] = {128, 128, 128};
    bool prevIntra_ = false;
    int lastDirs_ = 0;   // B: 1 forward, 2 backward, 3 both
    struct {
        Vector v;
        int dx, dy;
    } dual_{};
};

void FieldPair(StreamWriter& w, std::mt19937& rng, int type, int temporalReference, int firstParity)
{
    for (int f = 0; f < 2; ++f) {
        PictureCoding p;
        p.type = type;
        p.temporalReference = temporalReference;
        p.structure = (f == 0) == (firstParity == 0) ? 1 : 2;
        p.framePredFrameDct = 0;
        if (type >= 2)
            p.fCode[0][0] = p.fCode[0][1] = kFCode;
        if (type == 3)
            p.fCode[1][0] = p.fCode[1][1] = kFCode;
        w.Picture(p);
        FieldPictureWriter(w, rng, type, p.structure == 2 ? 1 : 0).Write();
    }
}

} // namespace

TEST(FieldPictures, DecodeToFfmpegsPictures)
{
    for (int seed : {1, 2, 3}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(static_cast<unsigned>(seed));
        StreamWriter w;
        w.SequenceHeader(kWidth, kHeight, 4);
        w.Gop();
        // Decode order I P B B P B B, top field first except for one pair.
        FieldPair(w, rng, 1, 0, 0);
        FieldPair(w, rng, 2, 3, 0);
        FieldPair(w, rng, 3, 1, 0);
        FieldPair(w, rng, 3, 2, 1);
        FieldPair(w, rng, 2, 6, 1);
        FieldPair(w, rng, 3, 4, 0);
        FieldPair(w, rng, 3, 5, 0);
        w.SequenceEnd();
        const std::string path = WriteTemp("fields-" + std::to_string(seed) + ".m2v", w.Bytes());
        const Decoded d = DecodeFile(path);
        EXPECT_EQ(d.end, mpeg::VideoRunEnd::Finished);
        ASSERT_EQ(d.frames.size(), 7u);
        EXPECT_EQ(FfprobeFrameCount(path), 7);
        EXPECT_EQ(CountFrames(path), 7);
        const PsnrResult r = PsnrAgainstFfmpeg(d, path, "fields-" + std::to_string(seed));
        ASSERT_TRUE(r.error.empty()) << r.error;
        EXPECT_EQ(r.frames, 7);
        for (int p = 0; p < 3; ++p)
            EXPECT_GE(r.worst[p], 50.0) << "plane " << p;
    }
}
