// A small AC-3 frame writer for the decoder tests: it writes the syntax that
// ffmpeg's encoder never uses (block switching, dynamic range words,
// coupling from the first band, phase flags, 1+1, the low-frequency channel
// in 2/0, delta bit allocation, skipped data) from coefficients chosen by
// the test.  Every block sends new strategies, exponents (D15) and
// allocation parameters.  The writer keeps what the decoder must rebuild:
// the coefficients after quantisation, coupling and rematrixing.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "mpeg/ac3_bit_allocation.h"
#include "mpeg/ac3_crc.h"
#include "mpeg/ac3_syntax.h"
#include "mpeg/ac3_tables.h"

namespace ac3test {

// Appends bits most significant first into `bytes`; Patch later rewrites bits already written,
// which the frame size code and the grouped mantissa codes need.
class BitWriter {
public:
    // Only the low n bits of v are written; higher bits are dropped.
    void Put(uint32_t v, int n)
    {
        for (int b = n - 1; b >= 0; b--)
            PutBit((v >> b) & 1);
    }
    // Overwrites n bits at bit offset `at`.
    void Patch(size_t at, uint32_t v, int n)
    {
        // Bit offset `at` lives in byte at>>3 under mask 0x80>>(at&7): offset 34 is byte 4, mask
        // 0x20. The range must already have been written, or the byte index runs past `bytes`.
        for (int b = n - 1; b >= 0; b--, at++) {
            const uint8_t mask = static_cast<uint8_t>(0x80 >> (at & 7));
            if ((v >> b) & 1)
                bytes[at >> 3] |= mask;
            else
                bytes[at >> 3] &= static_cast<uint8_t>(~mask);
        }
    }
    size_t Bits() const { return bits_; }
    std::vector<uint8_t> bytes;

private:
    // A zero byte is appended each time the bit count reaches a byte boundary, so unused low bits
    // of the last byte stay zero.
    void PutBit(uint32_t bit)
    {
        if ((bits_ & 7) == 0)
            bytes.push_back(0);
        if (bit)
            bytes.back() |= static_cast<uint8_t>(0x80 >> (bits_ & 7));
        bits_++;
    }
    size_t bits_ = 0;
};

// One block to write: its syntax fields (strategies, flags, coupling
// coordinates, allocation parameters, delta segments, chbwcod) and the
// coefficients wanted per channel (index 5 is the low-frequency channel),
// with the coupling channel's for coupled bins.  Values are in the decoder's
// units, full scale 1.
// A block with `reuse` set (not block 0) keeps the block before's coupling
// strategy and coordinates, rematrix flags, exponents and allocation
// parameters; it sends only its own block switch, dither and dynamic range
// fields, coupling leak values when its cplleake is set, and skipped data.
struct WriterBlock {
    // Filled by the test; WriteFrame works on a copy and derives its own band counts, start and
    // end bins, exponents, pointers and delta strategies.
    mpeg::Ac3AudioBlock syntax;
    // Ignored for block 0.
    bool reuse = false;
    double coef[6][256] = {};
    // Only bins from the coupling start to the coupling end mantissa are read.
    double cplcoef[256] = {};
};

struct WrittenFrame {
    std::vector<uint8_t> bytes;
    // The coefficients the decoder must rebuild, per block and channel.
    std::vector<std::array<std::array<double, 256>, 6>> decoded;
    // Bit offsets (from the sync word) of block 0's fields: "chbwcod0",
    // "exps0", "cplbegf", and "bap<n>" for the first mantissa of pointer n.
    std::map<std::string, size_t> at;
};

// The CRC covers every byte after the sync word except the last two, which receive it high byte
// first; the frame must hold at least four bytes.
inline void Recrc(std::vector<uint8_t>& f)
{
    const uint16_t crc = mpeg::Ac3Crc16(f.data() + 2, f.size() - 4);
    f[f.size() - 2] = static_cast<uint8_t>(crc >> 8);
    f[f.size() - 1] = static_cast<uint8_t>(crc);
}

namespace detail {

// Doubles |v| until it reaches 0.5, at most 24 times: 0.1 goes 0.2, 0.4, 0.8, giving 3; zero gives
// 24.
inline int ExponentOf(double v)
{
    double a = std::fabs(v);
    int e = 0;
    while (e < 24 && a < 0.5) {
        a *= 2;
        e++;
    }
    return e;
}

// Limits neighbouring exponents to differences of 2 (lowering only).
inline void Smooth(int* e, int first, int last)
{
    // The forward pass caps each rise at 2 and the backward pass each fall, so every differential
    // fits the -2..2 range. Only lowering keeps v times 2^e within -1..1: {0, 10} becomes {0, 2}.
    for (int i = first + 1; i < last; i++)
        e[i] = std::min(e[i], e[i - 1] + 2);
    for (int i = last - 2; i >= first; i--)
        e[i] = std::min(e[i], e[i + 1] + 2);
}

inline double Scale(int m, int e)
{
    // m / 2^(15+e) with both factors rounded to float and multiplied in single precision before
    // widening; m = 16384, e = 0 gives 0.5.
    return static_cast<double>(static_cast<float>(m) * static_cast<float>(1.0 / static_cast<double>(1ull << (15 + e))));
}

// Level j of an n-level symmetric quantiser as a 16-bit mantissa: for n = 3, j = 0, 1, 2 give
// -21845, 0, 21845 (integer division truncates toward zero).
inline int Level(int n, int j) { return (2 * j - (n - 1)) * 32768 / n; }

// Quantises v (already scaled by its exponent, within -1..1) for pointer
// bap: the digit or code written, and the 16-bit mantissa the decoder reads.
inline void Quantise(int bap, double v, int& digit, int& mant)
{
    if (bap <= 5) {
        static const int kLevels[6] = {0, 3, 5, 7, 11, 15};
        const int n = kLevels[bap];
        // Maps -1..1 onto digits 0..n-1 by rounding: n = 3, v = 0.5 gives lround(1.75) = 2;
        // out-of-range values clamp to the end digits.
        digit = std::clamp(static_cast<int>(std::lround((v * n + (n - 1)) / 2)), 0, n - 1);
        mant = Level(n, digit);
        return;
    }
    const int bits = mpeg::kAc3MantissaBits[bap];
    // Larger pointers use a two's-complement code of `bits` bits: with 5 bits, v = -0.5 gives code
    // -8, digit 24, and mant 24 << 11 read as int16 is -16384.
    const int lim = 1 << (bits - 1);
    const int code = std::clamp(static_cast<int>(std::lround(v * lim)), -lim, lim - 1);
    digit = code & ((1 << bits) - 1);
    mant = static_cast<int16_t>(static_cast<uint16_t>(digit << (16 - bits)));
}

// Writes mantissas, gathering the grouped quantisers' digits into codes at
// the place of each group's first mantissa.
class MantissaWriter {
public:
    // Keeps a reference to the BitWriter, which must outlive it.
    explicit MantissaWriter(BitWriter& w) : w_(w) {}
    // With a note, records the bit position of the first mantissa written for each pointer; for a
    // grouped pointer this is where its group code begins.
    void Write(int bap, int digit, WrittenFrame* note)
    {
        if (note && !note->at.count("bap" + std::to_string(bap)))
            note->at["bap" + std::to_string(bap)] = w_.Bits();
        switch (bap) {
        // Three 3-level digits share 5 bits, three 5-level digits share 7 bits, two 11-level
        // digits share 7 bits; other pointers write their digit straight.
        case 1: Group(g1_, 3, 3, 5, digit); break;
        case 2: Group(g2_, 5, 3, 7, digit); break;
        case 4: Group(g4_, 11, 2, 7, digit); break;
        default: w_.Put(static_cast<uint32_t>(digit), mpeg::kAc3MantissaBits[bap]); break;
        }
    }

private:
    // An open group: where its code sits, how many digits it holds so far, and their accumulated
    // value.
    struct Pending {
        size_t at = 0;
        int count = 0;
        int code = 0;
    };
    // The code's bits are reserved when a group opens and patched after each digit, so a group
    // left partly filled at the end of a block is already written with zeros for its missing
    // digits. The first digit weighs most: bap 1 digits 2, 0, 1 give 2*9 + 0*3 + 1 = 19.
    void Group(Pending& g, int levels, int size, int bits, int digit)
    {
        if (g.count == 0) {
            g.at = w_.Bits();
            w_.Put(0, bits);
            g.code = 0;
        }
        int weight = 1;
        for (int k = g.count + 1; k < size; k++)
            weight *= levels;
        g.code += digit * weight;
        w_.Patch(g.at, static_cast<uint32_t>(g.code), bits);
        g.count = (g.count + 1) % size;
    }
    BitWriter& w_;
    Pending g1_, g2_, g4_;
};

inline void WriteBsi(BitWriter& w, const mpeg::Ac3Bsi& b)
{
    w.Put(static_cast<uint32_t>(b.bsid), 5);
    w.Put(static_cast<uint32_t>(b.bsmod), 3);
    w.Put(static_cast<uint32_t>(b.acmod), 3);
    // cmixlev is sent only with three front channels (odd acmod other than 1), surmixlev only with
    // surround channels (bit 4), dsurmod only in 2/0.
    if ((b.acmod & 1) && b.acmod != 1)
        w.Put(static_cast<uint32_t>(b.cmixlev), 2);
    if (b.acmod & 4)
        w.Put(static_cast<uint32_t>(b.surmixlev), 2);
    if (b.acmod == 2)
        w.Put(static_cast<uint32_t>(b.dsurmod), 2);
    w.Put(static_cast<uint32_t>(b.lfeon), 1);
    // In 1+1 (acmod 0) the dialnorm, compression, language and production fields repeat for the
    // second channel.
    for (int twin = 0; twin < (b.acmod == 0 ? 2 : 1); twin++) {
        w.Put(static_cast<uint32_t>(twin ? b.dialnorm2 : b.dialnorm), 5);
        const int compre = twin ? b.compr2e : b.compre;
        w.Put(static_cast<uint32_t>(compre), 1);
        if (compre)
            w.Put(static_cast<uint32_t>(twin ? b.compr2 : b.compr), 8);
        const int lang = twin ? b.langcod2e : b.langcode;
        w.Put(static_cast<uint32_t>(lang), 1);
        if (lang)
            w.Put(static_cast<uint32_t>(twin ? b.langcod2 : b.langcod), 8);
        const int prod = twin ? b.audprodi2e : b.audprodie;
        w.Put(static_cast<uint32_t>(prod), 1);
        if (prod) {
            w.Put(static_cast<uint32_t>(twin ? b.mixlevel2 : b.mixlevel), 5);
            w.Put(static_cast<uint32_t>(twin ? b.roomtyp2 : b.roomtyp), 2);
        }
    }
    w.Put(static_cast<uint32_t>(b.copyrightb), 1);
    w.Put(static_cast<uint32_t>(b.origbs), 1);
    w.Put(static_cast<uint32_t>(b.timecod1e), 1);
    if (b.timecod1e)
        w.Put(static_cast<uint32_t>(b.timecod1), 14);
    w.Put(static_cast<uint32_t>(b.timecod2e), 1);
    if (b.timecod2e)
        w.Put(static_cast<uint32_t>(b.timecod2), 14);
    w.Put(static_cast<uint32_t>(b.addbsie), 1);
    if (b.addbsie) {
        w.Put(static_cast<uint32_t>(b.addbsil), 6);
        // addbsil counts one less than the bytes sent, so addbsil + 1 bytes follow.
        for (int i = 0; i <= b.addbsil; i++)
            w.Put(b.addbsi[i], 8);
    }
}

// The allocation the writer uses: the library's steps, with the delta
// segments applied here, their bands counted from band 0 for every channel.
inline void Allocate(const mpeg::Ac3AudioBlock& k, int fscod, int ch, uint8_t* bap)
{
    // Power spectral density, band integration and mask come from the library; the delta
    // adjustments go into the mask before the pointers are computed.
    const mpeg::Ac3AllocChannel c = mpeg::Ac3ChannelAllocation(k, fscod, ch);
    int psd[256], bndpsd[51] = {}, excite[51] = {}, mask[51] = {};
    mpeg::Ac3IntegratePsd(c, k.exps[ch], psd, bndpsd);
    mpeg::Ac3ComputeMask(c, bndpsd, excite, mask);
    // Only new segments (strategy 1) on a channel other than the low-frequency one change the
    // mask.
    if (ch != mpeg::kAc3LfeIndex && (k.delta[ch].strategy == 1)) {
        int band = 0;
        for (int s = 0; s < k.delta[ch].segments; s++) {
            // Each segment's offset counts from where the previous segment ended, and writing
            // stops at band 50.
            band += k.delta[ch].offset[s];
            const int v = k.delta[ch].value[s];
            for (int n = 0; n < k.delta[ch].length[s] && band < 50; n++)
                mask[band++] += v >= 4 ? (v - 3) * 128 : (v - 4) * 128;
        }
    }
    mpeg::Ac3ComputeBap(c, psd, mask, bap);
}

} // namespace detail

// Writes one frame of six blocks at sample rate code `fscod`, in the
// smallest frame size that holds it (or `frmsizecod` when not negative).
inline WrittenFrame WriteFrame(const mpeg::Ac3Bsi& bsiIn, const WriterBlock* blocks, int fscod = 0,
                               int frmsizecod = -1)
{
    using namespace mpeg;
    using namespace detail;
    // Works on a copy so nfchans always matches acmod, whatever the caller set.
    Ac3Bsi bsi = bsiIn;
    bsi.nfchans = kAc3FullChannels[bsi.acmod];
    const int nf = bsi.nfchans;
    WrittenFrame out;
    BitWriter w;
    w.Put(0x0B77, 16);
    w.Put(0, 16);  // crc1, not checked by the decoder
    w.Put(static_cast<uint32_t>(fscod), 2);
    // The frame size code sits at bit 34, after sync, crc1 and fscod.
    w.Put(0, 6);  // frmsizecod, patched below
    WriteBsi(w, bsi);
    // The previous block's final syntax, derived fields included; reuse blocks copy it and the
    // delta decision reads it.
    Ac3AudioBlock prev;
    for (int blk = 0; blk < 6; blk++) {
        WriterBlock b = blocks[blk];
        Ac3AudioBlock& k = b.syntax;
        const bool reuse = blk > 0 && b.reuse;
        // A reuse block starts from the block before and takes back only the fields it sends
        // itself.
        if (reuse) {
            const Ac3AudioBlock own = k;
            k = prev;
            std::memcpy(k.blksw, own.blksw, sizeof k.blksw);
            std::memcpy(k.dithflag, own.dithflag, sizeof k.dithflag);
            k.dynrnge = own.dynrnge;
            k.dynrng = own.dynrng;
            k.dynrng2e = own.dynrng2e;
            k.dynrng2 = own.dynrng2;
            k.cplleake = own.cplleake;
            if (own.cplleake) {
                k.cplfleak = own.cplfleak;
                k.cplsleak = own.cplsleak;
            }
            k.skiple = own.skiple;
            k.skipl = own.skipl;
        }
        std::array<std::array<double, 256>, 6> decoded{};
        // Only block 0 records bit positions, here and in the mantissa writer.
        WrittenFrame* note = blk == 0 ? &out : nullptr;

        for (int ch = 0; ch < nf; ch++)
            w.Put(static_cast<uint32_t>(k.blksw[ch]), 1);
        for (int ch = 0; ch < nf; ch++)
            w.Put(static_cast<uint32_t>(k.dithflag[ch]), 1);
        w.Put(static_cast<uint32_t>(k.dynrnge), 1);
        if (k.dynrnge)
            w.Put(static_cast<uint32_t>(k.dynrng), 8);
        if (bsi.acmod == 0) {
            w.Put(static_cast<uint32_t>(k.dynrng2e), 1);
            if (k.dynrng2e)
                w.Put(static_cast<uint32_t>(k.dynrng2), 8);
        }

        // Coupling strategy and coordinates.
        w.Put(reuse ? 0 : 1, 1);
        if (!reuse)
            w.Put(static_cast<uint32_t>(k.cplinu), 1);
        // On reuse each coupled channel sends cplcoe 0, so the coordinates kept in `prev` stay in
        // force.
        if (reuse && k.cplinu) {
            for (int ch = 0; ch < nf; ch++)
                if (k.chincpl[ch])
                    w.Put(0, 1);  // cplcoe: the block before's coordinates
        } else if (k.cplinu) {
            for (int ch = 0; ch < nf; ch++)
                w.Put(static_cast<uint32_t>(k.chincpl[ch]), 1);
            if (bsi.acmod == 2)
                w.Put(static_cast<uint32_t>(k.phsflginu), 1);
            if (note)
                out.at["cplbegf"] = w.Bits();
            w.Put(static_cast<uint32_t>(k.cplbegf), 4);
            w.Put(static_cast<uint32_t>(k.cplendf), 4);
            // Subbands = 3 + cplendf - cplbegf; each cplbndstrc bit merges a subband into the band
            // before. With cplbegf 0, cplendf 2 and flags 0,1,0,0: five subbands mapped to bands
            // 0,1,1,2,3, four bands.
            k.ncplsubnd = 3 + k.cplendf - k.cplbegf;
            k.ncplbnd = k.ncplsubnd;
            k.cplSubbandBand[0] = 0;
            for (int s = 1; s < k.ncplsubnd; s++) {
                w.Put(static_cast<uint32_t>(k.cplbndstrc[s]), 1);
                k.ncplbnd -= k.cplbndstrc[s];
                k.cplSubbandBand[s] = static_cast<uint8_t>(k.cplSubbandBand[s - 1] + 1 - k.cplbndstrc[s]);
            }
            // 12 bins per subband from bin 37: cplbegf 0 and cplendf 2 span bins 37 to 97.
            k.cplstrtmant = 37 + 12 * k.cplbegf;
            k.cplendmant = 37 + 12 * (k.cplendf + 3);
            for (int ch = 0; ch < nf; ch++) {
                if (!k.chincpl[ch])
                    continue;
                w.Put(1, 1);  // cplcoe
                w.Put(static_cast<uint32_t>(k.mstrcplco[ch]), 2);
                for (int bd = 0; bd < k.ncplbnd; bd++) {
                    w.Put(static_cast<uint32_t>(k.cplcoexp[ch][bd]), 4);
                    w.Put(static_cast<uint32_t>(k.cplcomant[ch][bd]), 4);
                }
            }
            if (bsi.acmod == 2 && k.phsflginu) {
                for (int bd = 0; bd < k.ncplbnd; bd++)
                    w.Put(static_cast<uint32_t>(k.phsflg[bd]), 1);
            }
        }
        if (bsi.acmod == 2) {
            // Rematrix bands: 4 without coupling or when coupling starts above subband 2, 3 when
            // it starts at 1 or 2, 2 when at 0.
            k.nrematbnd = !k.cplinu || k.cplbegf > 2 ? 4 : k.cplbegf > 0 ? 3 : 2;
            w.Put(reuse ? 0 : 1, 1);  // rematstr
            for (int r = 0; r < k.nrematbnd && !reuse; r++)
                w.Put(static_cast<uint32_t>(k.rematflg[r]), 1);
        }

        // Strategies: D15 everywhere, or reuse.
        if (k.cplinu)
            w.Put(reuse ? 0 : 1, 2);
        for (int ch = 0; ch < nf; ch++)
            w.Put(reuse ? 0 : 1, 2);
        if (bsi.lfeon)
            w.Put(reuse ? 0 : 1, 1);
        // Bandwidth codes go only for channels outside coupling.
        for (int ch = 0; ch < nf && !reuse; ch++) {
            if (!(k.cplinu && k.chincpl[ch])) {
                if (note && ch == 0)
                    out.at["chbwcod0"] = w.Bits();
                w.Put(static_cast<uint32_t>(k.chbwcod[ch]), 6);
            }
        }
        for (int ch = 0; ch < nf; ch++) {
            k.start[ch] = 0;
            // Coupled channels stop at the coupling start; others at 37 + 3*(chbwcod + 12), so
            // chbwcod 0 ends at bin 73 and 60 at bin 253.
            k.end[ch] = (k.cplinu && k.chincpl[ch]) ? k.cplstrtmant : 37 + 3 * (k.chbwcod[ch] + 12);
        }
        k.start[kAc3CouplingIndex] = k.cplstrtmant;
        // An end of 0 makes every loop over an unused channel run zero times.
        k.end[kAc3CouplingIndex] = k.cplinu ? k.cplendmant : 0;
        k.start[kAc3LfeIndex] = 0;
        // The low-frequency channel always has 7 bins when present.
        k.end[kAc3LfeIndex] = bsi.lfeon ? 7 : 0;

        // Exponents.
        auto writeExponents = [&](int ch, const double* v, bool coupling) {
            int e[256];
            const int s = k.start[ch], end = k.end[ch];
            for (int i = s; i < end; i++)
                e[i] = ExponentOf(v[i]);
            if (!coupling)
                e[s] = std::min(e[s], 15);
            Smooth(e, s, end);
            // The coupling channel's first exponent is sent against an even reference.
            const int ref = coupling ? e[s] & ~1 : e[s];
            if (note && ch == 0)
                out.at["exps0"] = w.Bits();
            w.Put(static_cast<uint32_t>(coupling ? ref / 2 : ref), 4);
            int prev = ref;
            for (int i = coupling ? s : s + 1; i < end; i += 3) {
                int code = 0;
                for (int d = 0; d < 3; d++) {
                    const int diff = e[i + d] - prev;
                    prev = e[i + d];
                    code = code * 5 + diff + 2;
                }
                w.Put(static_cast<uint32_t>(code), 7);
            }
            // Gain range follows only full-bandwidth channels, not the coupling or low-frequency
            // channel.
            if (!coupling && ch < kAc3MaxFull)
                w.Put(0, 2);  // gainrng
            for (int i = s; i < end; i++)
                k.exps[ch][i] = static_cast<uint8_t>(e[i]);
        };
        // Exponents go in stream order: coupling channel, full channels, low-frequency channel.
        if (k.cplinu && !reuse)
            writeExponents(kAc3CouplingIndex, b.cplcoef, true);
        for (int ch = 0; ch < nf && !reuse; ch++)
            writeExponents(ch, b.coef[ch], false);
        if (bsi.lfeon && !reuse)
            writeExponents(kAc3LfeIndex, b.coef[5], false);

        // Allocation parameters, SNR offsets, leak values, delta, skip.
        w.Put(reuse ? 0 : 1, 1);
        if (!reuse) {
        w.Put(static_cast<uint32_t>(k.sdcycod), 2);
        w.Put(static_cast<uint32_t>(k.fdcycod), 2);
        w.Put(static_cast<uint32_t>(k.sgaincod), 2);
        w.Put(static_cast<uint32_t>(k.dbpbcod), 2);
        w.Put(static_cast<uint32_t>(k.floorcod), 3);
        }
        // SNR offset exists flag, with coarse, then fine offsets and gains in channel order.
        w.Put(reuse ? 0 : 1, 1);
        auto offsets = [&](int ch) {
            w.Put(static_cast<uint32_t>(k.fsnroffst[ch]), 4);
            w.Put(static_cast<uint32_t>(k.fgaincod[ch]), 3);
        };
        if (!reuse) {
            w.Put(static_cast<uint32_t>(k.csnroffst), 6);
            if (k.cplinu)
                offsets(kAc3CouplingIndex);
            for (int ch = 0; ch < nf; ch++)
                offsets(ch);
            if (bsi.lfeon)
                offsets(kAc3LfeIndex);
        }
        if (k.cplinu) {
            // New blocks always send leak values; reuse blocks send them only when their own
            // cplleake is set.
            const bool leak = !reuse || k.cplleake;
            w.Put(leak ? 1 : 0, 1);
            if (leak) {
                w.Put(static_cast<uint32_t>(k.cplfleak), 3);
                w.Put(static_cast<uint32_t>(k.cplsleak), 3);
            }
        }
        // Delta segments: new ones, or "none" once a block before had some.
        bool anyDelta = false;
        for (int ch = 0; ch <= kAc3CouplingIndex && !reuse; ch++)
            anyDelta |= k.delta[ch].strategy == 1 || (blk > 0 && prev.delta[ch].strategy == 1);
        w.Put(anyDelta ? 1 : 0, 1);
        if (anyDelta) {
            auto strategy = [&](int ch) {
                // Channels without new segments are written as strategy 2.
                if (k.delta[ch].strategy != 1)
                    k.delta[ch].strategy = 2;
                w.Put(static_cast<uint32_t>(k.delta[ch].strategy), 2);
            };
            if (k.cplinu)
                strategy(kAc3CouplingIndex);
            for (int ch = 0; ch < nf; ch++)
                strategy(ch);
            auto segments = [&](int ch) {
                const Ac3DeltaAlloc& d = k.delta[ch];
                if (d.strategy != 1)
                    return;
                w.Put(static_cast<uint32_t>(d.segments - 1), 3);
                for (int s = 0; s < d.segments; s++) {
                    w.Put(d.offset[s], 5);
                    w.Put(d.length[s], 4);
                    w.Put(d.value[s], 3);
                }
            };
            if (k.cplinu)
                segments(kAc3CouplingIndex);
            for (int ch = 0; ch < nf; ch++)
                segments(ch);
        } else if (!reuse) {
            // Marks every channel as having no segments, so the next block's check finds nothing
            // to cancel.
            for (Ac3DeltaAlloc& d : k.delta)
                d.strategy = 2;
        }
        w.Put(static_cast<uint32_t>(k.skiple), 1);
        if (k.skiple) {
            w.Put(static_cast<uint32_t>(k.skipl), 9);
            // Skipped bytes carry a fixed filler pattern.
            for (int i = 0; i < k.skipl; i++)
                w.Put(0xA5, 8);
        }

        // Pointers, then mantissas in stream order.
        bool silent = k.csnroffst == 0;
        for (int ch = 0; ch < 7; ch++)
            if (k.end[ch] > k.start[ch])
                silent &= k.fsnroffst[ch] == 0;
        for (int ch = 0; ch < 7; ch++) {
            // Cleared first so bins outside start..end read as pointer 0.
            std::memset(k.bap[ch], 0, 256);
            if (!silent && k.end[ch] > k.start[ch])
                Allocate(k, fscod, ch, k.bap[ch]);
        }
        // A fresh writer per block, so groups never span blocks.
        MantissaWriter mw(w);
        int cplmant[256] = {};
        bool cplWritten = false;
        // Quantises v times 2^exponent and writes its digit; bins with pointer 0 rebuild as 0.
        // Full and low-frequency channels store the rebuilt value, the coupling channel its 16-bit
        // mantissas for the coupled channels below.
        auto mantissas = [&](int ch, const double* v, double* rebuilt, int* mant16) {
            for (int i = k.start[ch]; i < k.end[ch]; i++) {
                const int bap = k.bap[ch][i];
                int digit = 0, m = 0;
                if (bap > 0) {
                    const double scaled = v[i] * static_cast<double>(1ull << k.exps[ch][i]);
                    Quantise(bap, scaled, digit, m);
                    mw.Write(bap, digit, note);
                }
                if (rebuilt)
                    rebuilt[i] = Scale(m, k.exps[ch][i]);
                if (mant16)
                    mant16[i] = m;
            }
        };
        for (int ch = 0; ch < nf; ch++) {
            mantissas(ch, b.coef[ch], decoded[static_cast<size_t>(ch)].data(), nullptr);
            // The coupling channel's mantissas follow those of the first coupled channel, once per
            // block.
            if (k.cplinu && k.chincpl[ch] && !cplWritten) {
                mantissas(kAc3CouplingIndex, b.cplcoef, nullptr, cplmant);
                cplWritten = true;
            }
        }
        if (bsi.lfeon)
            mantissas(kAc3LfeIndex, b.coef[5], decoded[5].data(), nullptr);

        // What the decoder rebuilds of the coupled channels.
        for (int ch = 0; ch < nf && k.cplinu; ch++) {
            if (!k.chincpl[ch])
                continue;
            for (int s = 0; s < k.ncplsubnd; s++) {
                const int bd = k.cplSubbandBand[s];
                const int ce = k.cplcoexp[ch][bd], cm = k.cplcomant[ch][bd];
                // Coordinate: exponent 15 gives mantissa/16, others (mantissa + 16)/32, times
                // 2^-(exponent + 3*mstrcplco), times 8. Exponent 0, mantissa 0, master 0 gives 0.5
                // * 1 * 8 = 4.
                double co = (ce == 15 ? cm / 16.0 : (cm + 16) / 32.0) * std::ldexp(1.0, -(ce + 3 * k.mstrcplco[ch])) * 8;
                // A phase flag negates the coordinate for the right channel in 2/0.
                if (bsi.acmod == 2 && ch == 1 && k.phsflginu && k.phsflg[bd])
                    co = -co;
                for (int i = k.cplstrtmant + 12 * s; i < k.cplstrtmant + 12 * s + 12; i++)
                    decoded[static_cast<size_t>(ch)][static_cast<size_t>(i)] = Scale(cplmant[i], k.exps[kAc3CouplingIndex][i]) * co;
            }
        }
        // Flagged rematrix bands replace left and right with their sum and difference, stopping
        // below the coupling start.
        if (bsi.acmod == 2) {
            for (int r = 0; r < k.nrematbnd; r++) {
                if (!k.rematflg[r])
                    continue;
                int high = kAc3RematrixHigh[r];
                if (k.cplinu)
                    high = std::min(high, k.cplstrtmant - 1);
                for (int i = kAc3RematrixLow[r]; i <= high; i++) {
                    const double a = decoded[0][static_cast<size_t>(i)], c = decoded[1][static_cast<size_t>(i)];
                    decoded[0][static_cast<size_t>(i)] = a + c;
                    decoded[1][static_cast<size_t>(i)] = a - c;
                }
            }
        }
        out.decoded.push_back(decoded);
        // Saved after all derived fields are set, for the next block's reuse and delta checks.
        prev = k;
    }

    // Frame size, padding and crc2.
    const size_t needBits = w.Bits() + 17;
    int code = frmsizecod;
    if (code < 0) {
        code = 0;
        // Smallest size code whose 16-bit word count holds the bits, stopping at code 37.
        while (code < 37 && static_cast<size_t>(kAc3FrameWords[fscod][code]) * 16 < needBits)
            code++;
    }
    const size_t size = static_cast<size_t>(kAc3FrameWords[fscod][code]) * 2;
    // Frame size code into bit 34.
    w.Patch(34, static_cast<uint32_t>(code), 6);
    out.bytes = w.bytes;
    // Pads with zeros up to the frame size; the second resize cuts data longer than a forced
    // frmsizecod allows.
    out.bytes.resize(std::max(size, out.bytes.size()), 0);
    out.bytes.resize(size);
    Recrc(out.bytes);
    return out;
}

} // namespace ac3test
