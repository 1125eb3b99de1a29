#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "hdcodec/inverse_dct.h"

using namespace hdcodec;

namespace {

struct alignas(16) Block {
    int16_t v[64] = {};
};

Block RunSse2(Block b)
{
    InverseDctSse2(b.v);
    return b;
}

Block RunPlain(Block b)
{
    InverseDctPlain(b.v);
    return b;
}

// The random numbers of the IEEE 1180 procedure (32-bit state).
class Ieee1180Random {
public:
    long Next(long low, long high)
    {
        state_ = state_ * 1103515245u + 12345u;
        const long i = static_cast<long>(state_ & 0x7ffffffe);
        double x = static_cast<double>(i) / static_cast<double>(0x7fffffff);
        x *= static_cast<double>(low + high + 1);
        return static_cast<long>(x) - low;
    }

private:
    uint32_t state_ = 1;
};

// Basis values: Cu(u) * cos((2x + 1) u pi / 16), [x][u].
struct Basis {
    double c[8][8];
    Basis()
    {
        for (int x = 0; x < 8; ++x)
            for (int u = 0; u < 8; ++u)
                c[x][u] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16);
    }
};
const Basis kBasis;

// Separable double-precision transform (rows, then columns): forward when
// inverse is false.
void DctDouble(const double in[64], double out[64], bool inverse)
{
    auto basis = [&](int k, int n) { return inverse ? kBasis.c[n][k] : kBasis.c[k][n]; };
    double t[64];
    for (int r = 0; r < 8; ++r)
        for (int n = 0; n < 8; ++n) {
            double s = 0;
            for (int k = 0; k < 8; ++k)
                s += in[8 * r + k] * basis(k, n);
            t[8 * r + n] = s;
        }
    for (int n = 0; n < 8; ++n)
        for (int col = 0; col < 8; ++col) {
            double s = 0;
            for (int k = 0; k < 8; ++k)
                s += t[8 * k + col] * basis(k, n);
            out[8 * n + col] = s;
        }
}

long Clip(double v, long low, long high)
{
    const long r = std::lround(v);
    return r < low ? low : r > high ? high : r;
}

} // namespace

TEST(InverseDct, EdgeCases)
{
    struct Case {
        const char* what;
        int index;
        int16_t value;
        int16_t rows[8][8];
        bool rowsOnly;    // rows[r][0] holds the value of every sample of row r
    };
    const Case cases[] = {
        {"all zero", 0, 0, {{0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}}, true},
        {"DC 8", 0, 8, {{1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}}, true},
        {"DC -8", 0, -8, {{-1}, {-1}, {-1}, {-1}, {-1}, {-1}, {-1}, {-1}}, true},
        {"DC 12", 0, 12, {{2}, {2}, {2}, {1}, {1}, {2}, {2}, {2}}, true},
        {"DC 4", 0, 4, {{1}, {1}, {1}, {0}, {0}, {1}, {1}, {1}}, true},
        {"DC 800", 0, 800, {{100}, {100}, {100}, {100}, {100}, {100}, {100}, {100}}, true},
        {"DC 32767", 0, 32767, {{511}, {511}, {511}, {511}, {511}, {511}, {511}, {511}}, true},
        {"first horizontal frequency 64", 1, 64, {}, false},
    };
    const int16_t horizontal[8] = {11, 9, 6, 2, -2, -6, -9, -11};
    for (const Case& c : cases) {
        Block in;
        in.v[c.index] = c.value;
        for (const Block& out : {RunSse2(in), RunPlain(in)})
            for (int r = 0; r < 8; ++r)
                for (int k = 0; k < 8; ++k)
                    EXPECT_EQ(out.v[8 * r + k], c.rowsOnly ? c.rows[r][0] : horizontal[k])
                        << c.what << " row " << r << " column " << k;
    }
}

// IEEE 1180-1990 accuracy test: three input ranges, both signs, 10000 blocks.
TEST(InverseDct, Ieee1180Accuracy)
{
    struct Range {
        long low, high;
    } ranges[] = {{256, 255}, {5, 5}, {300, 300}};
    for (const Range& range : ranges)
        for (int sign : {1, -1}) {
            SCOPED_TRACE("range " + std::to_string(range.low) + " sign " + std::to_string(sign));
            Ieee1180Random rng;
            double sumErr[64] = {}, sumSq[64] = {};
            long peak = 0;
            const int blocks = 10000;
            for (int n = 0; n < blocks; ++n) {
                double pixels[64], coefs[64], refIn[64], ref[64];
                for (double& p : pixels)
                    p = static_cast<double>(sign * rng.Next(range.low, range.high));
                DctDouble(pixels, coefs, false);
                Block test;
                for (int k = 0; k < 64; ++k) {
                    refIn[k] = static_cast<double>(Clip(coefs[k], -2048, 2047));
                    test.v[k] = static_cast<int16_t>(refIn[k]);
                }
                DctDouble(refIn, ref, true);
                InverseDctSse2(test.v);
                for (int k = 0; k < 64; ++k) {
                    const long want = Clip(ref[k], -256, 255);
                    const long got = Clip(test.v[k], -256, 255);
                    const long e = got - want;
                    peak = std::max(peak, std::labs(e));
                    sumErr[k] += static_cast<double>(e);
                    sumSq[k] += static_cast<double>(e * e);
                }
            }
            EXPECT_LE(peak, 1);
            double totalErr = 0, totalSq = 0;
            for (int k = 0; k < 64; ++k) {
                EXPECT_LE(sumSq[k] / blocks, 0.06) << "mean square error at " << k;
                EXPECT_LE(std::fabs(sumErr[k]) / blocks, 0.015) << "mean error at " << k;
                totalErr += sumErr[k];
                totalSq += sumSq[k];
            }
            EXPECT_LE(totalSq / (64.0 * blocks), 0.02);
            EXPECT_LE(std::fabs(totalErr) / (64.0 * blocks), 0.0015);
        }
}

TEST(InverseDct, Sse2EqualsPlain)
{
    std::vector<Block> inputs;
    std::mt19937 rng(1180);
    for (int n = 0; n < 20000; ++n) {
        Block b;
        const int kind = n % 4;
        for (int16_t& v : b.v) {
            if (kind == 0)
                v = static_cast<int16_t>(static_cast<int>(rng() % 65536) - 32768);
            else if (kind == 1)
                v = static_cast<int16_t>(static_cast<int>(rng() % 4096) - 2048);
            else if (kind == 2)
                v = (rng() % 2) ? static_cast<int16_t>(static_cast<int>(rng() % 3) ? 32767 : -32768) : 0;
            else
                v = (rng() % 8) == 0 ? static_cast<int16_t>(static_cast<int>(rng() % 512) - 256) : 0;
        }
        inputs.push_back(b);
    }
    for (int16_t value : {int16_t(-32768), int16_t(32767)}) {
        Block all, dc, alternate;
        for (int k = 0; k < 64; ++k) {
            all.v[k] = value;
            alternate.v[k] = (k % 2) ? value : static_cast<int16_t>(-1 - value);
        }
        dc.v[0] = value;
        inputs.push_back(all);
        inputs.push_back(dc);
        inputs.push_back(alternate);
    }
    inputs.push_back(Block{});
    for (size_t n = 0; n < inputs.size(); ++n) {
        const Block a = RunSse2(inputs[n]);
        const Block b = RunPlain(inputs[n]);
        ASSERT_EQ(std::memcmp(a.v, b.v, sizeof a.v), 0) << "input " << n;
    }
}
