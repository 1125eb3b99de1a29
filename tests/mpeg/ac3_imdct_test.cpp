// The inverse transforms against the forward transforms that an AC-3
// encoder uses: a signal cut into windowed blocks, transformed long or as
// two short halves, comes back sample for sample through overlap-add,
// across switches between the two.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "mpeg/ac3_imdct.h"
#include "mpeg/ac3_tables.h"

namespace {

double Window(int n)
{
    return n < 256 ? mpeg::kAc3Window[n] : mpeg::kAc3Window[511 - n];
}

// X[k] = -2/N sum x[n] cos(2 pi / 4N (2n + 1)(2k + 1) + pi / 4 (2k + 1)(1 + alpha)):
// alpha 0 for a long block (N = 512), -1 and +1 for the two halves of a
// switched block (N = 256), whose coefficients interleave.
void Forward(const double* x, int n, int alpha, double* out, int stride)
{
    const double pi = std::numbers::pi;
    for (int k = 0; k < n / 2; k++) {
        double s = 0;
        for (int i = 0; i < n; i++)
            s += x[i] * std::cos(2 * pi / (4.0 * n) * (2 * i + 1) * (2 * k + 1) + pi / 4 * (2 * k + 1) * (1 + alpha));
        out[k * stride] = -2.0 / n * s;
    }
}

TEST(Ac3Imdct, LongAndSwitchedBlocksRebuildTheSignal)
{
    const int switched[] = {0, 0, 1, 1, 0, 1, 0, 0, 1, 0};
    const int blocks = static_cast<int>(std::size(switched));
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> signal(256 * (blocks + 1), 0.0);
    for (size_t i = 256; i < signal.size() - 256; i++)
        signal[i] = u(rng);

    mpeg::Ac3Imdct imdct;
    double overlap[256] = {};
    double worst = 0;
    for (int b = 0; b < blocks; b++) {
        double x[512], coef[256], out[256];
        for (int n = 0; n < 512; n++)
            x[n] = signal[static_cast<size_t>(256 * b + n)] * Window(n);
        if (switched[b]) {
            Forward(x, 256, -1, coef, 2);
            Forward(x + 256, 256, 1, coef + 1, 2);
            imdct.ShortPair(coef, overlap, out);
        } else {
            Forward(x, 512, 0, coef, 1);
            imdct.Long(coef, overlap, out);
        }
        for (int n = 0; b > 0 && n < 256; n++)
            worst = std::max(worst, std::abs(out[n] - signal[static_cast<size_t>(256 * b + n)]));
    }
    EXPECT_LT(worst, 1e-10);
}

bool SameValues(const double* a, const double* b, int n)
{
    for (int i = 0; i < n; i++) {
        if (std::isnan(a[i]) && std::isnan(b[i]))
            continue;
        if (std::memcmp(&a[i], &b[i], sizeof(double)) != 0)
            return false;
    }
    return true;
}

TEST(Ac3Imdct, TwoChannelFormsEqualTheOneChannelForms)
{
    // Random blocks, then extreme ones: full scale, tiny, zero, signs mixed.
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(-1, 1);
    const double extremes[] = {0.0, -0.0, 1.0, -1.0, 1e-300, -1e-300, 4.9e-324, 1e300, -1e300,
                               std::numeric_limits<double>::max()};
    for (int round = 0; round < 12; round++) {
        double coef[2][256], overlap1[2][256], overlap2[2][256];
        for (int c = 0; c < 2; c++) {
            for (int i = 0; i < 256; i++) {
                coef[c][i] = round < 6 ? u(rng) : extremes[(i * 7 + c + round) % std::size(extremes)];
                overlap1[c][i] = overlap2[c][i] = round < 6 ? u(rng) : extremes[(i + 3 * c) % std::size(extremes)];
            }
        }
        mpeg::Ac3Imdct imdct;
        double one[2][256], two[2][256];
        const bool shortPair = round % 2;
        for (int c = 0; c < 2; c++) {
            if (shortPair)
                imdct.ShortPair(coef[c], overlap1[c], one[c]);
            else
                imdct.Long(coef[c], overlap1[c], one[c]);
        }
        if (shortPair)
            imdct.ShortPair2(coef[0], coef[1], overlap2[0], overlap2[1], two[0], two[1]);
        else
            imdct.Long2(coef[0], coef[1], overlap2[0], overlap2[1], two[0], two[1]);
        // Bit for bit, except that a NaN may carry either operand's payload:
        // which one the processor keeps depends on the compiler's operand order.
        EXPECT_TRUE(SameValues(&one[0][0], &two[0][0], 512)) << round;
        EXPECT_TRUE(SameValues(&overlap1[0][0], &overlap2[0][0], 512)) << round;
    }
}

} // namespace
