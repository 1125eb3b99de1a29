// The inverse transforms against the forward transforms that an AC-3
// encoder uses: a signal cut into windowed blocks, transformed long or as
// two short halves, comes back sample for sample through overlap-add,
// across switches between the two.
#include <gtest/gtest.h>

#include <cmath>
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

} // namespace
