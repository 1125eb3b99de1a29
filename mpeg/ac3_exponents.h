// AC-3 exponents: a channel's absolute exponent and 7-bit groups of three
// differentials, expanded by the exponent strategy.
#pragma once

#include <cstdint>

namespace mpeg {

inline constexpr int kAc3MaxExponentGroups = 84;

// Decodes one channel's exponents into exps[].  Strategy 1, 2 or 3 writes
// each differential's exponent to 1, 2 or 4 bins.  A full-bandwidth or
// low-frequency channel has `absexp` as the exponent of bin `start` and the
// differentials from bin start + 1 on; the coupling channel starts its
// running exponent at `absexp` (already doubled) and writes from bin
// `start`.  A group code above 124 ends the decoding there: the rest keep
// their values.  False when an exponent leaves the range 0 to 24.
bool Ac3DecodeExponents(int strategy, int absexp, const uint8_t* groups, int ngroups, bool coupling, int start,
                        uint8_t* exps);

} // namespace mpeg
