/*
 * Parses the AC-3 sync information byte, the bit stream information and one audio block into
 * structures. Ac3ParseAudioBlock updates `k` in place: any field a block does not send keeps its
 * value from the block before, so it relies on getting the same Ac3AudioBlock for each block of a
 * frame in order, with firstBlock on the first. It works out each channel's bin range, decodes
 * exponents through Ac3DecodeExponents and marks which channels' bit allocation must be redone.
 * Structural errors return false at once; a bit-reader overrun shows up only in the final result.
 */
#include "mpeg/ac3_syntax.h"

#include <algorithm>

#include "mpeg/ac3_exponents.h"
#include "mpeg/ac3_tables.h"

namespace mpeg {

bool Ac3ParseSyncInfo(uint8_t byte, Ac3SyncInfo& info)
{
    // The top two bits are the sample-rate code and the low six the frame-size code.
    const int fscod = byte >> 6;
    const int frmsizecod = byte & 0x3F;
    if (fscod == 3 || frmsizecod >= kAc3FrameSizeCodes)
        return false;
    info.fscod = fscod;
    info.frmsizecod = frmsizecod;
    // The table lookups come only after the check above, so both indices are in range.
    info.frameWords = kAc3FrameWords[fscod][frmsizecod];
    info.bitRateKbps = kAc3BitRateKbps[frmsizecod];
    info.sampleRate = kAc3SampleRate[fscod];
    return true;
}

void Ac3ParseBsi(Ac3BitReader& br, Ac3Bsi& b)
{
    b.bsid = static_cast<int>(br.Get(5));
    b.bsmod = static_cast<int>(br.Get(3));
    b.acmod = static_cast<int>(br.Get(3));
    // cmixlev is read only for modes 3, 5 and 7 and surmixlev only for modes 4 to 7; in the other
    // modes the fields keep their earlier values.
    if ((b.acmod & 1) && b.acmod != 1)
        b.cmixlev = static_cast<int>(br.Get(2));
    if (b.acmod & 4)
        b.surmixlev = static_cast<int>(br.Get(2));
    if (b.acmod == 2)
        b.dsurmod = static_cast<int>(br.Get(2));
    b.lfeon = br.Get(1);
    b.dialnorm = static_cast<int>(br.Get(5));
    if ((b.compre = br.Get(1)))
        b.compr = static_cast<int>(br.Get(8));
    if ((b.langcode = br.Get(1)))
        b.langcod = static_cast<int>(br.Get(8));
    if ((b.audprodie = br.Get(1))) {
        b.mixlevel = static_cast<int>(br.Get(5));
        b.roomtyp = static_cast<int>(br.Get(2));
    }
    // Mode 0 carries a second set of these fields for its second channel.
    if (b.acmod == 0) {
        b.dialnorm2 = static_cast<int>(br.Get(5));
        if ((b.compr2e = br.Get(1)))
            b.compr2 = static_cast<int>(br.Get(8));
        if ((b.langcod2e = br.Get(1)))
            b.langcod2 = static_cast<int>(br.Get(8));
        if ((b.audprodi2e = br.Get(1))) {
            b.mixlevel2 = static_cast<int>(br.Get(5));
            b.roomtyp2 = static_cast<int>(br.Get(2));
        }
    }
    b.copyrightb = br.Get(1);
    b.origbs = br.Get(1);
    if ((b.timecod1e = br.Get(1)))
        b.timecod1 = static_cast<int>(br.Get(14));
    if ((b.timecod2e = br.Get(1)))
        b.timecod2 = static_cast<int>(br.Get(14));
    if ((b.addbsie = br.Get(1))) {
        b.addbsil = static_cast<int>(br.Get(6));
        // addbsil + 1 bytes follow, up to 64.
        for (int i = 0; i <= b.addbsil; i++)
            b.addbsi[i] = static_cast<uint8_t>(br.Get(8));
    }
    b.nfchans = kAc3FullChannels[b.acmod];
}

namespace {

// Exponent groups of a full-bandwidth channel that ends at bin `end`.
int FullChannelGroups(int strategy, int end)
{
    // With end 253 (chbwcod 60), strategies 1, 2 and 3 give 252/3 = 84, 255/6 = 42 and 261/12 = 21
    // groups.
    switch (strategy) {
    case 1: return (end - 1) / 3;
    case 2: return (end - 1 + 3) / 6;
    default: return (end - 1 + 9) / 12;
    }
}

bool ReadDelta(Ac3BitReader& br, Ac3DeltaAlloc& d)
{
    // Three bits give 1 to 8 segments.
    d.segments = static_cast<int>(br.Get(3)) + 1;
    int band = 0;
    for (int s = 0; s < d.segments; s++) {
        d.offset[s] = static_cast<uint8_t>(br.Get(5));
        d.length[s] = static_cast<uint8_t>(br.Get(4));
        d.value[s] = static_cast<uint8_t>(br.Get(3));
        band += d.offset[s];
        // band is where the segment begins, the running sum of offsets and lengths; offset 40 with
        // length 12 reaches 52 and fails, while a zero-length segment is never checked.
        if (d.length[s] > 0 && band + d.length[s] > 50)
            return false;  // a band past the last one
        band += d.length[s];
    }
    return true;
}

} // namespace

bool Ac3ParseAudioBlock(Ac3BitReader& br, const Ac3Bsi& bsi, bool firstBlock, Ac3AudioBlock& k)
{
    const int nf = bsi.nfchans;
    const int acmod = bsi.acmod;
    bool changed = firstBlock;  // the allocation of every channel changes

    for (int ch = 0; ch < nf; ch++)
        k.blksw[ch] = br.Get(1);
    for (int ch = 0; ch < nf; ch++)
        k.dithflag[ch] = br.Get(1);
    if ((k.dynrnge = br.Get(1)))
        k.dynrng = static_cast<int>(br.Get(8));
    if (acmod == 0 && (k.dynrng2e = br.Get(1)))
        k.dynrng2 = static_cast<int>(br.Get(8));

    // Coupling strategy.
    if ((k.cplstre = br.Get(1))) {
        if ((k.cplinu = br.Get(1))) {
            for (int ch = 0; ch < nf; ch++)
                k.chincpl[ch] = br.Get(1);
            k.phsflginu = acmod == 2 ? static_cast<int>(br.Get(1)) : 0;
            k.cplbegf = static_cast<int>(br.Get(4));
            k.cplendf = static_cast<int>(br.Get(4));
            // cplbegf 2 and cplendf 5 give 6 sub-bands.
            k.ncplsubnd = 3 + k.cplendf - k.cplbegf;
            if (k.ncplsubnd < 1)
                return false;  // coupling would begin above its end
            k.ncplbnd = k.ncplsubnd;
            k.cplbndstrc[0] = 0;
            k.cplSubbandBand[0] = 0;
            for (int s = 1; s < k.ncplsubnd; s++) {
                k.cplbndstrc[s] = br.Get(1);
                k.ncplbnd -= k.cplbndstrc[s];
                // A set flag merges a sub-band into the band before it: flags 0, 1, 0 map to bands
                // 0, 0, 1, and ncplbnd drops to 2.
                k.cplSubbandBand[s] = static_cast<uint8_t>(k.cplSubbandBand[s - 1] + 1 - k.cplbndstrc[s]);
            }
            // cplbegf 2 and cplendf 5 give coupling bins 61 up to 133.
            k.cplstrtmant = 37 + 12 * k.cplbegf;
            k.cplendmant = 37 + 12 * (k.cplendf + 3);
        } else {
            // Clearing chincpl stops a channel's range below from ending at a stale coupling
            // start; when cplstre is clear, cplinu and chincpl keep the previous block's values.
            for (int ch = 0; ch < nf; ch++)
                k.chincpl[ch] = 0;
        }
        changed = true;
    }

    // Coupling coordinates and phase flags.
    if (k.cplinu) {
        bool anyCoordinates = false;
        for (int ch = 0; ch < nf; ch++) {
            if (!k.chincpl[ch])
                continue;
            if ((k.cplcoe[ch] = br.Get(1))) {
                anyCoordinates = true;
                k.mstrcplco[ch] = static_cast<int>(br.Get(2));
                for (int b = 0; b < k.ncplbnd; b++) {
                    k.cplcoexp[ch][b] = static_cast<int>(br.Get(4));
                    k.cplcomant[ch][b] = static_cast<int>(br.Get(4));
                }
            }
        }
        // Phase flags are sent only in 2/0, with phsflginu set and at least one channel sending
        // coordinates in this block.
        if (acmod == 2 && k.phsflginu && anyCoordinates) {
            for (int b = 0; b < k.ncplbnd; b++)
                k.phsflg[b] = br.Get(1);
        }
    }

    // Rematrixing.
    if (acmod == 2) {
        // 4 bands with no coupling or with coupling from sub-band 3 up, 3 when it starts at 1 or
        // 2, and 2 when it starts at 0.
        if (!k.cplinu || k.cplbegf > 2)
            k.nrematbnd = 4;
        else if (k.cplbegf > 0)
            k.nrematbnd = 3;
        else
            k.nrematbnd = 2;
        if ((k.rematstr = br.Get(1))) {
            for (int r = 0; r < k.nrematbnd; r++)
                k.rematflg[r] = br.Get(1);
        }
    }

    // Exponent strategies and bandwidths.
    if (k.cplinu) {
        k.expstr[kAc3CouplingIndex] = static_cast<int>(br.Get(2));
    }
    for (int ch = 0; ch < nf; ch++) {
        k.expstr[ch] = static_cast<int>(br.Get(2));
    }
    if (bsi.lfeon) {
        // One bit: 0 reuses the previous exponents, 1 means strategy 1.
        k.expstr[kAc3LfeIndex] = br.Get(1);
    }
    for (int ch = 0; ch < nf; ch++) {
        // Only uncoupled channels with new exponents send a bandwidth; codes above 60 are
        // rejected, which keeps the exponent groups within the groups buffer.
        if (k.expstr[ch] != 0 && !k.chincpl[ch]) {
            k.chbwcod[ch] = static_cast<int>(br.Get(6));
            if (k.chbwcod[ch] > 60)
                return false;
        }
    }

    // Bins coded per channel.
    for (int ch = 0; ch < nf; ch++) {
        k.start[ch] = 0;
        // Coupled channels stop where coupling begins; the others end at 37 + 3 (chbwcod + 12),
        // from 73 to 253.
        k.end[ch] = (k.cplinu && k.chincpl[ch]) ? k.cplstrtmant : 37 + 3 * (k.chbwcod[ch] + 12);
    }
    k.start[kAc3CouplingIndex] = k.cplinu ? k.cplstrtmant : 0;
    k.end[kAc3CouplingIndex] = k.cplinu ? k.cplendmant : 0;
    k.start[kAc3LfeIndex] = 0;
    k.end[kAc3LfeIndex] = bsi.lfeon ? kAc3LfeBins : 0;

    // Exponents.
    uint8_t groups[kAc3MaxExponentGroups];
    if (k.cplinu && k.expstr[kAc3CouplingIndex] != 0) {
        const int s = k.expstr[kAc3CouplingIndex];
        // The 4-bit absolute exponent is doubled for the coupling channel.
        const int absexp = static_cast<int>(br.Get(4)) << 1;
        // Each group spans 3, 6 or 12 bins; coupling bins 61 to 133 give 24 groups at strategy 1
        // and 6 at strategy 3.
        const int n = (k.cplendmant - k.cplstrtmant) / (3 << (s - 1));
        for (int g = 0; g < n; g++)
            groups[g] = static_cast<uint8_t>(br.Get(7));
        if (!Ac3DecodeExponents(s, absexp, groups, n, true, k.cplstrtmant, k.exps[kAc3CouplingIndex]))
            return false;
        k.expStart[kAc3CouplingIndex] = k.cplstrtmant;
        k.expEnd[kAc3CouplingIndex] = k.cplendmant;
    }
    for (int ch = 0; ch < nf; ch++) {
        if (k.expstr[ch] == 0)
            continue;
        const int absexp = static_cast<int>(br.Get(4));
        const int n = FullChannelGroups(k.expstr[ch], k.end[ch]);
        for (int g = 0; g < n; g++)
            groups[g] = static_cast<uint8_t>(br.Get(7));
        // gainrng follows the groups in the stream and is read before decoding so the bit order is
        // kept.
        k.gainrng[ch] = static_cast<int>(br.Get(2));
        if (!Ac3DecodeExponents(k.expstr[ch], absexp, groups, n, false, 0, k.exps[ch]))
            return false;
        k.expStart[ch] = 0;
        k.expEnd[ch] = k.end[ch];
    }
    if (bsi.lfeon && k.expstr[kAc3LfeIndex] != 0) {
        const int absexp = static_cast<int>(br.Get(4));
        groups[0] = static_cast<uint8_t>(br.Get(7));
        groups[1] = static_cast<uint8_t>(br.Get(7));
        // The absolute exponent plus two groups of three differentials fill seven bins from bin 0.
        if (!Ac3DecodeExponents(1, absexp, groups, 2, false, 0, k.exps[kAc3LfeIndex]))
            return false;
        k.expStart[kAc3LfeIndex] = 0;
        k.expEnd[kAc3LfeIndex] = kAc3LfeBins;
    }

    // Bit allocation parameters.
    if ((k.baie = br.Get(1))) {
        k.sdcycod = static_cast<int>(br.Get(2));
        k.fdcycod = static_cast<int>(br.Get(2));
        k.sgaincod = static_cast<int>(br.Get(2));
        k.dbpbcod = static_cast<int>(br.Get(2));
        k.floorcod = static_cast<int>(br.Get(3));
        changed = true;
    }
    if ((k.snroffste = br.Get(1))) {
        k.csnroffst = static_cast<int>(br.Get(6));
        if (k.cplinu) {
            k.fsnroffst[kAc3CouplingIndex] = static_cast<int>(br.Get(4));
            k.fgaincod[kAc3CouplingIndex] = static_cast<int>(br.Get(3));
        }
        for (int ch = 0; ch < nf; ch++) {
            k.fsnroffst[ch] = static_cast<int>(br.Get(4));
            k.fgaincod[ch] = static_cast<int>(br.Get(3));
        }
        if (bsi.lfeon) {
            k.fsnroffst[kAc3LfeIndex] = static_cast<int>(br.Get(4));
            k.fgaincod[kAc3LfeIndex] = static_cast<int>(br.Get(3));
        }
        changed = true;
    }
    if (k.cplinu) {
        if ((k.cplleake = br.Get(1))) {
            k.cplfleak = static_cast<int>(br.Get(3));
            k.cplsleak = static_cast<int>(br.Get(3));
        }
    }

    // Delta bit allocation.  A frame that sends none in its first block
    // uses none until a later block sends some.
    if ((k.deltbaie = br.Get(1))) {
        if (k.cplinu)
            k.delta[kAc3CouplingIndex].strategy = static_cast<int>(br.Get(2));
        for (int ch = 0; ch < nf; ch++)
            k.delta[ch].strategy = static_cast<int>(br.Get(2));
        // Segment data follows only for strategy 1, the coupling channel's first and then the full
        // channels' in stream order.
        if (k.cplinu && k.delta[kAc3CouplingIndex].strategy == 1 && !ReadDelta(br, k.delta[kAc3CouplingIndex]))
            return false;
        for (int ch = 0; ch < nf; ch++) {
            if (k.delta[ch].strategy == 1 && !ReadDelta(br, k.delta[ch]))
                return false;
        }
        changed = true;
    } else if (firstBlock) {
        // This covers every entry of k.delta, the coupling and low-frequency ones included.
        for (Ac3DeltaAlloc& d : k.delta)
            d.strategy = 2;
    }

    if ((k.skiple = br.Get(1))) {
        k.skipl = static_cast<int>(br.Get(9));
        // skipl counts bytes, hence the factor of 8.
        br.Skip(static_cast<int64_t>(k.skipl) * 8);
    }

    // A channel's pointers change with its exponents, the coupling
    // channel's also with its leak values, and all with the parameters.
    for (int ch = 0; ch < kAc3AllocChannels; ch++)
        k.allocationChanged[ch] = changed || k.expstr[ch] != 0;
    if (k.cplinu && k.cplleake)
        k.allocationChanged[kAc3CouplingIndex] = true;
    // Every field is already stored by now; a block that ran past its bits is rejected only here.
    return !br.Overrun();
}

} // namespace mpeg
