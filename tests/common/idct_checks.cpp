/*
 * Supplies the inverse-DCT tests with an accuracy check and a set of input blocks.
 * `ExpectIeee1180Accuracy` draws random pixel blocks with a fixed-seed generator and runs them
 * through the double-precision forward transform. It rounds and clamps the coefficients, then
 * feeds the same integers to both the double-precision inverse and the transform under test. It
 * gathers the error per coefficient and in total, and reports against fixed limits through
 * GoogleTest. `IdctEqualityInputs` only builds blocks: seeded random ones of five kinds, then
 * fixed extreme patterns, then an all-zero block, for comparing a SIMD transform with its plain
 * version.
 */
#include "common/idct_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace testsupport {

namespace {

// The random numbers of the IEEE 1180 procedure (32-bit state).
class Ieee1180Random {
public:
    // Advances a 32-bit linear congruential state, keeps bits below bit 31 with bit 0 cleared, and
    // scales them to [0, 1) times low+high+1, truncating and subtracting low; for low = high = 5
    // that gives 0..10 minus 5, so -5..5.
    long Next(long low, long high)
    {
        state_ = state_ * 1103515245u + 12345u;
        const long i = static_cast<long>(state_ & 0x7ffffffe);
        double x = static_cast<double>(i) / static_cast<double>(0x7fffffff);
        x *= static_cast<double>(low + high + 1);
        return static_cast<long>(x) - low;
    }

private:
    // Each (range, sign) pass makes a new generator starting from 1, so every pass sees the same
    // sequence.
    uint32_t state_ = 1;
};

// Basis values: Cu(u) * cos((2x + 1) u pi / 16), [x][u].
struct Basis {
    // Orthonormal basis: the DC column uses sqrt(1/8) and every other column uses 1/2.
    double c[8][8];
    Basis()
    {
        for (int x = 0; x < 8; ++x)
            for (int u = 0; u < 8; ++u)
                c[x][u] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16);
    }
};
// Built once, during static initialisation.
const Basis kBasis;

// Separable double-precision transform (rows, then columns): forward when
// inverse is false.
void DctDouble(const double in[64], double out[64], bool inverse)
{
    // The forward transform uses c[k][n] so output n is a frequency; the inverse swaps the
    // indices. Rows go through t, then columns go into out.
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

// lround rounds halves away from zero before the clamp, so 2047.6 becomes 2048 and then 2047.
long Clip(double v, long low, long high)
{
    const long r = std::lround(v);
    return r < low ? low : r > high ? high : r;
}

} // namespace

void ExpectIeee1180Accuracy(void (*idct)(int16_t* block))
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
                alignas(16) int16_t test[64];
                for (int k = 0; k < 64; ++k) {
                    // The reference inverse and the transform under test start from the same
                    // rounded, clamped integers.
                    refIn[k] = static_cast<double>(Clip(coefs[k], -2048, 2047));
                    test[k] = static_cast<int16_t>(refIn[k]);
                }
                DctDouble(refIn, ref, true);
                idct(test);
                for (int k = 0; k < 64; ++k) {
                    const long want = Clip(ref[k], -256, 255);
                    // Both outputs are clipped to -256..255 before the difference, so errors
                    // beyond that range are not counted.
                    const long got = Clip(test[k], -256, 255);
                    const long e = got - want;
                    peak = std::max(peak, std::labs(e));
                    sumErr[k] += static_cast<double>(e);
                    sumSq[k] += static_cast<double>(e * e);
                }
            }
            // Over 10000 blocks, every error is at most 1 in size, and each coefficient's mean
            // square and mean errors stay within 0.06 and 0.015. Over all 640000 values the limits
            // are 0.02 and 0.0015.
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
    // All-zero input gives all-zero output.
    alignas(16) int16_t zero[64] = {};
    idct(zero);
    for (int16_t v : zero)
        EXPECT_EQ(v, 0);
}

// Returns randomBlocks random blocks, then 16 fixed patterns, then one zero block; randomBlocks =
// 10 gives 27 blocks. The same seed always gives the same blocks.
std::vector<CoefficientBlock> IdctEqualityInputs(unsigned seed, int randomBlocks)
{
    std::vector<CoefficientBlock> inputs;
    std::mt19937 rng(seed);
    auto value = [&](int kind) -> int16_t {
        // The kind cycles with n % 5, so consecutive blocks alternate between the five kinds.
        switch (kind) {
        case 0: return static_cast<int16_t>(static_cast<int>(rng() % 65536) - 32768);
        case 1: return static_cast<int16_t>(static_cast<int>(rng() % 4096) - 2048);
        // Half the values are zero, and the rest are 2047 two times in three, otherwise -2048.
        case 2: return (rng() % 2) ? static_cast<int16_t>(rng() % 3 ? 2047 : -2048) : 0;
        case 3: return (rng() % 2) ? static_cast<int16_t>(rng() % 3 ? 32767 : -32768) : 0;
        // One value in eight is nonzero, drawn from -256..255.
        default: return (rng() % 8) == 0 ? static_cast<int16_t>(static_cast<int>(rng() % 512) - 256) : 0;
        }
    };
    for (int n = 0; n < randomBlocks; ++n) {
        CoefficientBlock b;
        for (int16_t& v : b)
            v = value(n % 5);
        inputs.push_back(b);
    }
    for (int16_t v : {int16_t(-32768), int16_t(32767), int16_t(2047), int16_t(-2048)}) {
        CoefficientBlock all{}, dc{}, alternate{}, column{};
        for (int k = 0; k < 64; ++k) {
            all[k] = v;
            // -1 - v is the bitwise complement, so it never overflows: 32767 pairs with -32768 and
            // 2047 with -2048.
            alternate[k] = (k % 2) ? v : static_cast<int16_t>(-1 - v);
            // Row-major layout, so k % 8 == 0 is the first column.
            column[k] = (k % 8 == 0) ? v : 0;
        }
        dc[0] = v;
        for (const CoefficientBlock& b : {all, dc, alternate, column})
            inputs.push_back(b);
    }
    inputs.push_back(CoefficientBlock{});
    return inputs;
}

} // namespace testsupport
