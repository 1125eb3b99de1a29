/*
 * Turns one AC-3 block's mantissas into scaled transform coefficients. Ac3UnpackCoefficients reads
 * the full-bandwidth channels in order, taking each bin's mantissa by its bit-allocation pointer
 * through a single Ac3MantissaReader, or dithering when the pointer is 0. It reads the coupling
 * channel's mantissas once, right after the first coupled channel, and then the low-frequency
 * channel. It then rebuilds the coupled channels from the coupling mantissas and rematrixes acmod
 * 2. Quantiser levels, group tables and exponent scales are built at compile time.
 */
#include "mpeg/ac3_coefficients.h"

#include "mpeg/ac3_tables.h"

#include <array>
#include <algorithm>
#include <cstring>

namespace mpeg {

namespace {

// Quantiser level j of an n-level quantiser as a 16-bit fraction.
constexpr int16_t Level(int n, int j)
{
    // Spreads the n levels evenly around 0. For n = 3 this gives -21845, 0 and 21845.
    return static_cast<int16_t>((2 * j - (n - 1)) * 32768 / n);
}

template <int N, int Digits, int Codes>
constexpr std::array<std::array<int16_t, Digits>, Codes> MakeGroups()
{
    std::array<std::array<int16_t, Digits>, Codes> t{};
    for (int c = 0; c < Codes; c++) {
        int v = c;
        // Digits are filled from last to first, so a code is a base-N number with its leading
        // digit first. With N = 3, code 5 = 0*9 + 1*3 + 2 yields the levels of digits 0, 1 and 2.
        for (int d = Digits - 1; d >= 0; d--) {
            t[c][d] = Level(N, v % N);
            v /= N;
        }
    }
    return t;
}

constexpr auto kGroups3 = MakeGroups<3, 3, 27>();
constexpr auto kGroups5 = MakeGroups<5, 3, 125>();
constexpr auto kGroups11 = MakeGroups<11, 2, 121>();

template <int N>
constexpr std::array<int16_t, N> MakeLevels()
{
    std::array<int16_t, N> t{};
    for (int j = 0; j < N; j++)
        t[j] = Level(N, j);
    return t;
}

constexpr auto kLevels7 = MakeLevels<7>();
constexpr auto kLevels15 = MakeLevels<15>();

// 2^-(15 + e) for exponents 0 to 24, in single precision.
constexpr std::array<float, 25> MakeScales()
{
    std::array<float, 25> t{};
    for (int e = 0; e < 25; e++)
        t[e] = static_cast<float>(1.0 / static_cast<double>(1ull << (15 + e)));
    return t;
}

constexpr auto kScale = MakeScales();

} // namespace

int Ac3MantissaReader::Get(int bap, Ac3BitReader& br, bool& bad)
{
    switch (bap) {
    case 1:
        // A new group code is read only when the last group is used up. The index 3 - n1_ hands
        // out the group's values in digit order 0, 1, 2.
        if (n1_ == 0) {
            uint32_t code = br.Get(5);
            // Three 3-level digits make only 27 codes. Any larger 5-bit code sets bad and yields
            // 0.
            if (code > 26) {
                bad = true;
                return 0;
            }
            std::memcpy(g1_, kGroups3[code].data(), sizeof g1_);
            n1_ = 3;
        }
        return g1_[3 - n1_--];
    case 2:
        if (n2_ == 0) {
            uint32_t code = br.Get(7);
            if (code > 124) {
                bad = true;
                return 0;
            }
            std::memcpy(g2_, kGroups5[code].data(), sizeof g2_);
            n2_ = 3;
        }
        return g2_[3 - n2_--];
    case 3: {
        uint32_t code = br.Get(3);
        // A 3-bit code of 7 names none of the seven levels.
        if (code == 7) {
            bad = true;
            return 0;
        }
        return kLevels7[code];
    }
    case 4:
        if (n4_ == 0) {
            uint32_t code = br.Get(7);
            if (code > 120) {
                bad = true;
                return 0;
            }
            std::memcpy(g4_, kGroups11[code].data(), sizeof g4_);
            n4_ = 2;
        }
        return g4_[2 - n4_--];
    case 5: {
        uint32_t code = br.Get(4);
        if (code == 15) {
            bad = true;
            return 0;
        }
        return kLevels15[code];
    }
    default: {
        // Other pointers read a plain two's-complement mantissa, and the shift puts its sign bit
        // at bit 15. For example, 6 bits of 0b111111 become -1024.
        const int bits = kAc3MantissaBits[bap];
        return static_cast<int16_t>(static_cast<uint16_t>(br.Get(bits) << (16 - bits)));
    }
    }
}

int Ac3Dither(Rand15& rng)
{
    return static_cast<int>(rng.Next() * 1.4142277291177099) - 23170;
}

namespace {

// Coupling coordinate of one band of one channel.
double CouplingCoordinate(const Ac3AudioBlock& k, int acmod, int ch, int band)
{
    const int exp = k.cplcoexp[ch][band];
    const int mant = k.cplcomant[ch][band];
    // Exponent 15 takes the mantissa alone. Any other exponent adds a leading 16, and the master
    // coordinate adds 3 to the shift for each step. For example, exponent 0, mantissa 0 and master
    // 0 give 16384 / 32768 * 8 = 4.
    const int fixed = exp == 15 ? mant << 11 : (mant + 16) << 10;
    const int shift = 15 + 3 * k.mstrcplco[ch] + exp;
    double co = fixed / static_cast<double>(1ull << shift) * 8.0;
    // In acmod 2, channel 1's coordinate changes sign in bands whose phase flag is set.
    if (acmod == 2 && ch == 1 && k.phsflginu && k.phsflg[band])
        co = -co;
    return co;
}

void Uncouple(const Ac3AudioBlock& k, int acmod, int ch, const int16_t* cplmant, Rand15& rng, double* out)
{
    const uint8_t* exps = k.exps[kAc3CouplingIndex];
    const uint8_t* bap = k.bap[kAc3CouplingIndex];
    int bin = k.cplstrtmant;
    double co = 0;
    for (int s = 0; s < k.ncplsubnd; s++) {
        // Each subband covers 12 bins. A subband with cplbndstrc set keeps the coordinate of the
        // subband before it.
        if (s == 0 || k.cplbndstrc[s] == 0)
            co = CouplingCoordinate(k, acmod, ch, k.cplSubbandBand[s]);
        for (int n = 0; n < 12; n++, bin++) {
            int m = cplmant[bin];
            if (bap[bin] == 0)
                m = k.dithflag[ch] ? Ac3Dither(rng) : 0;
            out[bin] = static_cast<double>(static_cast<float>(m) * kScale[exps[bin]]) * co;
        }
    }
}

} // namespace

bool Ac3UnpackCoefficients(Ac3BitReader& br, const Ac3Bsi& bsi, const Ac3AudioBlock& k, Rand15& rng,
                           Ac3Coefficients& coef)
{
    // One reader serves the whole block, so a group left partly used by one channel supplies the
    // next channel's first mantissas.
    Ac3MantissaReader reader;
    bool bad = false;
    bool couplingRead = false;
    int16_t cplmant[256];
    for (int ch = 0; ch < bsi.nfchans; ch++) {
        const uint8_t* bap = k.bap[ch];
        const uint8_t* exps = k.exps[ch];
        double* out = coef[ch];
        const int end = k.end[ch];
        for (int bin = 0; bin < end; bin++) {
            int m;
            if (bap[bin] == 0)
                m = k.dithflag[ch] ? Ac3Dither(rng) : 0;
            else
                m = reader.Get(bap[bin], br, bad);
            out[bin] = static_cast<double>(static_cast<float>(m) * kScale[exps[bin]]);
        }
        for (int bin = end; bin < 256; bin++)
            out[bin] = 0;
        // The coupling mantissas follow the first coupled channel's own mantissas in the stream,
        // and reading them here keeps that order. Their bins with pointer 0 are stored as 0 and
        // dithered later in Uncouple.
        if (k.cplinu && k.chincpl[ch] && !couplingRead) {
            const uint8_t* cbap = k.bap[kAc3CouplingIndex];
            for (int bin = k.cplstrtmant; bin < k.cplendmant; bin++)
                cplmant[bin] = static_cast<int16_t>(cbap[bin] == 0 ? 0 : reader.Get(cbap[bin], br, bad));
            couplingRead = true;
        }
    }
    if (bsi.lfeon) {
        const uint8_t* bap = k.bap[kAc3LfeIndex];
        const uint8_t* exps = k.exps[kAc3LfeIndex];
        double* out = coef[kAc3LfeCoefficients];
        for (int bin = 0; bin < kAc3LfeBins; bin++) {
            // Low-frequency bins without bits are set to 0 and never dithered.
            const int m = bap[bin] == 0 ? 0 : reader.Get(bap[bin], br, bad);
            out[bin] = static_cast<double>(static_cast<float>(m) * kScale[exps[bin]]);
        }
        for (int bin = kAc3LfeBins; bin < 256; bin++)
            out[bin] = 0;
    }
    if (couplingRead) {
        for (int ch = 0; ch < bsi.nfchans; ch++) {
            if (k.chincpl[ch])
                Uncouple(k, bsi.acmod, ch, cplmant, rng, coef[ch]);
        }
    }
    // Rematrixing runs after uncoupling, on channels 0 and 1.
    if (bsi.acmod == 2)
        Ac3Rematrix(k, coef);
    // Either an invalid code or a read past the frame makes the result false.
    return !bad && !br.Overrun();
}

void Ac3Rematrix(const Ac3AudioBlock& k, Ac3Coefficients& coef)
{
    for (int r = 0; r < k.nrematbnd; r++) {
        if (!k.rematflg[r])
            continue;
        int low = kAc3RematrixLow[r];
        int high = kAc3RematrixHigh[r];
        if (k.cplinu)
            high = std::min(high, k.cplstrtmant - 1);
        for (int bin = low; bin <= high; bin++) {
            // Sum and difference: a = 3 and b = 1 become 4 and 2.
            const double a = coef[0][bin];
            const double b = coef[1][bin];
            coef[0][bin] = a + b;
            coef[1][bin] = a - b;
        }
    }
}

} // namespace mpeg
