// Writes small MPEG-2 video elementary streams for the decoder's tests: the
// headers, slices, macroblock elements and coefficients, with the codes
// taken from the published tables (mpeg/tablegen/mpeg2-video-tables.tsv).
// Coefficients after the intra DC term are written as escapes.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "hdcodec/bit_writer.h"   // the bit strings of the codec tests
#include "common/test_support.h"

namespace mpegtest {

// Code strings of the tables, by table and value.
class CodeTables {
public:
    CodeTables()
    {
        std::ifstream f(testsupport::SourceDir() + "/mpeg/tablegen/mpeg2-video-tables.tsv");
        if (!f)
            throw std::runtime_error("no video tables");
        std::string line, section;
        std::vector<std::string> header;
        while (std::getline(f, line)) {
            if (line.rfind("## ", 0) == 0) {
                section = line.substr(3, line.find(" \xE2\x80\x94 ") - 3);
                header.clear();
                continue;
            }
            if (line.empty() || line[0] == '#')
                continue;
            std::vector<std::string> cells;
            std::istringstream in(line);
            for (std::string c; std::getline(in, c, '\t');)
                cells.push_back(c);
            if (header.empty()) {
                header = cells;
                continue;
            }
            auto col = [&](const std::string& name) -> std::string {
                for (size_t i = 0; i < header.size(); ++i)
                    if (header[i] == name && i < cells.size())
                        return cells[i];
                return {};
            };
            const std::string code = col("code");
            if (section == "Table B-1")
                codes_["B-1"][col("macroblock_address_increment")] = code;
            else if (section == "Table B-3" || section == "Table B-4")
                codes_[section.substr(6)][col("description")] = code;
            else if (section == "Table B-9")
                codes_["B-9"][col("cbp")] = code;
            else if (section == "Table B-10")
                codes_["B-10"][col("motion_code_magnitude")] = code;
            else if (section == "Table B-12")
                codes_["B-12"][col("dct_dc_size_luminance")] = code;
            else if (section == "Table B-13")
                codes_["B-13"][col("dct_dc_size_chrominance")] = code;
            else if (section == "Table B-14" && col("symbol") != "COEF")
                codes_["B-14"][col("symbol")] = code;
        }
    }
    const std::string& Code(const std::string& table, const std::string& value) const
    {
        return codes_.at(table).at(value);
    }

private:
    std::map<std::string, std::map<std::string, std::string>> codes_;
};

struct PictureCoding {
    int type = 1;                    // 1 I, 2 P, 3 B
    int temporalReference = 0;
    int fCode[2][2] = {{15, 15}, {15, 15}};
    int structure = 3;               // 1 top, 2 bottom, 3 frame
    int topFieldFirst = 0;
    int framePredFrameDct = 1;       // 0 for field pictures and interlaced frame tools
    int concealmentMotionVectors = 0;
    int intraVlcFormat = 0;
    int alternateScan = 0;
    int qScaleType = 0;
    int progressiveFrame = 0;
    int repeatFirstField = 0;
};

class StreamWriter {
public:
    BitWriter bits;

    void Put(uint32_t v, int n) { bits.Put(v, n); }
    void PutCode(const std::string& code)
    {
        for (char c : code)
            bits.Put(c == '1', 1);
    }
    void Align()
    {
        while (bits.bits.size() % 8)
            bits.Put(0, 1);
    }
    void StartCode(uint32_t code)
    {
        Align();
        Put(0x000001, 24);
        Put(code & 0xFF, 8);
    }

