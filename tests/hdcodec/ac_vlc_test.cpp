#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "common/test_support.h"
#include "hdcodec/ac_vlc.h"
#include "hdcodec/hd_tables.h"
#include "hdcodec/inverse_dct.h"

using namespace hdcodec;

namespace {

// A code word for (run, amplitude) from the published list, sign appended.
BitWriter& PutPair(BitWriter& w, int run, int amplitude)
{
    for (const AcCodeWord& c : kAcCodeWords)
        if (c.run == run && c.amplitude == std::abs(amplitude)) {
            w.Put(c.code, c.bits);
            if (amplitude != 0)
                w.Put(amplitude < 0 ? 1 : 0, 1);
            return w;
        }
    ADD_FAILURE() << "no code for " << run << "/" << amplitude;
    return w;
}

} // namespace

TEST(AcVlc, CodeListMatchesPublishedTable)
{
    std::ifstream f(testsupport::SourceDir() + "/tests/hdcodec/dv-ac-vlc.tsv");
    ASSERT_TRUE(f.good());
    std::string line;
    int n = 0;
    bool header = true;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (header) {
            header = false;
            continue;
        }
        std::istringstream in(line);
        int run, amplitude, bits;
        std::string code;
        in >> run >> amplitude >> bits >> code;
        ASSERT_LT(n, kAcCodeWordCount);
        EXPECT_EQ(kAcCodeWords[n].run, run) << n;
        EXPECT_EQ(kAcCodeWords[n].amplitude, amplitude) << n;
        EXPECT_EQ(kAcCodeWords[n].bits, bits) << n;
        EXPECT_EQ(kAcCodeWords[n].code, std::stoul(code, nullptr, 2)) << n;
        ++n;
    }
    EXPECT_EQ(n, kAcCodeWordCount);
}

// Every 13-bit prefix belongs to exactly one of the 173 handlers, the
// lengths fill the code space exactly, and the table agrees with the list.
TEST(AcVlc, PrefixTableCoversCodeSpaceOnce)
{
    struct Handler {
        uint32_t prefix;
        int prefixBits;
        int length, run, amplitude;
        VlcKind kind;
    };
    std::vector<Handler> handlers;
    for (const AcCodeWord& c : kAcCodeWords) {
        if (c.amplitude == 0) {
            handlers.push_back({c.code, c.bits, c.bits, c.run, 0, VlcKind::Pair});
            continue;
        }
        for (int sign = 0; sign < 2; ++sign)
            handlers.push_back({static_cast<uint32_t>(c.code << 1 | sign), c.bits + 1, c.bits + 1, c.run,
                                sign ? -c.amplitude : c.amplitude, VlcKind::Pair});
    }
    handlers.push_back({kEndOfBlockCode, 4, 4, -1, 0, VlcKind::EndOfBlock});
    handlers.push_back({kZeroRunEscapePrefix, 7, 13, -1, 0, VlcKind::ZeroRunEscape});
    handlers.push_back({kAmplitudeEscapePrefix, 7, 16, 0, 0, VlcKind::AmplitudeEscape});
    ASSERT_EQ(handlers.size(), 173u);

    long space = 0;
    for (const Handler& h : handlers)
        space += 1L << (kVlcIndexBits - h.prefixBits);
    EXPECT_EQ(space, 1L << kVlcIndexBits);

    const VlcEntry* table = VlcPrefixTable();
    for (uint32_t idx = 0; idx < (1u << kVlcIndexBits); ++idx) {
        int owners = 0;
        const Handler* owner = nullptr;
        for (const Handler& h : handlers)
            if ((idx >> (kVlcIndexBits - h.prefixBits)) == h.prefix) {
                ++owners;
                owner = &h;
            }
        ASSERT_EQ(owners, 1) << idx;
        const VlcEntry& e = table[idx];
        ASSERT_EQ(e.kind, owner->kind) << idx;
        ASSERT_EQ(e.length, owner->length) << idx;
        if (e.kind == VlcKind::Pair) {
            ASSERT_EQ(e.run, owner->run) << idx;
            ASSERT_EQ(e.amplitude, owner->amplitude) << idx;
        }
        if (e.kind == VlcKind::ZeroRunEscape) {
            ASSERT_EQ(e.run, static_cast<int>(idx & 63)) << idx;
        }
    }
}

