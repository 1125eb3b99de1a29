/*
 * Computes one AC-3 channel's bit-allocation pointers from its exponents. Ac3ChannelAllocation
 * first turns the block's table codes into an Ac3AllocChannel. Ac3BitAllocate then runs the steps
 * in order: Ac3IntegratePsd turns exponents into per-bin and per-band power, and Ac3ComputeMask
 * builds the excitation through Ac3ComputeExcitation and raises it to the hearing threshold.
 * Ac3ApplyDelta adds the optional delta segments, and Ac3ComputeBap compares each bin's power with
 * its band's mask to choose a pointer from a table.
 */
#include "mpeg/ac3_bit_allocation.h"

#include <algorithm>
#include <cstdlib>

namespace mpeg {

Ac3AllocChannel Ac3ChannelAllocation(const Ac3AudioBlock& k, int fscod, int ch)
{
    Ac3AllocChannel c;
    c.start = k.start[ch];
    c.end = k.end[ch];
    c.fscod = fscod;
    c.sdecay = kAc3SlowDecay[k.sdcycod];
    c.fdecay = kAc3FastDecay[k.fdcycod];
    c.sgain = kAc3SlowGain[k.sgaincod];
    c.dbknee = kAc3DbPerBit[k.dbpbcod];
    c.floor = kAc3Floor[k.floorcod];
    c.fgain = kAc3FastGain[k.fgaincod[ch]];
    // Example: csnroffst 15 with fsnroffst 0 gives 0, while csnroffst 16 with fsnroffst 2 gives
    // ((1 << 4) + 2) << 2 = 72.
    c.snroffset = (((k.csnroffst - 15) << 4) + k.fsnroffst[ch]) << 2;
    c.coupling = ch == kAc3CouplingIndex;
    if (c.coupling) {
        // Only the coupling channel starts its leaks above 0. For example, cplfleak 2 gives 2 *
        // 256 + 768 = 1280.
        c.fastleak = (k.cplfleak << 8) + 768;
        c.slowleak = (k.cplsleak << 8) + 768;
    }
    return c;
}

int Ac3LogAdd(int a, int b)
{
    // Adds two log-domain values: the larger one plus a table correction indexed by half their
    // difference, capped at 255. For example, a = 1000 and b = 900 give address 50.
    const int c = a - b;
    const int address = std::min(std::abs(c) >> 1, 255);
    return (c >= 0 ? a : b) + kAc3LogAdd[address];
}

int Ac3CalcLowComp(int a, int b0, int b1, int bin)
{
    // Below bin 7 (or bin 20), a rise of exactly 256 to the next band sets the compensation to 384
    // (or 320), and any fall lowers it by 64 toward 0. From bin 20 on, it only decays, by 128 per
    // band.
    if (bin < 7) {
        if (b0 + 256 == b1)
            a = 384;
        else if (b0 > b1)
            a = std::max(0, a - 64);
    } else if (bin < 20) {
        if (b0 + 256 == b1)
            a = 320;
        else if (b0 > b1)
            a = std::max(0, a - 64);
    } else {
        a = std::max(0, a - 128);
    }
    return a;
}

void Ac3IntegratePsd(const Ac3AllocChannel& c, const uint8_t* exps, int* psd, int* bndpsd)
{
    // Exponent 0 gives 3072 and exponent 24 gives 0, because each exponent step lowers the power
    // by 128.
    for (int bin = c.start; bin < c.end; bin++)
        psd[bin] = 3072 - (exps[bin] << 7);
    int j = c.start;
    // Bands are walked from the band that holds start, and each band's last bin is capped at end,
    // so the last band may be partial. The do-while needs end > start, which Ac3BitAllocate checks
    // first.
    int k = kAc3MaskTab[c.start];
    int lastbin;
    do {
        lastbin = std::min(kAc3BandStart[k] + kAc3BandSize[k], c.end);
        int v = psd[j++];
        for (; j < lastbin; j++)
            v = Ac3LogAdd(v, psd[j]);
        bndpsd[k++] = v;
    } while (c.end > lastbin);
}

void Ac3ComputeExcitation(const Ac3AllocChannel& c, const int* bndpsd, int* excite)
{
    const int bndstrt = kAc3MaskTab[c.start];
    const int bndend = kAc3MaskTab[c.end - 1] + 1;
    int fastleak = c.fastleak;
    int slowleak = c.slowleak;
    int begin;
    // Only a channel whose first band is band 0 gets low-frequency compensation. Any other channel
    // runs the plain leaky integration from its stored leak start values.
    if (bndstrt == 0) {
        // Full-bandwidth and low-frequency channels: low-frequency compensation.
        int lowcomp = Ac3CalcLowComp(0, bndpsd[0], bndpsd[1], 0);
        excite[0] = bndpsd[0] - c.fgain - lowcomp;
        lowcomp = Ac3CalcLowComp(lowcomp, bndpsd[1], bndpsd[2], 1);
        excite[1] = bndpsd[1] - c.fgain - lowcomp;
        begin = 7;
        // The first bands take their excitation straight from band power. The loop stops after the
        // first band that is not louder than the next one. At bndend 7 there is no band 7 to
        // compare band 6 with, so both that comparison and the lowcomp update are skipped.
        for (int bin = 2; bin < 7; bin++) {
            const bool lastLfeBand = bndend == 7 && bin == 6;
            if (!lastLfeBand)
                lowcomp = Ac3CalcLowComp(lowcomp, bndpsd[bin], bndpsd[bin + 1], bin);
            fastleak = bndpsd[bin] - c.fgain;
            slowleak = bndpsd[bin] - c.sgain;
            excite[bin] = fastleak - lowcomp;
            if (!lastLfeBand && bndpsd[bin] <= bndpsd[bin + 1]) {
                begin = bin + 1;
                break;
            }
        }
        // Compensation applies only below band 22. When bndend is 22 or less, begin = 22 leaves
        // the final loop empty.
        for (int bin = begin; bin < std::min(bndend, 22); bin++) {
            if (!(bndend == 7 && bin == 6))
                lowcomp = Ac3CalcLowComp(lowcomp, bndpsd[bin], bndpsd[bin + 1], bin);
            fastleak = std::max(fastleak - c.fdecay, bndpsd[bin] - c.fgain);
            slowleak = std::max(slowleak - c.sdecay, bndpsd[bin] - c.sgain);
            excite[bin] = std::max(fastleak - lowcomp, slowleak);
        }
        begin = 22;
    } else {
        begin = bndstrt;
    }
    for (int bin = begin; bin < bndend; bin++) {
        fastleak = std::max(fastleak - c.fdecay, bndpsd[bin] - c.fgain);
        slowleak = std::max(slowleak - c.sdecay, bndpsd[bin] - c.sgain);
        excite[bin] = std::max(fastleak, slowleak);
    }
}

void Ac3ComputeMask(const Ac3AllocChannel& c, const int* bndpsd, int* excite, int* mask)
{
    Ac3ComputeExcitation(c, bndpsd, excite);
    const int bndstrt = kAc3MaskTab[c.start];
    const int bndend = kAc3MaskTab[c.end - 1] + 1;
    const int16_t* hth = kAc3HearingThreshold[c.fscod];
    for (int bin = bndstrt; bin < bndend; bin++) {
        // A band quieter than dbknee has its excitation raised by a quarter of the shortfall. For
        // example, dbknee 2304 and bndpsd 2000 add 76.
        if (bndpsd[bin] < c.dbknee)
            excite[bin] += (c.dbknee - bndpsd[bin]) >> 2;
        mask[bin] = std::max(excite[bin], static_cast<int>(hth[bin]));
    }
}

void Ac3ApplyDelta(const Ac3DeltaAlloc& d, int* mask)
{
    // Any strategy other than 0 or 1 leaves the mask unchanged.
    if (d.strategy != 0 && d.strategy != 1)
        return;
    int band = 0;
    for (int s = 0; s < d.segments; s++) {
        band += d.offset[s];
        // Values 0 to 3 lower the mask by 4 to 1 steps of 128, and values 4 to 7 raise it by 1 to
        // 4 steps. For example, value 3 gives -128 and value 7 gives +512.
        const int delta = d.value[s] >= 4 ? (d.value[s] - 3) << 7 : (d.value[s] - 4) * 128;
        // Offsets accumulate, so each segment starts its offset past where the previous one ended.
        // Writes stop at kAc3Bands.
        for (int n = 0; n < d.length[s] && band < kAc3Bands; n++)
            mask[band++] += delta;
    }
}

void Ac3ComputeBap(const Ac3AllocChannel& c, const int* psd, int* mask, uint8_t* bap)
{
    int i = c.start;
    int j = kAc3MaskTab[c.start];
    int lastbin;
    do {
        lastbin = std::min(kAc3BandStart[j] + kAc3BandSize[j], c.end);
        int m = mask[j] - c.snroffset - c.floor;
        if (m < 0)
            m = 0;
        // The mask, less snroffset and floor, is clamped at 0, rounded down to a multiple of 32
        // within 13 bits, and floor is added back. For example, m = 1000 with floor 0 becomes 992.
        // A bin with psd 3072 then gets address (3072 - 992) >> 5 = 65, clamped to 63.
        m = (m & 0x1FE0) + c.floor;
        for (; i < lastbin; i++) {
            const int address = std::clamp((psd[i] - m) >> 5, 0, 63);
            bap[i] = kAc3BapTab[address];
        }
        j++;
    } while (c.end > lastbin);
}

void Ac3BitAllocate(const Ac3AllocChannel& c, const uint8_t* exps, const Ac3DeltaAlloc* delta, uint8_t* bap)
{
    if (c.end <= c.start)
        return;
    int psd[kAc3Bins];
    // The band arrays have one spare entry because the excitation reads bndpsd[bin + 1].
    // Zero-filling them leaves bands outside the channel at 0.
    int bndpsd[kAc3Bands + 1] = {};
    int excite[kAc3Bands + 1] = {};
    int mask[kAc3Bands + 1] = {};
    Ac3IntegratePsd(c, exps, psd, bndpsd);
    Ac3ComputeMask(c, bndpsd, excite, mask);
    if (delta)
        Ac3ApplyDelta(*delta, mask);
    Ac3ComputeBap(c, psd, mask, bap);
}

} // namespace mpeg
