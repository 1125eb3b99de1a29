// The AC-3 inverse transforms: the 512-sample transform of long blocks and
// the pair of 256-sample transforms of switched blocks, each windowed and
// overlapped with the second half of the block before.
#pragma once

namespace mpeg {

class Ac3Imdct {
public:
    Ac3Imdct();

    // 256 coefficients in, 256 output samples out; `overlap` holds the
    // saved second half of the channel's previous block and is updated.
    void Long(const double* coef, double* overlap, double* out);
    void ShortPair(const double* coef, double* overlap, double* out);

private:
    // In-place inverse complex FFT of 2^bits points whose input is in
    // bit-reversed order.
    void InverseFft(double* re, double* im, int bits) const;

    double cos512_[128], sin512_[128];  // pre- and post-twiddles of the long transform
    double cos256_[64], sin256_[64];    // of the short transforms
    double rootRe_[64], rootIm_[64];    // e^(2 pi j k / 128)
    unsigned char rev128_[128], rev64_[64];
    double window_[256];
};

} // namespace mpeg
