/*
 * Builds the quantiser step tables and the layout tables of modes 1 to 4. MacroblockPosition
 * computes a macroblock's picture place arithmetically. LayoutTables evaluates it, and the DIF
 * block address of each (c, i, m, j), once into flat arrays indexed by DifKey and PositionKey.
 * Layout() holds a single instance as a function-local static, built on the first call, and the
 * two table functions return pointers into it. Entries that no loop writes stay zero because the
 * object has static storage, and index 0 of the mode dimension is never filled.
 */
#include "hdcodec/hd_tables.h"

#include <array>

namespace hdcodec {

namespace {

constexpr std::array<uint8_t, 64> kCodedSteps = {
    255, 255, 255, 255,  1, 2, 4, 8,       2, 4, 8, 255,       3, 6, 12, 255,
    4, 8, 255, 255,      5, 10, 255, 255,  6, 12, 255, 255,    7, 14, 255, 255,
    8, 255, 255, 255,    16, 32, 64, 255,  18, 36, 72, 255,    20, 40, 80, 255,
    22, 44, 88, 255,     24, 48, 96, 255,  28, 56, 112, 255,   52, 104, 255, 255,
};

// Row q takes the coded steps of row q, except that QNO 0 reuses row 1; each 255 becomes twice the
// step to its left. For example, row 4 (4, 8, 255, 255) gives 4, 8, 16, 32. Only row 0 has 255 in
// class 0, and that row is never read.
constexpr std::array<int16_t, 64> MakeDecodeSteps()
{
    std::array<int16_t, 64> s{};
    for (int q = 0; q < 16; ++q) {
        const int row = q == 0 ? 1 : q;
        for (int c = 0; c < 4; ++c) {
            int v = kCodedSteps[row * 4 + c];
            if (v == 255)
                v = s[q * 4 + c - 1] * 2;
            s[q * 4 + c] = static_cast<int16_t>(v);
        }
    }
    return s;
}

} // namespace

const std::array<uint8_t, 64> QuantStepTable = kCodedSteps;
const std::array<int16_t, 64> DecodeQuantStep = MakeDecodeSteps();

const int16_t LumaWeights1080[64] = {
    128, 16, 17, 18, 18, 19, 42, 44,
    16, 17, 18, 18, 19, 38, 43, 45,
    17, 18, 19, 19, 40, 41, 45, 48,
    18, 18, 19, 40, 41, 42, 45, 49,
    18, 19, 40, 41, 42, 43, 48, 101,
    19, 38, 41, 42, 43, 44, 98, 104,
    42, 43, 45, 46, 48, 98, 109, 116,
    44, 45, 48, 49, 101, 104, 116, 123,
};

const int16_t ChromaWeights1080[64] = {
    128, 16, 17, 25, 26, 26, 42, 44,
    16, 17, 25, 25, 26, 38, 43, 91,
    17, 25, 26, 27, 40, 41, 91, 96,
    25, 25, 27, 40, 41, 84, 93, 197,
    26, 26, 40, 41, 84, 86, 191, 203,
    26, 38, 41, 84, 86, 177, 197, 209,
    42, 43, 91, 93, 191, 197, 219, 232,
    44, 91, 96, 197, 203, 209, 232, 246,
};

const int16_t LumaWeights720[64] = {
    128, 16, 17, 18, 18, 19, 42, 44,
    16, 17, 18, 18, 19, 38, 43, 68,
    17, 18, 19, 19, 40, 41, 68, 96,
    18, 18, 19, 40, 41, 63, 92, 98,
    18, 19, 40, 41, 63, 86, 96, 202,
    19, 38, 41, 63, 86, 88, 196, 208,
    42, 43, 68, 92, 96, 196, 218, 232,
    44, 68, 96, 98, 202, 208, 232, 246,
};

const int16_t ChromaWeights720[64] = {
    128, 24, 26, 36, 36, 38, 84, 88,
    24, 26, 36, 36, 38, 76, 86, 182,
    26, 36, 38, 38, 80, 82, 182, 192,
    36, 36, 38, 80, 82, 168, 186, 394,
    36, 38, 80, 82, 168, 192, 382, 406,
    38, 76, 82, 168, 172, 354, 394, 418,
    84, 86, 182, 186, 382, 394, 438, 464,
    88, 182, 192, 394, 406, 418, 464, 492,
};

const uint8_t ZigzagOrder[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

MacroblockPlace MacroblockPosition(int c, int m, int i, int j, int mode)
{
    // Sequences with a row place: 11 in mode 3 (sequence 11 is handled separately), 10 otherwise.
    const int n = mode == 3 ? 11 : 10;
    static constexpr int kRowShift[5] = {2, 6, 8, 0, 4};
    static constexpr int kColumn[5] = {2, 1, 3, 0, 4};
    // m shifts the row group and picks the column group. For example, m = 0 and i = 0 give U = 2
    // and V = 2.
    const int U = (i + kRowShift[m]) % n;
    const int V = kColumn[m];
    int r = 0, k = 0;
    // Mode 3 sequence 11 fills two strips in order. For example, m = 4, j = 0 gives k = 108, which
    // is x = 288 on the 1072 strip.
    if (mode == 3 && i == 11) {
        k = 27 * m + j;
        if (k < 90)
            return {static_cast<uint16_t>(16 * k), 0};
        return {static_cast<uint16_t>(16 * (k - 90)), 1072};
    }
    if (Is720Mode(mode)) {
        // Odd U starts three macroblocks into a 6-wide group and four rows lower, so a pair of U
        // values tiles its rows without overlap.
        if (U % 2 == 0) {
            r = 9 * (U / 2) + j / 6;
            k = 6 * V + j % 6;
        } else {
            const int t = j + 3;
            r = 9 * (U / 2) + t / 6 + 4;
            k = 6 * V + t % 6;
        }
        // Even channels take the even 6-column groups and odd channels the odd ones. For example,
        // k = 7 gives 13 for even and 19 for odd.
        const int kk = (c % 2 == 0) ? (k / 6) * 12 + k % 6 : ((k / 6) * 2 + 1) * 6 + k % 6;
        return {static_cast<uint16_t>(16 * kk), static_cast<uint16_t>(16 * r)};
    }
    r = 3 * U + j / 9;
    k = 9 * V + j % 9;
    // The same interleave with 9-column groups, and channels 2 and 3 take the odd macroblock rows.
    // Worked case: mode 1, c = 0, m = 0, i = 0, j = 0 gives r = 6, k = 18, kk = 36, rr = 12, so x
    // = 576 and y = 256.
    const int kk = (c == 0 || c == 2) ? (k / 9) * 18 + k % 9 : ((k / 9) * 2 + 1) * 9 + k % 9;
    const int rr = (c < 2) ? 2 * r : 2 * r + 1;
    if (mode == 3)
        return {static_cast<uint16_t>(16 * kk), static_cast<uint16_t>(16 * (rr + 1))};
    if (kk < 80)
        return {static_cast<uint16_t>(16 * kk), static_cast<uint16_t>(16 * (rr + 4))};
    const int e = kk - 80;
    if (rr < 32)
        return {static_cast<uint16_t>(16 * (e + 10 * (rr / 4))), static_cast<uint16_t>(16 * (rr % 4))};
    if (rr < 56)
        return {static_cast<uint16_t>(16 * (e + 10 * ((rr - 32) / 3))), static_cast<uint16_t>(16 * (64 + (rr - 32) % 3))};
    return {static_cast<uint16_t>(16 * (e + 10 * (rr - 56))), 1072};
}

namespace {

struct LayoutTables {
    DifBlockRef dif[5][kLayoutKeys];
    MacroblockPlace place[5][kLayoutKeys];

    LayoutTables()
    {
        for (int mode = 1; mode <= 4; ++mode) {
            BuildOffsets(mode);
            BuildPositions(mode);
        }
    }

    static DifBlockRef Ref(int base, int q, int b)
    {
        // The address adds the channel base, the sequence times 12000 bytes and the block's place
        // inside the sequence.
        return {static_cast<uint16_t>(q), static_cast<uint16_t>(b),
                static_cast<uint32_t>(base + kDifSequenceBytes * q + VideoBlockPosition(b))};
    }

    void BuildOffsets(int mode)
    {
        DifBlockRef* t = dif[mode];
        if (mode == 3) {
            for (int c = 0; c < 4; ++c)
                for (int j = 0; j < 27; ++j)
                    for (int k = 0; k < 11; ++k) {
                        // In mode 3, p = 55j + 5k runs over 11 sequences of 135 blocks. For
                        // example, c = 0, j = 1, k = 0 gives sequence 0, blocks 55 to 59.
                        const int i = (k + 4 * c) % 11;
                        const int p = 55 * j + 5 * k;
                        for (int m = 0; m < 5; ++m)
                            t[DifKey(c, i, m, j)] = Ref(144000 * c, p / 135, p % 135 + m);
                    }
            for (int j = 0; j < 27; ++j)
                for (int m = 0; m < 5; ++m)
                    t[DifKey(0, 11, m, j)] = Ref(0, 11, 5 * j + m);
            return;
        }
        for (int c = 0; c < 4; ++c) {
            // The 720-line modes place channels 2 and 3 at the bytes of 0 and 1, because a frame
            // holds one pair.
            const int base = mode == 1 ? 120000 * c : mode == 2 ? 120000 * (c % 2) : 144000 * (c % 2);
            for (int h = 0; h < 2; ++h)
                for (int j = 0; j < 27; ++j)
                    for (int k = 0; k < 5; ++k) {
                        // h chooses sequences 0 to 4 or 5 to 9, since p reaches at most 670. For
                        // example, c = 0, h = 0, j = 0, k = 1 gives i = 2, sequence 0, blocks 5 to
                        // 9.
                        const int i = (h + 4 * c + 2 * k) % 10;
                        const int p = 25 * j + 5 * k;
                        for (int m = 0; m < 5; ++m)
                            t[DifKey(c, i, m, j)] = Ref(base, (p + 675 * h) / 135, p % 135 + m);
                    }
        }
    }

    void BuildPositions(int mode)
    {
        MacroblockPlace* t = place[mode];
        const int seqs = mode == 3 ? 11 : 10;
        for (int c = 0; c < 4; ++c)
            for (int m = 0; m < 5; ++m)
                for (int i = 0; i < seqs; ++i)
                    for (int j = 0; j < 27; ++j)
                        t[PositionKey(c, m, i, j)] = MacroblockPosition(c, m, i, j, mode);
        // Sequence 11 exists only for channel 0 in mode 3, so only its keys are filled here.
        if (mode == 3)
            for (int m = 0; m < 5; ++m)
                for (int j = 0; j < 27; ++j)
                    t[PositionKey(0, m, 11, j)] = MacroblockPosition(0, m, 11, j, mode);
    }
};

const LayoutTables& Layout()
{
    // Static local initialisation runs once, even when several threads call first.
    static const LayoutTables tables;
    return tables;
}

} // namespace

const DifBlockRef* DifBlockOffsetTable(int mode)
{
    return Layout().dif[mode];
}

const MacroblockPlace* MacroblockPositionTable(int mode)
{
    return Layout().place[mode];
}

} // namespace hdcodec
