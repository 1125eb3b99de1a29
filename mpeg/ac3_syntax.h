// AC-3 frame syntax: the sync information, the bit stream information and
// the side information of the six audio blocks (everything before each
// block's mantissas).  Values read from the frame are checked as they are
// read; a value that cannot be decoded refuses the frame.
#pragma once

#include <cstdint>

#include "mpeg/ac3_bit_reader.h"

namespace mpeg {

inline constexpr int kAc3MaxFull = 5;          // full-bandwidth channels
inline constexpr int kAc3CouplingIndex = 5;    // coupling channel in the per-channel arrays
inline constexpr int kAc3LfeIndex = 6;         // low-frequency channel in the per-channel arrays
inline constexpr int kAc3AllocChannels = 7;
inline constexpr int kAc3MaxCouplingBands = 18;
inline constexpr int kAc3MaxDeltaSegments = 8;
inline constexpr int kAc3LfeBins = 7;
inline constexpr int kAc3BlocksPerFrame = 6;

// The three bytes after the sync word's CRC: sample rate and frame size.
struct Ac3SyncInfo {
    int fscod = 0;
    int frmsizecod = 0;
    int frameWords = 0;   // 16-bit words, sync word included
    int bitRateKbps = 0;
    int sampleRate = 0;
};

// Reads fscod and frmsizecod from the third byte after the sync word; false
// for the reserved sample rate code 3 and frame size codes 38 to 63.
bool Ac3ParseSyncInfo(uint8_t byte, Ac3SyncInfo& info);

struct Ac3Bsi {
    int bsid = 0, bsmod = 0, acmod = 0;
    int cmixlev = 0, surmixlev = 0, dsurmod = 0;
    int lfeon = 0, dialnorm = 0;
    int compre = 0, compr = 0, langcode = 0, langcod = 0;
    int audprodie = 0, mixlevel = 0, roomtyp = 0;
    int dialnorm2 = 0, compr2e = 0, compr2 = 0, langcod2e = 0, langcod2 = 0;
    int audprodi2e = 0, mixlevel2 = 0, roomtyp2 = 0;
    int copyrightb = 0, origbs = 0;
    int timecod1e = 0, timecod1 = 0, timecod2e = 0, timecod2 = 0;
    int addbsie = 0, addbsil = 0;
    uint8_t addbsi[64] = {};
    int nfchans = 0;
};

void Ac3ParseBsi(Ac3BitReader& br, Ac3Bsi& bsi);

// Delta bit allocation of one channel: strategy (0 reuse, 1 new, 2 none,
// 3 reserved) and segments.
struct Ac3DeltaAlloc {
    int strategy = 2;
    int segments = 0;
    uint8_t offset[kAc3MaxDeltaSegments] = {};
    uint8_t length[kAc3MaxDeltaSegments] = {};
    uint8_t value[kAc3MaxDeltaSegments] = {};
};

// The state of the audio blocks of one track.  Fields that a block may
// reuse keep their values from the block before.
struct Ac3AudioBlock {
    int blksw[kAc3MaxFull] = {};
    int dithflag[kAc3MaxFull] = {};
    int dynrnge = 0, dynrng = 0, dynrng2e = 0, dynrng2 = 0;

    // Coupling strategy and coordinates.
    int cplstre = 0, cplinu = 0;
    int chincpl[kAc3MaxFull] = {};
    int phsflginu = 0, cplbegf = 0, cplendf = 0;
    int cplbndstrc[kAc3MaxCouplingBands] = {};
    int ncplsubnd = 0, ncplbnd = 0;
    int cplstrtmant = 0, cplendmant = 0;
    uint8_t cplSubbandBand[kAc3MaxCouplingBands] = {};  // coupling band of each sub-band
    int cplcoe[kAc3MaxFull] = {};
    int mstrcplco[kAc3MaxFull] = {};
    int cplcoexp[kAc3MaxFull][kAc3MaxCouplingBands] = {};
    int cplcomant[kAc3MaxFull][kAc3MaxCouplingBands] = {};
    int phsflg[kAc3MaxCouplingBands] = {};

    int rematstr = 0, nrematbnd = 0;
    int rematflg[4] = {};

    // Exponent strategies (0 reuse, 1 D15, 2 D25, 3 D45); cplexpstr and
    // lfeexpstr sit at the coupling and low-frequency indexes.
    int expstr[kAc3AllocChannels] = {};
    int chbwcod[kAc3MaxFull] = {};
    int gainrng[kAc3MaxFull] = {};

    // Bit allocation parameters.
    int baie = 0, sdcycod = 0, fdcycod = 0, sgaincod = 0, dbpbcod = 0, floorcod = 0;
    int snroffste = 0, csnroffst = 0;
    int fsnroffst[kAc3AllocChannels] = {};
    int fgaincod[kAc3AllocChannels] = {};
    int cplleake = 0, cplfleak = 0, cplsleak = 0;
    int deltbaie = 0;
    Ac3DeltaAlloc delta[kAc3MaxFull + 1];  // the coupling channel at kAc3CouplingIndex
    int skiple = 0, skipl = 0;

    // Bins coded in this block per channel: [start, end).
    int start[kAc3AllocChannels] = {};
    int end[kAc3AllocChannels] = {};

    // Exponents: decoded values and the bin range they were decoded for.
    uint8_t exps[kAc3AllocChannels][256] = {};
    int expStart[kAc3AllocChannels] = {};
    int expEnd[kAc3AllocChannels] = {};

    // Bit-allocation pointers and whether this block must compute them anew.
    uint8_t bap[kAc3AllocChannels][256] = {};
    bool allocationChanged[kAc3AllocChannels] = {true, true, true, true, true, true, true};
};

// Reads one block's side information up to its mantissas, decoding the
// exponents on the way.  `firstBlock` is true for block 0 of a frame.  False
// when the block holds a value that cannot be decoded.
bool Ac3ParseAudioBlock(Ac3BitReader& br, const Ac3Bsi& bsi, bool firstBlock, Ac3AudioBlock& blk);

} // namespace mpeg