TEST(AcVlc, DecodeDctVlcCases)
{
    struct Case {
        const char* what;
        uint32_t code;
        int available;
        int length, run, amplitude;
    } cases[] = {
        {"shortest code, +1", 0x0000, 16, 3, 0, 1},
        {"shortest code, -1", 0x2000, 16, 3, 0, -1},
        {"end of block", 0x6000, 16, 4, -1, 0},
        {"end of block, 2 bits", 0x6000, 2, 4, -1, 0},
        {"end of block, 3 bits", 0x6000, 3, 4, -1, 0},
        {"run 1 amplitude 0 (7CF)", 0x7CF << 5, 16, 11, 1, 0},
        {"zero-run escape 63", (0x7Eu << 9) | (63 << 3), 16, 13, 63, 0},
        {"amplitude escape +255", (0x7Fu << 9) | (255 << 1), 16, 16, 0, 255},
        {"amplitude escape -255", (0x7Fu << 9) | (255 << 1) | 1, 16, 16, 0, -255},
        {"amplitude escape incomplete", 0x7Fu << 9, 15, 16, -2, 0},
        {"13-bit code incomplete", 0xFBF << 4, 12, 13, -2, 0},
        {"13-bit code exact", (0xFBF << 4) | 0x8, 13, 13, 1, -17},
    };
    for (const Case& c : cases) {
        int amplitude = 99, run = 99;
        const int length = DecodeDctVlc(c.code, c.available, amplitude, run);
        EXPECT_EQ(length, c.length) << c.what;
        EXPECT_EQ(run, c.run) << c.what;
        EXPECT_EQ(amplitude, c.amplitude) << c.what;
    }
}

// Every entry of the full decode's two-code table holds what the code-word
// reader finds in its index bits: the first code (a pair or an amplitude-0
// code), the second when one lies wholly in the bits left, their positions
// after the reader's, and the bias that makes the shift by 5 of a weighted
// amplitude round toward zero; the end of block and the codes longer than
// the index (escapes included) are marked.
TEST(AcVlc, CodePairTableAgreesWithTheCodeWordReader)
{
    const CodePairEntry* table = CodePairTable().entry;
    constexpr int kBits = kCodePairIndexBits;
    for (uint32_t idx = 0; idx < (1u << kBits); ++idx) {
        const CodePairEntry& e = table[idx];
        int a0 = 0, r0 = 0;
        const int l0 = DecodeDctVlc(idx << (16 - kBits), kBits, a0, r0);
        if (r0 < 0) {
            EXPECT_EQ(e.length, r0 == -1 ? kEndOfBlockLength : kSpecialLength) << idx;
            EXPECT_EQ(e.firstLength, kSpecialLength) << idx;
            continue;
        }
        const int rest = kBits - l0;
        const uint32_t restBits = (idx << l0) & ((1u << kBits) - 1);
        int a1 = 0, r1 = 0;
        const int l1 = rest > 0 ? DecodeDctVlc(restBits << (16 - kBits), rest, a1, r1) : 0;
        const bool second = rest > 0 && r1 >= 0;
        ASSERT_EQ(e.firstLength, l0) << idx;
        EXPECT_EQ(e.length, l0 + (second ? l1 : 0)) << idx;
        EXPECT_EQ(e.at[0], r0) << idx;
        EXPECT_EQ(e.at[1], second ? r0 + 1 + r1 : r0) << idx;
        EXPECT_EQ(e.amplitude[0], a0) << idx;
        EXPECT_EQ(e.amplitude[1], second ? a1 : 0) << idx;
        if (second) {
            EXPECT_NE(a1, 0) << idx;
        }
        for (int k = 0; k < 2; ++k)
            for (int weight : {1, 31, 33, 47662}) {
                const int a = e.amplitude[k];
                EXPECT_EQ((a * weight + e.bias[k]) >> 5, a * weight / 32) << idx << " " << k << " " << weight;
            }
    }
}

