/*
 * Computes the AC-3 inverse transforms from tables that the constructor builds once: pre- and
 * post-twiddles, bit-reversal permutations, per-stage FFT roots and a doubled, mirrored window.
 * Each table value is stored twice side by side. The transforms are templates over T = double or
 * Lanes, so the one-channel and two-channel forms share one source. Each one pre-twiddles into
 * bit-reversed order, runs InverseFft, post-twiddles, then windows. The windowing step adds the
 * first half to `overlap` for output and saves the second half as the new `overlap`. The
 * two-channel forms interleave two channels into lanes, run the same template and split the
 * results back.
 */
#include "mpeg/ac3_imdct.h"

#include <emmintrin.h>

#include <cmath>
#include <numbers>

#include "mpeg/ac3_tables.h"

namespace mpeg {

namespace {

// Reverse(1, 7) is 64; Reverse(3, 6) is 48.
unsigned char Reverse(int v, int bits)
{
    int r = 0;
    for (int b = 0; b < bits; b++)
        r |= ((v >> b) & 1) << (bits - 1 - b);
    return static_cast<unsigned char>(r);
}

// Two channels' values in the lanes of an SSE2 register, with the
// arithmetic of a double, so the transform's one source serves both forms.
struct Lanes {
    __m128d v;
};

inline Lanes operator+(Lanes a, Lanes b) { return {_mm_add_pd(a.v, b.v)}; }
inline Lanes operator-(Lanes a, Lanes b) { return {_mm_sub_pd(a.v, b.v)}; }
// Flips only the sign bit, so 0 becomes -0.0, as scalar negation does.
inline Lanes operator-(Lanes a) { return {_mm_xor_pd(a.v, _mm_set1_pd(-0.0))}; }
inline Lanes operator*(Lanes a, Lanes b) { return {_mm_mul_pd(a.v, b.v)}; }
inline Lanes& operator+=(Lanes& a, Lanes b) { return a = a + b; }

// A constant of the tables (held twice) as a value of the arithmetic.
template <class T>
T Constant(const double (&pair)[2]);

template <>
double Constant<double>(const double (&pair)[2])
{
    return pair[0];
}

// An aligned load: every table is alignas(16) and each pair is 16 bytes, so every element starts
// on a 16-byte boundary.
template <>
Lanes Constant<Lanes>(const double (&pair)[2])
{
    return {_mm_load_pd(pair)};
}

void Set(double (&pair)[2], double v)
{
    pair[0] = pair[1] = v;
}

// Offset of the roots of the FFT stage of `size` points in the root tables.
constexpr int RootOffset(int size)
{
    // Stages 8 to 128 hold 4, 8, 16, 32 and 64 roots; the offsets are their running sums, 124
    // entries in all.
    return size / 2 - 4;  // 8 -> 0, 16 -> 4, 32 -> 12, 64 -> 28, 128 -> 60
}

} // namespace

Ac3Imdct::Ac3Imdct()
{
    const double pi = std::numbers::pi;
    for (int k = 0; k < 128; k++) {
        // The long transform's twiddles use the angle 2 pi (8k + 1) / 4096; the short ones below
        // use 2048.
        Set(cos512_[k], -std::cos(2 * pi * (8 * k + 1) / 4096.0));
        Set(sin512_[k], -std::sin(2 * pi * (8 * k + 1) / 4096.0));
        rev128_[k] = Reverse(k, 7);
    }
    for (int k = 0; k < 64; k++) {
        Set(cos256_[k], -std::cos(2 * pi * (8 * k + 1) / 2048.0));
        Set(sin256_[k], -std::sin(2 * pi * (8 * k + 1) / 2048.0));
        rev64_[k] = Reverse(k, 6);
    }
    // The stages go up to 128, so the 64-point FFT of the short transforms reads only the stages
    // up to 64.
    for (int size = 8; size <= 128; size *= 2) {
        for (int j = 0; j < size / 2; j++) {
            // The same values as e^(2 pi j (128 / size) / 128).
            const int k = j * (128 / size);
            Set(rootRe_[RootOffset(size) + j], std::cos(2 * pi * k / 128.0));
            Set(rootIm_[RootOffset(size) + j], std::sin(2 * pi * k / 128.0));
        }
    }
    for (int n = 0; n < 256; n++) {
        // kAc3Window gives the first 256 values; index 511 - n mirrors them into the second half.
        Set(window2_[n], 2 * kAc3Window[n]);
        Set(window2_[511 - n], 2 * kAc3Window[n]);
    }
}

template <class T>
void Ac3Imdct::InverseFft(T* re, T* im, int bits) const
{
    const int n = 1 << bits;
    // Sizes 2 and 4 together: roots 1 and j only.
    for (int i = 0; i < n; i += 4) {
        const T ar = re[i] + re[i + 1], ai = im[i] + im[i + 1];
        const T br = re[i] - re[i + 1], bi = im[i] - im[i + 1];
        const T cr = re[i + 2] + re[i + 3], ci = im[i + 2] + im[i + 3];
        const T dr = re[i + 2] - re[i + 3], di = im[i + 2] - im[i + 3];
        re[i] = ar + cr;
        im[i] = ai + ci;
        re[i + 2] = ar - cr;
        im[i + 2] = ai - ci;
        // (dr + j di) x j = -di + j dr
        re[i + 1] = br - di;
        im[i + 1] = bi + dr;
        re[i + 3] = br + di;
        im[i + 3] = bi - dr;
    }
    // Each later stage combines blocks of `half` points with that stage's own segment of roots.
    for (int size = 8; size <= n; size <<= 1) {
        const int half = size >> 1;
        const Pair* wr = rootRe_ + RootOffset(size);
        const Pair* wi = rootIm_ + RootOffset(size);
        for (int i = 0; i < n; i += size) {
            T* ar = re + i;
            T* ai = im + i;
            T* br = re + i + half;
            T* bi = im + i + half;
            for (int j = 0; j < half; j++) {
                const T wrj = Constant<T>(wr[j]), wij = Constant<T>(wi[j]);
                // (tr, ti) is the complex product of the upper point and the root.
                const T tr = br[j] * wrj - bi[j] * wij;
                const T ti = br[j] * wij + bi[j] * wrj;
                br[j] = ar[j] - tr;
                bi[j] = ai[j] - ti;
                ar[j] += tr;
                ai[j] += ti;
            }
        }
    }
}

template <class T>
void Ac3Imdct::LongT(const T* X, T* overlap, T* out) const
{
    T zr[128], zi[128];
    for (int k = 0; k < 128; k++) {
        // Pairs coefficients from both ends: k = 0 takes X[255] and X[0], and k = 127 takes X[1]
        // and X[254].
        const T a = X[255 - 2 * k];
        const T b = X[2 * k];
        // Each value is stored at its bit-reversed index, which is the input order that InverseFft
        // requires; its output comes out in natural order.
        const int r = rev128_[k];
        zr[r] = a * Constant<T>(cos512_[k]) - b * Constant<T>(sin512_[k]);
        zi[r] = a * Constant<T>(sin512_[k]) + b * Constant<T>(cos512_[k]);
    }
    InverseFft(zr, zi, 7);
    T yr[128], yi[128];
    for (int n = 0; n < 128; n++) {
        yr[n] = zr[n] * Constant<T>(cos512_[n]) - zi[n] * Constant<T>(sin512_[n]);
        yi[n] = zr[n] * Constant<T>(sin512_[n]) + zi[n] * Constant<T>(cos512_[n]);
    }
    // Window, then add the first half to the saved one and keep the second.
    const Pair* w = window2_;
    // Each pass writes four output and four overlap samples, covering 256 of each. Within a pass
    // every overlap[i] is read into out[i] before it is rewritten, so the reads must stay ahead of
    // the writes.
    for (int n = 0; n < 64; n++) {
        out[2 * n] = -yi[64 + n] * Constant<T>(w[2 * n]) + overlap[2 * n];
        out[2 * n + 1] = yr[63 - n] * Constant<T>(w[2 * n + 1]) + overlap[2 * n + 1];
        out[128 + 2 * n] = -yr[n] * Constant<T>(w[128 + 2 * n]) + overlap[128 + 2 * n];
        out[128 + 2 * n + 1] = yi[127 - n] * Constant<T>(w[128 + 2 * n + 1]) + overlap[128 + 2 * n + 1];
        overlap[2 * n] = -yr[64 + n] * Constant<T>(w[256 + 2 * n]);
        overlap[2 * n + 1] = yi[63 - n] * Constant<T>(w[256 + 2 * n + 1]);
        overlap[128 + 2 * n] = yi[n] * Constant<T>(w[384 + 2 * n]);
        overlap[128 + 2 * n + 1] = -yr[127 - n] * Constant<T>(w[384 + 2 * n + 1]);
    }
}

template <class T>
void Ac3Imdct::ShortPairT(const T* X, T* overlap, T* out) const
{
    // The 256 coefficients are split into two 128-coefficient halves: the even ones feed the first
    // transform and the odd ones the second.
    T z1r[64], z1i[64], z2r[64], z2i[64];
    for (int k = 0; k < 64; k++) {
        const int r = rev64_[k];
        // First transform: even coefficients X[2k]; second: odd X[2k + 1].
        const T a1 = X[254 - 4 * k], b1 = X[4 * k];
        const T a2 = X[255 - 4 * k], b2 = X[4 * k + 1];
        z1r[r] = a1 * Constant<T>(cos256_[k]) - b1 * Constant<T>(sin256_[k]);
        z1i[r] = a1 * Constant<T>(sin256_[k]) + b1 * Constant<T>(cos256_[k]);
        z2r[r] = a2 * Constant<T>(cos256_[k]) - b2 * Constant<T>(sin256_[k]);
        z2i[r] = a2 * Constant<T>(sin256_[k]) + b2 * Constant<T>(cos256_[k]);
    }
    InverseFft(z1r, z1i, 6);
    InverseFft(z2r, z2i, 6);
    T y1r[64], y1i[64], y2r[64], y2i[64];
    for (int n = 0; n < 64; n++) {
        y1r[n] = z1r[n] * Constant<T>(cos256_[n]) - z1i[n] * Constant<T>(sin256_[n]);
        y1i[n] = z1r[n] * Constant<T>(sin256_[n]) + z1i[n] * Constant<T>(cos256_[n]);
        y2r[n] = z2r[n] * Constant<T>(cos256_[n]) - z2i[n] * Constant<T>(sin256_[n]);
        y2i[n] = z2r[n] * Constant<T>(sin256_[n]) + z2i[n] * Constant<T>(cos256_[n]);
    }
    const Pair* w = window2_;
    for (int n = 0; n < 64; n++) {
        // The first short transform, added to the saved overlap, makes the output; the second
        // alone becomes the new overlap.
        out[2 * n] = -y1i[n] * Constant<T>(w[2 * n]) + overlap[2 * n];
        out[2 * n + 1] = y1r[63 - n] * Constant<T>(w[2 * n + 1]) + overlap[2 * n + 1];
        out[128 + 2 * n] = -y1r[n] * Constant<T>(w[128 + 2 * n]) + overlap[128 + 2 * n];
        out[128 + 2 * n + 1] = y1i[63 - n] * Constant<T>(w[128 + 2 * n + 1]) + overlap[128 + 2 * n + 1];
        overlap[2 * n] = -y2r[n] * Constant<T>(w[256 + 2 * n]);
        overlap[2 * n + 1] = y2i[63 - n] * Constant<T>(w[256 + 2 * n + 1]);
        overlap[128 + 2 * n] = y2i[n] * Constant<T>(w[384 + 2 * n]);
        overlap[128 + 2 * n + 1] = -y2r[63 - n] * Constant<T>(w[384 + 2 * n + 1]);
    }
}

void Ac3Imdct::Long(const double* coef, double* overlap, double* out) const
{
    LongT(coef, overlap, out);
}

void Ac3Imdct::ShortPair(const double* coef, double* overlap, double* out) const
{
    ShortPairT(coef, overlap, out);
}

namespace {

// Lane 0 takes channel a and lane 1 channel b; unaligned loads, because the caller's arrays need
// not be 16-byte aligned.
void Interleave(const double* a, const double* b, Lanes* out)
{
    for (int n = 0; n < 256; n += 2) {
        const __m128d va = _mm_loadu_pd(a + n), vb = _mm_loadu_pd(b + n);
        out[n].v = _mm_unpacklo_pd(va, vb);
        out[n + 1].v = _mm_unpackhi_pd(va, vb);
    }
}

void Deinterleave(const Lanes* in, double* a, double* b)
{
    for (int n = 0; n < 256; n += 2) {
        _mm_storeu_pd(a + n, _mm_unpacklo_pd(in[n].v, in[n + 1].v));
        _mm_storeu_pd(b + n, _mm_unpackhi_pd(in[n].v, in[n + 1].v));
    }
}

// Runs one transform on two channels interleaved in lanes.
template <class Transform>
void TwoChannels(const double* coefA, const double* coefB, double* overlapA, double* overlapB, double* outA,
                 double* outB, Transform transform)
{
    // Three arrays of 256 16-byte values, 12 KB, on the stack, plus the transform's own locals.
    Lanes coef[256], overlap[256], out[256];
    Interleave(coefA, coefB, coef);
    Interleave(overlapA, overlapB, overlap);
    transform(coef, overlap, out);
    // The transform updated overlap in place, so it is split back as well as out.
    Deinterleave(overlap, overlapA, overlapB);
    Deinterleave(out, outA, outB);
}

} // namespace

void Ac3Imdct::Long2(const double* coefA, const double* coefB, double* overlapA, double* overlapB, double* outA,
                     double* outB) const
{
    // The lambda captures this so that the member templates are instantiated with T = Lanes.
    TwoChannels(coefA, coefB, overlapA, overlapB, outA, outB,
                [this](const Lanes* c, Lanes* o, Lanes* out) { LongT(c, o, out); });
}

void Ac3Imdct::ShortPair2(const double* coefA, const double* coefB, double* overlapA, double* overlapB,
                          double* outA, double* outB) const
{
    TwoChannels(coefA, coefB, overlapA, overlapB, outA, outB,
                [this](const Lanes* c, Lanes* o, Lanes* out) { ShortPairT(c, o, out); });
}

} // namespace mpeg
