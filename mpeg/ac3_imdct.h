// The AC-3 inverse transforms: the 512-sample transform of long blocks and
// the pair of 256-sample transforms of switched blocks, each windowed and
// overlapped with the second half of the block before.  The two-channel
// forms run the same arithmetic on two channels at once in SSE2 lanes and
// give the same samples as two one-channel calls.
#pragma once

namespace mpeg {

class Ac3Imdct {
public:
    Ac3Imdct();

    // 256 coefficients in, 256 output samples out; `overlap` holds the
    // saved second half of the channel's previous block (doubled) and is
    // updated.
    void Long(const double* coef, double* overlap, double* out) const;
    void ShortPair(const double* coef, double* overlap, double* out) const;

    // Channels a and b together.
    void Long2(const double* coefA, const double* coefB, double* overlapA, double* overlapB, double* outA,
               double* outB) const;
    void ShortPair2(const double* coefA, const double* coefB, double* overlapA, double* overlapB, double* outA,
                    double* outB) const;

private:
    template <class T>
    void LongT(const T* coef, T* overlap, T* out) const;
    template <class T>
    void ShortPairT(const T* coef, T* overlap, T* out) const;
    // In-place inverse complex FFT of 2^bits points (6 or 7) whose input
    // is in bit-reversed order.
    template <class T>
    void InverseFft(T* re, T* im, int bits) const;

    // Every constant is held twice, side by side, for the two lanes.
    using Pair = double[2];
    alignas(16) Pair cos512_[128], sin512_[128];  // pre- and post-twiddles of the long transform
    alignas(16) Pair cos256_[64], sin256_[64];    // of the short transforms
    // e^(2 pi j k / size) for the FFT stages of size 8 to 128, each stage's
    // size / 2 roots one after the other.
    alignas(16) Pair rootRe_[128], rootIm_[128];
    alignas(16) Pair window2_[512];  // the window, doubled (the output is twice the overlap sum)
    unsigned char rev128_[128], rev64_[64];
};

} // namespace mpeg
