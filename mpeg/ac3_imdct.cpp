#include "mpeg/ac3_imdct.h"

#include <cmath>
#include <numbers>

#include "mpeg/ac3_tables.h"

namespace mpeg {

namespace {

unsigned char Reverse(int v, int bits)
{
    int r = 0;
    for (int b = 0; b < bits; b++)
        r |= ((v >> b) & 1) << (bits - 1 - b);
    return static_cast<unsigned char>(r);
}

// Adds the first half of the windowed block to the saved half of the block
// before and saves the second half.
void OverlapAdd(const double* x, double* overlap, double* out)
{
    for (int n = 0; n < 256; n++) {
        out[n] = 2 * (x[n] + overlap[n]);
        overlap[n] = x[256 + n];
    }
}

} // namespace

Ac3Imdct::Ac3Imdct()
{
    const double pi = std::numbers::pi;
    for (int k = 0; k < 128; k++) {
        cos512_[k] = -std::cos(2 * pi * (8 * k + 1) / 4096.0);
        sin512_[k] = -std::sin(2 * pi * (8 * k + 1) / 4096.0);
        rev128_[k] = Reverse(k, 7);
    }
    for (int k = 0; k < 64; k++) {
        cos256_[k] = -std::cos(2 * pi * (8 * k + 1) / 2048.0);
        sin256_[k] = -std::sin(2 * pi * (8 * k + 1) / 2048.0);
        rootRe_[k] = std::cos(2 * pi * k / 128.0);
        rootIm_[k] = std::sin(2 * pi * k / 128.0);
        rev64_[k] = Reverse(k, 6);
    }
    for (int n = 0; n < 256; n++)
        window_[n] = kAc3Window[n];
}

void Ac3Imdct::InverseFft(double* re, double* im, int bits) const
{
    const int n = 1 << bits;
    for (int size = 2; size <= n; size <<= 1) {
        const int half = size >> 1;
        const int step = 128 / size;
        for (int i = 0; i < n; i += size) {
            for (int j = 0; j < half; j++) {
                const double wr = rootRe_[j * step];
                const double wi = rootIm_[j * step];
                const int a = i + j;
                const int b = a + half;
                const double tr = re[b] * wr - im[b] * wi;
                const double ti = re[b] * wi + im[b] * wr;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
}

void Ac3Imdct::Long(const double* X, double* overlap, double* out)
{
    double zr[128], zi[128];
    for (int k = 0; k < 128; k++) {
        const double a = X[255 - 2 * k];
        const double b = X[2 * k];
        const int r = rev128_[k];
        zr[r] = a * cos512_[k] - b * sin512_[k];
        zi[r] = a * sin512_[k] + b * cos512_[k];
    }
    InverseFft(zr, zi, 7);
    double yr[128], yi[128];
    for (int n = 0; n < 128; n++) {
        yr[n] = zr[n] * cos512_[n] - zi[n] * sin512_[n];
        yi[n] = zr[n] * sin512_[n] + zi[n] * cos512_[n];
    }
    const double* w = window_;
    double x[512];
    for (int n = 0; n < 64; n++) {
        x[2 * n] = -yi[64 + n] * w[2 * n];
        x[2 * n + 1] = yr[64 - n - 1] * w[2 * n + 1];
        x[128 + 2 * n] = -yr[n] * w[128 + 2 * n];
        x[128 + 2 * n + 1] = yi[128 - n - 1] * w[128 + 2 * n + 1];
        x[256 + 2 * n] = -yr[64 + n] * w[256 - 2 * n - 1];
        x[256 + 2 * n + 1] = yi[64 - n - 1] * w[256 - 2 * n - 2];
        x[384 + 2 * n] = yi[n] * w[128 - 2 * n - 1];
        x[384 + 2 * n + 1] = -yr[128 - n - 1] * w[128 - 2 * n - 2];
    }
    OverlapAdd(x, overlap, out);
}

void Ac3Imdct::ShortPair(const double* X, double* overlap, double* out)
{
    double z1r[64], z1i[64], z2r[64], z2i[64];
    for (int k = 0; k < 64; k++) {
        const int r = rev64_[k];
        // First transform: even coefficients X[2k]; second: odd X[2k + 1].
        const double a1 = X[254 - 4 * k], b1 = X[4 * k];
        const double a2 = X[255 - 4 * k], b2 = X[4 * k + 1];
        z1r[r] = a1 * cos256_[k] - b1 * sin256_[k];
        z1i[r] = a1 * sin256_[k] + b1 * cos256_[k];
        z2r[r] = a2 * cos256_[k] - b2 * sin256_[k];
        z2i[r] = a2 * sin256_[k] + b2 * cos256_[k];
    }
    InverseFft(z1r, z1i, 6);
    InverseFft(z2r, z2i, 6);
    double y1r[64], y1i[64], y2r[64], y2i[64];
    for (int n = 0; n < 64; n++) {
        y1r[n] = z1r[n] * cos256_[n] - z1i[n] * sin256_[n];
        y1i[n] = z1r[n] * sin256_[n] + z1i[n] * cos256_[n];
        y2r[n] = z2r[n] * cos256_[n] - z2i[n] * sin256_[n];
        y2i[n] = z2r[n] * sin256_[n] + z2i[n] * cos256_[n];
    }
    const double* w = window_;
    double x[512];
    for (int n = 0; n < 64; n++) {
        x[2 * n] = -y1i[n] * w[2 * n];
        x[2 * n + 1] = y1r[64 - n - 1] * w[2 * n + 1];
        x[128 + 2 * n] = -y1r[n] * w[128 + 2 * n];
        x[128 + 2 * n + 1] = y1i[64 - n - 1] * w[128 + 2 * n + 1];
        x[256 + 2 * n] = -y2r[n] * w[256 - 2 * n - 1];
        x[256 + 2 * n + 1] = y2i[64 - n - 1] * w[256 - 2 * n - 2];
        x[384 + 2 * n] = y2i[n] * w[128 - 2 * n - 1];
        x[384 + 2 * n + 1] = -y2r[64 - n - 1] * w[128 - 2 * n - 2];
    }
    OverlapAdd(x, overlap, out);
}

} // namespace mpeg