    // A sequence header with the default matrices, and (when chroma is not
    // negative) its sequence extension.
    void SequenceHeader(int width, int height, int frameRateCode, int progressive = 0, int chroma = 1,
                        int frameRateN = 0, int frameRateD = 0)
    {
        StartCode(0xB3);
        Put(width & 0xFFF, 12);
        Put(height & 0xFFF, 12);
        Put(2, 4);                     // 4:3
        Put(frameRateCode, 4);
        Put(0x3FFFF, 18);              // bit rate
        Put(1, 1);                     // marker
        Put(112, 10);                  // VBV buffer size
        Put(0, 1);                     // constrained parameters
        Put(0, 1);                     // default intra matrix
        Put(0, 1);                     // default non-intra matrix
        if (chroma < 0)
            return;
        StartCode(0xB5);
        Put(1, 4);                     // sequence extension
        Put(0x48, 8);                  // main profile, main level
        Put(progressive, 1);
        Put(chroma, 2);
        Put(width >> 12, 2);
        Put(height >> 12, 2);
        Put(0, 12);                    // bit rate extension
        Put(1, 1);                     // marker
        Put(0, 8);                     // VBV buffer size extension
        Put(0, 1);                     // low delay
        Put(frameRateN, 2);
        Put(frameRateD, 5);
    }
    void Gop()
    {
        StartCode(0xB8);
        Put(0, 1);
        Put(0, 5);
        Put(0, 6);
        Put(1, 1);
        Put(0, 6);
        Put(0, 6);
        Put(1, 1);                     // closed GOP
        Put(0, 1);
    }
    void Picture(const PictureCoding& p)
    {
        StartCode(0x00);
        Put(p.temporalReference, 10);
        Put(p.type, 3);
        Put(0xFFFF, 16);               // VBV delay
        if (p.type == 2 || p.type == 3)
            Put(7, 4);                 // full-pel forward, forward f code 7
        if (p.type == 3)
            Put(7, 4);
        Put(0, 1);                     // no extra information
        StartCode(0xB5);
        Put(8, 4);                     // picture coding extension
        for (int s = 0; s < 2; ++s)
            for (int t = 0; t < 2; ++t)
                Put(p.fCode[s][t], 4);
        Put(0, 2);                     // intra DC precision 8 bits
        Put(p.structure, 2);
        Put(p.topFieldFirst, 1);
        Put(p.framePredFrameDct, 1);
        Put(p.concealmentMotionVectors, 1);
        Put(p.qScaleType, 1);
        Put(p.intraVlcFormat, 1);
        Put(p.alternateScan, 1);
        Put(p.repeatFirstField, 1);
        Put(1, 1);                     // chroma 4:2:0 type
        Put(p.progressiveFrame, 1);
        Put(0, 1);                     // no composite display
    }
    // A slice of macroblock row `row` (from 0), quantiser scale code q.
    void Slice(int row, int q)
    {
        StartCode(0x01 + row);
        Put(q, 5);
        Put(0, 1);
    }
    void AddressIncrement(int increment)
    {
        while (increment > 33) {
            Put(0x008, 11);            // escape
            increment -= 33;
        }
        PutCode(tables_.Code("B-1", std::to_string(increment)));
    }
    // Macroblock type by the description column of Table B-3 (P) or B-4 (B).
    void MacroblockType(int pictureType, const std::string& description)
    {
        if (pictureType == 1)
            Put(1, 1);                 // intra
        else
            PutCode(tables_.Code(pictureType == 2 ? "B-3" : "B-4", description));
    }
    void CodedBlockPattern(int cbp) { PutCode(tables_.Code("B-9", std::to_string(cbp))); }
    // One motion vector component: the difference to the prediction (in
    // half samples), written with f code fCode (no wrap-around).
    void MotionDelta(int delta, int fCode)
    {
        const int rsize = fCode - 1;
        if (delta == 0) {
            PutCode(tables_.Code("B-10", "0"));
            return;
        }
        const int a = (delta < 0 ? -delta : delta) - 1;
        PutCode(tables_.Code("B-10", std::to_string((a >> rsize) + 1)));
        Put(delta < 0, 1);
        if (rsize)
            Put(a & ((1 << rsize) - 1), rsize);
    }
    void DualPrimeDelta(int d)
    {
        if (d == 0)
            Put(0, 1);
        else
            Put(d > 0 ? 2 : 3, 2);
    }
    // An intra DC differential of component comp (0 luma).
    void DcDifferential(int comp, int diff)
    {
        int size = 0;
        for (int a = diff < 0 ? -diff : diff; a; a >>= 1)
            ++size;
        PutCode(tables_.Code(comp ? "B-13" : "B-12", std::to_string(size)));
        if (size)
            Put(diff > 0 ? diff : diff + (1 << size) - 1, size);
    }
    // An intra macroblock one after the last, each block holding only its DC
    // value dc[k]; pred holds the slice's DC predictors (128 at its start).
    void DcMacroblock(int pred[3], const int dc[6])
    {
        AddressIncrement(1);
        MacroblockType(1, "Intra");
        for (int k = 0; k < 6; ++k) {
            const int comp = k < 4 ? 0 : k - 3;
            DcDifferential(comp, dc[k] - pred[comp]);
            pred[comp] = dc[k];
            EndOfBlock();
        }
    }
    void EscapeCoefficient(int run, int level)
    {
        PutCode(tables_.Code("B-14", "ESCAPE"));
        Put(run, 6);
        Put(level & 0xFFF, 12);
    }
    void EndOfBlock() { PutCode(tables_.Code("B-14", "EOB")); }

    void SequenceEnd() { StartCode(0xB7); }
    std::vector<uint8_t> Bytes()
    {
        Align();
        return bits.Bytes(bits.bits.size() / 8);
    }

private:
    CodeTables tables_;
};

} // namespace mpegtest