TEST(AcVlc, DecodeDctBlockCases)
{
    struct Case {
        const char* what;
        BitWriter bits;     // the AC bits after the 4 skipped header bits
        int step, budget;
        std::vector<std::pair<int, int>> expect;  // raster index, value
        int position;
    };
    std::vector<Case> cases;
    {
        Case c{"end of block first", {}, 4, 68, {}, 1};
        c.bits.Put(0x6, 4);
        cases.push_back(c);
    }
    for (int budget : {68, 67}) {
        // 13 codes of 5 bits and one of 3 fill 68 bits exactly.
        Case c{budget == 68 ? "code ends on the last budget bit" : "code one bit over the budget is dropped", {}, 2,
               budget, {}, budget == 68 ? 15 : 14};
        for (int k = 0; k < 13; ++k)
            PutPair(c.bits, 0, 3);
        PutPair(c.bits, 0, 1);
        for (int k = 1; k < 14; ++k)
            c.expect.push_back({ZigzagOrder[k], 3});
        c.expect.push_back({ZigzagOrder[14], budget == 68 ? 1 : 0});
        cases.push_back(c);
    }
    {
        Case c{"7CF: two zero positions", {}, 2, 68, {}, 4};
        c.bits.Put(0x7CF, 11);
        PutPair(c.bits, 0, 5);
        c.bits.Put(0x6, 4);
        c.expect = {{ZigzagOrder[1], 0}, {ZigzagOrder[2], 0}, {ZigzagOrder[3], 5}};
        cases.push_back(c);
    }
    {
        Case c{"zero-run escape 63 then a code ends the block", {}, 2, 68, {}, 65};
        c.bits.Put(0x7E, 7).Put(63, 6);
        PutPair(c.bits, 0, 1);
        cases.push_back(c);
    }
    {
        Case c{"amplitude escape 255, step 112", {}, 112, 68, {{1, 14280}, {8, -14280}}, 3};
        c.bits.Put(0x7F, 7).Put(255, 8).Put(0, 1).Put(0x7F, 7).Put(255, 8).Put(1, 1).Put(0x6, 4);
        cases.push_back(c);
    }
    {
        Case c{"step 1 halves toward minus infinity", {}, 1, 68, {{1, 0}, {8, -1}}, 3};
        PutPair(c.bits, 0, 1);
        PutPair(c.bits, 0, -1);
        c.bits.Put(0x6, 4);
        cases.push_back(c);
    }
    {
        // Run 14 five times from position 1 passes 63 at the fifth code:
        // nothing is written past the block.
        Case c{"runs past 63 end the block", {}, 2, 68, {}, 75};
        for (int k = 0; k < 5; ++k)
            PutPair(c.bits, 14, 1);
        for (int k = 0; k < 4; ++k)
            c.expect.push_back({ZigzagOrder[15 * k + 15], 1});
        cases.push_back(c);
    }
    for (Case& c : cases) {
        BitWriter all;
        all.Put(0, 4).Append(c.bits);
        const std::vector<uint8_t> bytes = all.Bytes(9);
        alignas(16) int16_t block[64 + 8] = {};
        block[0] = 77;
        const int position = DecodeDctBlockMmx(bytes.data(), c.step, c.budget, block, 4, 1);
        EXPECT_EQ(position, c.position) << c.what;
        EXPECT_EQ(block[0], 77) << c.what;
        for (auto [index, value] : c.expect)
            EXPECT_EQ(block[index], value) << c.what << " at " << index;
        int nonzero = 0;
        for (int k = 1; k < 64; ++k)
            nonzero += block[k] != 0;
        int expectedNonzero = 0;
        for (auto [index, value] : c.expect)
            expectedNonzero += value != 0;
        EXPECT_EQ(nonzero, expectedNonzero) << c.what;
        for (int k = 64; k < 72; ++k)
            EXPECT_EQ(block[k], 0) << c.what;
    }
}

// The preview's reader of a video block's 8 areas gives each block what the
// one-block reader gives, with its DC and the step of its QNO and class: on
// random bytes and on streams of random codes of every kind (escapes of
// amplitude 0 and 255, runs past 63, the end of block, codes across the
// area's end), for every QNO and class; a block it reports as taking no code
// holds its DC alone.
TEST(AcVlc, PreviewBlockReaderMatchesTheOneBlockReader)
{
    std::mt19937 rng(27);
    auto randomCodes = [&](BitWriter& w) {
        while (w.bits.size() < 96) {
            const unsigned kind = rng() % 16;
            if (kind == 0)
                w.Put(kEndOfBlockCode, kEndOfBlockBits);
            else if (kind == 1)
                w.Put(kZeroRunEscapePrefix, kEscapePrefixBits).Put(rng() % 64, 6);
            else if (kind == 2)
                w.Put(kAmplitudeEscapePrefix, kEscapePrefixBits).Put(rng() % 3 ? rng() % 256 : 255 * (rng() % 2), 8).Put(rng() % 2, 1);
            else {
                // Mostly short codes, as in real blocks.
                const AcCodeWord& c = kAcCodeWords[kind < 12 ? rng() % 12 : rng() % kAcCodeWordCount];
                PutPair(w, c.run, rng() % 2 ? c.amplitude : -c.amplitude);
            }
        }
    };
    for (int n = 0; n < 10000; ++n) {
        uint8_t video[kDifBlockBytes];
        for (uint8_t& v : video)
            v = static_cast<uint8_t>(rng());
        for (int b = 0; b < 8; ++b) {
            if (n % 5 == 0)
                continue;
            BitWriter w;
            w.Put(rng() % 4096, 12);
            randomCodes(w);
            const std::vector<uint8_t> bytes = w.Bytes(BlockBytes(b));
            std::copy(bytes.begin(), bytes.end(), video + BlockByteOffset(b));
        }
        alignas(16) int16_t got[8][kPreviewBlockValues] = {};
        const int coded = DecodePreviewBlocks(video, got[0]);
        for (int b = 0; b < 8; ++b) {
            const uint8_t* area = video + BlockByteOffset(b);
            const int step = DecodeQuantStep[(video[3] & 15) * 4 + ((area[1] >> 4) & 3)];
            int16_t want[72] = {};
            want[0] = static_cast<int16_t>(DcValue(area) * 4);
            // The one-block reader wants 8 readable bytes past the area.
            std::vector<uint8_t> padded(area, area + BlockBytes(b));
            padded.resize(BlockBytes(b) + 8, 0xA5);
            DecodeOwnAreaCodes(padded.data(), 12, 8 * BlockBytes(b), step, want, 1);
            if (!(coded >> b & 1)) {
                ASSERT_EQ(std::count(want + 1, want + 64, 0), 63) << "case " << n << " block " << b;
            }
            // The reader's blocks are in the preview transform's order.
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ(got[b][LaneOrderIndex(i)], want[i]) << "case " << n << " block " << b;
        }
    }
}
