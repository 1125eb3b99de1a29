// AC-3 bit allocation: from a channel's exponents and the block's
// parameters to the bit-allocation pointer (bap) of every bin.
#pragma once

#include <cstdint>

#include "mpeg/ac3_syntax.h"
#include "mpeg/ac3_tables.h"

namespace mpeg {

// Parameters of one channel's allocation.
struct Ac3AllocChannel {
    int start = 0, end = 0;      // bins [start, end)
    int fscod = 0;
    int sdecay = 0, fdecay = 0, sgain = 0, dbknee = 0, floor = 0;
    int fgain = 0;
    int snroffset = 0;
    int fastleak = 0, slowleak = 0;  // the coupling channel's leak start values
    bool coupling = false;
};

// The channel's parameters from the block state (ch is 0..4, the coupling
// or the low-frequency index).
Ac3AllocChannel Ac3ChannelAllocation(const Ac3AudioBlock& blk, int fscod, int ch);

int Ac3LogAdd(int a, int b);
int Ac3CalcLowComp(int a, int b0, int b1, int bin);

// Power spectral density of each bin and each band of the channel.
void Ac3IntegratePsd(const Ac3AllocChannel& c, const uint8_t* exps, int* psd, int* bndpsd);
// Excitation and masking curve of the channel's bands (before delta).
void Ac3ComputeExcitation(const Ac3AllocChannel& c, const int* bndpsd, int* excite);
void Ac3ComputeMask(const Ac3AllocChannel& c, const int* bndpsd, int* excite, int* mask);
// Adds the delta segments to the masking curve; bands count from band 0.
void Ac3ApplyDelta(const Ac3DeltaAlloc& d, int* mask);
// The bit-allocation pointers of bins [start, end).
void Ac3ComputeBap(const Ac3AllocChannel& c, const int* psd, int* mask, uint8_t* bap);

// The whole allocation of one channel.
void Ac3BitAllocate(const Ac3AllocChannel& c, const uint8_t* exps, const Ac3DeltaAlloc* delta, uint8_t* bap);

} // namespace mpeg
