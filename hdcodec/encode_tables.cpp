/*
 * Builds the encoder's constant tables once, inside a function-local static that GetEncodeTables
 * returns; C++ runs that initialisation once even when the first calls are concurrent. The
 * constructor fills the tables in a fixed order: reciprocals from the weight tables, the largest
 * class of each QNO from QuantStepTable, then vlcLength and vlcCode from kAcCodeWords. The
 * zero-run and pair tables are derived from those code tables afterwards, so that step must come
 * last.
 */
#include "hdcodec/encode_tables.h"

#include "hdcodec/ac_vlc.h"
#include "hdcodec/hd_tables.h"

namespace hdcodec {

namespace {

struct BuiltTables {
    EncodeTables t{};

    BuiltTables()
    {
        const int16_t* weights[4] = {LumaWeights1080, ChromaWeights1080, LumaWeights720, ChromaWeights720};
        int16_t* reciprocals[4] = {t.lumaReciprocals1080, t.chromaReciprocals1080, t.lumaReciprocals720,
                                   t.chromaReciprocals720};
        for (int k = 0; k < 4; ++k) {
            // Position 0 (DC) gets 0 and its weight is never divided by.
            reciprocals[k][0] = 0;
            for (int i = 1; i < 64; ++i)
                reciprocals[k][i] = static_cast<int16_t>(65536 / weights[k][i]);
        }
        for (int q = 0; q < 16; ++q) {
            // Classes are tried in rising order, so the last one whose step is not 255 wins; 255
            // stays when none qualifies.
            t.maxClassByQno[q] = 255;
            for (int c = 0; c < 4; ++c)
                if (QuantStepTable[4 * q + c] != 255)
                    t.maxClassByQno[q] = static_cast<uint8_t>(c);
        }
        for (const AcCodeWord& w : kAcCodeWords) {
            // Only pairs that fit the 15 x 32 arrays are kept; the rest are reached through the
            // pair tables' escapes.
            if (w.run >= 15 || w.amplitude >= 32)
                continue;
            const bool sign = w.amplitude != 0;
            // Nonzero amplitudes get a sign bit appended as bit 0, so a 3-bit code 101 for
            // amplitude 2 becomes length 4, code 1010, and the writer ORs the sign into bit 0.
            t.vlcLength[w.run][w.amplitude] = w.bits + (sign ? 1 : 0);
            t.vlcCode[w.run][w.amplitude] = sign ? uint32_t{w.code} << 1 : w.code;
        }
        for (int a = 1; a < 18; ++a)
            t.amplitudeCodeLength[a] = t.vlcLength[0][a];
        for (int run = 1; run < 63; ++run) {
            if (run <= 6) {
                for (const AcCodeWord& w : kAcCodeWords)
                    if (w.amplitude == 0 && w.run == run - 1) {
                        t.zeroRunCode[run] = w.code;
                        t.zeroRunLength[run] = w.bits;
                    }
            } else {
                // Runs from 7 use the escape prefix followed by run - 1 in 6 bits, e.g. run 10
                // ends in 001001.
                t.zeroRunCode[run] = kZeroRunEscapePrefix << 6 | static_cast<uint32_t>(run - 1);
                t.zeroRunLength[run] = kEscapePrefixBits + 6;
            }
        }
        for (int run = 0; run < 63; ++run)
            for (int a = 1; a < 32; ++a) {
                // A pair with its own code word takes it as it stands.
                if (run < 15 && t.vlcLength[run][a] != 0) {
                    t.pairLength[run][a] = static_cast<uint8_t>(t.vlcLength[run][a]);
                    t.pairCode[run][a] = t.vlcCode[run][a];
                    continue;
                }
                // The run-0 code of a, or the amplitude escape.
                const bool direct = t.vlcLength[0][a] != 0;
                const int length = direct ? static_cast<int>(t.vlcLength[0][a]) : kEscapePrefixBits + 9;
                // The amplitude escape is the prefix, then a in 8 bits, then the 0 sign bit, 9
                // bits in all.
                const uint32_t code = direct ? t.vlcCode[0][a] : kAmplitudeEscapePrefix << 9 | static_cast<uint32_t>(a) << 1;
                t.pairLength[run][a] = static_cast<uint8_t>(t.zeroRunLength[run] + length);
                // The zero-run code sits above the amplitude code so it is written first; the sign
                // stays at bit 0.
                t.pairCode[run][a] = t.zeroRunCode[run] << length | code;
            }
    }
};

} // namespace

const EncodeTables& GetEncodeTables()
{
    static const BuiltTables tables;
    return tables.t;
}

} // namespace hdcodec
