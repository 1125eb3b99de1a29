/*
 * Expands one channel's exponents from an absolute exponent and 7-bit group codes, each holding
 * three differentials. A compile-time table maps each code to its digits. Ac3DecodeExponents adds
 * the digits to a running exponent and writes each result to 1, 2 or 4 bins.
 */
#include "mpeg/ac3_exponents.h"

#include <array>

namespace mpeg {

namespace {

// The three differentials (-2..2) of each group code 0..124.
struct GroupDigits {
    int8_t d[3];
};

constexpr std::array<GroupDigits, 125> MakeGroupTable()
{
    std::array<GroupDigits, 125> t{};
    for (int c = 0; c < 125; c++) {
        // Base-5 digits shifted by 2; code 70 gives 70/25-2 = 0, (20/5)-2 = 2 and 0-2 = -2.
        t[c].d[0] = static_cast<int8_t>(c / 25 - 2);
        t[c].d[1] = static_cast<int8_t>(c % 25 / 5 - 2);
        t[c].d[2] = static_cast<int8_t>(c % 5 - 2);
    }
    return t;
}

constexpr std::array<GroupDigits, 125> kGroupTable = MakeGroupTable();

} // namespace

bool Ac3DecodeExponents(int strategy, int absexp, const uint8_t* groups, int ngroups, bool coupling, int start,
                        uint8_t* exps)
{
    // Strategy 0 writes nothing and still succeeds, so exps keeps whatever the earlier block left
    // there.
    if (strategy < 1 || strategy > 3)
        return true;
    const int size = 1 << (strategy - 1);
    int exp = absexp;
    int bin = start;
    if (!coupling) {
        // Only the absolute exponent of a non-coupled channel is checked and stored here; the
        // coupling channel's doubled value is checked only after its first differential.
        if (exp > 24)
            return false;
        exps[bin++] = static_cast<uint8_t>(exp);
    }
    for (int g = 0; g < ngroups; g++) {
        if (groups[g] > 124)
            return true;
        for (int k = 0; k < 3; k++) {
            exp += kGroupTable[groups[g]].d[k];
            if (exp < 0 || exp > 24)
                return false;
            for (int r = 0; r < size; r++)
                exps[bin++] = static_cast<uint8_t>(exp);
        }
    }
    return true;
}

} // namespace mpeg
