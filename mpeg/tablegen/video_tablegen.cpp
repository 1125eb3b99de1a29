// Build-time generator of the MPEG-2 video decoder's constant tables
// (mpeg/video_tables.h) from the tab-separated tables of the standard.
//   video_tablegen TABLES.tsv OUTPUT.cpp
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Row = std::vector<std::string>;

struct Section {
    Row header;
    std::vector<Row> rows;
};

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "video_tablegen: %s\n", what.c_str());
    std::exit(1);
}

Row SplitTabs(const std::string& line)
{
    Row r;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, '\t'))
        r.push_back(cell);
    if (!line.empty() && line.back() == '\t')
        r.push_back("");
    return r;
}

// Sections by the name before the dash of their "## " line.
std::map<std::string, Section> ReadSections(const char* path)
{
    std::ifstream f(path);
    if (!f)
        Fail(std::string("cannot read ") + path);
    std::map<std::string, Section> sections;
    Section* cur = nullptr;
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("## ", 0) == 0) {
            std::string name = line.substr(3);
            const size_t dash = name.find(" \xE2\x80\x94 ");
            if (dash != std::string::npos)
                name.resize(dash);
            cur = &sections[name];
            continue;
        }
        if (line.empty() || line[0] == '#' || !cur)
            continue;
        if (cur->header.empty())
            cur->header = SplitTabs(line);
        else
            cur->rows.push_back(SplitTabs(line));
    }
    return sections;
}

const Section& Get(const std::map<std::string, Section>& s, const std::string& name)
{
    auto it = s.find(name);
    if (it == s.end() || it->second.rows.empty())
        Fail("missing section " + name);
    return it->second;
}

size_t Column(const Section& s, const std::string& name)
{
    for (size_t i = 0; i < s.header.size(); ++i)
        if (s.header[i] == name)
            return i;
    Fail("missing column " + name);
}

int Int(const std::string& v)
{
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end)
        Fail("not a number: " + v);
    return static_cast<int>(n);
}

struct Code {
    int value;
    std::string bits;
};

// Codes of a section: the value column and the code column.
std::vector<Code> Codes(const Section& s, const std::string& valueColumn)
{
    const size_t vc = Column(s, valueColumn), cc = Column(s, "code"), lc = Column(s, "code_bits");
    std::vector<Code> codes;
    for (const Row& r : s.rows) {
        if (r.size() <= std::max({vc, cc, lc}))
            Fail("short row in " + valueColumn);
        if (static_cast<int>(r[cc].size()) != Int(r[lc]))
            Fail("code length mismatch in " + valueColumn);
        codes.push_back({Int(r[vc]), r[cc]});
    }
    return codes;
}

struct Entry {
    int value = 0;
    int length = 0;
};

// A table of 2^bits entries indexed by bits shown: every code no longer than
// bits fills the entries it begins.  Overlapping codes are an error.
std::vector<Entry> Direct(const std::vector<Code>& codes, int bits)
{
    std::vector<Entry> t(size_t(1) << bits);
    for (const Code& c : codes) {
        const int len = static_cast<int>(c.bits.size());
        if (len > bits)
            continue;
        const uint32_t prefix = static_cast<uint32_t>(std::stoul(c.bits, nullptr, 2));
        const uint32_t first = prefix << (bits - len), count = 1u << (bits - len);
        for (uint32_t i = first; i < first + count; ++i) {
            if (t[i].length)
                Fail("overlapping codes " + c.bits);
            t[i] = {c.value, len};
        }
    }
    return t;
}

void EmitVlc(std::ostream& o, const char* name, const std::vector<Entry>& t, size_t first = 0, size_t count = 0)
{
    if (!count)
        count = t.size() - first;
    o << "const VlcCode " << name << "[" << count << "] = {";
    for (size_t i = 0; i < count; ++i) {
        if (i % 8 == 0)
            o << "\n   ";
        o << " {" << t[first + i].value << ", " << t[first + i].length << "},";
    }
    o << "\n};\n\n";
}

// Macroblock type tables: the flag columns packed into the kMb* bits.
std::vector<Code> MacroblockTypes(const Section& s)
{
    const size_t cc = Column(s, "code");
    const struct {
        const char* column;
        int bit;
    } flags[] = {{"macroblock_quant", 1}, {"macroblock_motion_forward", 2}, {"macroblock_motion_backward", 4},
                 {"macroblock_pattern", 8}, {"macroblock_intra", 16}};
    std::vector<Code> codes;
    for (const Row& r : s.rows) {
        int v = 0;
        for (const auto& f : flags)
            if (Int(r[Column(s, f.column)]))
                v |= f.bit;
        codes.push_back({v, r[cc]});
    }
    return codes;
}

// DCT coefficient table: 256 first-level entries by the top 8 bits of 16,
// then second-level tables for the prefixes whose codes are longer.
struct DctEntry {
    int run, length, level;
};
constexpr int kEob = 64, kEscape = 65, kInvalid = 66, kLonger = 67;

std::vector<DctEntry> DctTable(const Section& s, const std::vector<DctEntry>* fallback16)
{
    const size_t sc = Column(s, "symbol"), rc = Column(s, "run"), lc = Column(s, "level"),
                 cc = Column(s, "code");
    // Full 16-bit table first.
    std::vector<DctEntry> full(65536, DctEntry{kInvalid, 0, 0});
    for (const Row& r : s.rows) {
        const std::string& sym = r[sc];
        if (sym == "COEF_FIRST")
            continue;   // the decoder handles the first coefficient's 1s itself
        DctEntry e{0, static_cast<int>(r[cc].size()), 0};
        if (sym == "EOB")
            e.run = kEob;
        else if (sym == "ESCAPE")
            e.run = kEscape;
        else if (sym == "COEF") {
            e.run = Int(r[rc]);
            e.level = Int(r[lc]);
        } else
            Fail("unknown symbol " + sym);
        const uint32_t prefix = static_cast<uint32_t>(std::stoul(r[cc], nullptr, 2));
        const uint32_t first = prefix << (16 - e.length), count = 1u << (16 - e.length);
        for (uint32_t i = first; i < first + count; ++i) {
            if (full[i].run != kInvalid)
                Fail("overlapping DCT codes " + r[cc]);
            full[i] = e;
        }
    }
    for (uint32_t i = 16; i < 65536; ++i)
        if (full[i].run == kInvalid) {
            if (!fallback16)
                Fail("DCT table zero has a gap");
            full[i] = (*fallback16)[i];
        }
    // Two levels.
    std::vector<DctEntry> t(256);
    for (uint32_t top = 0; top < 256; ++top) {
        int maxLen = 0;
        bool invalid = false;
        for (uint32_t low = 0; low < 256; ++low) {
            const DctEntry& e = full[(top << 8) | low];
            if (e.run == kInvalid)
                invalid = true;
            else
                maxLen = std::max(maxLen, e.length);
        }
        if (maxLen <= 8 && !invalid) {
            t[top] = full[top << 8];
            continue;
        }
        const int extra = invalid ? 8 : maxLen - 8;
        t[top] = {kLonger, extra, static_cast<int>(t.size())};
        for (uint32_t i = 0; i < (1u << extra); ++i)
            t.push_back(full[(top << 8) | (i << (8 - extra))]);
    }
    return t;
}

std::vector<DctEntry> DctFull(const std::vector<DctEntry>& two)
{
    std::vector<DctEntry> full(65536);
    for (uint32_t v = 0; v < 65536; ++v) {
        DctEntry e = two[v >> 8];
        if (e.run == kLonger)
            e = two[e.level + ((v >> (8 - e.length)) & ((1u << e.length) - 1))];
        full[v] = e;
    }
    return full;
}

void EmitDct(std::ostream& o, const char* name, const std::vector<DctEntry>& t)
{
    o << "const DctCode " << name << "[" << t.size() << "] = {";
    for (size_t i = 0; i < t.size(); ++i) {
        if (i % 6 == 0)
            o << "\n   ";
        o << " {" << t[i].run << ", " << t[i].length << ", " << t[i].level << "},";
    }
    o << "\n};\n\n";
}

// Scan tables: raster position by scan index.
std::vector<int> Scan(const Section& s)
{
    const size_t ic = Column(s, "scan_index"), rc = Column(s, "raster");
    std::vector<int> scan(64, -1);
    for (const Row& r : s.rows)
        scan.at(static_cast<size_t>(Int(r[ic]))) = Int(r[rc]);
    for (int v : scan)
        if (v < 0 || v > 63)
            Fail("incomplete scan");
    return scan;
}

void EmitBytes(std::ostream& o, const std::vector<int>& v)
{
    o << "{";
    for (size_t i = 0; i < v.size(); ++i)
        o << (i % 16 == 0 ? "\n    " : " ") << v[i] << ",";
    o << "\n}";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        Fail("usage: video_tablegen TABLES.tsv OUTPUT.cpp");
    const auto sections = ReadSections(argv[1]);
    std::ostringstream o;
    o << "// Generated by mpeg/tablegen/video_tablegen.cpp from mpeg2-video-tables.tsv; do not edit.\n"
         "#include \"mpeg/video_tables.h\"\n\nnamespace mpeg {\n\n";

    o << "const uint8_t kScan[2][64] = {\n";
    EmitBytes(o, Scan(Get(sections, "Figure 7-2")));
    o << ",\n";
    EmitBytes(o, Scan(Get(sections, "Figure 7-3")));
    o << "};\n\n";

    {
        const Section& m = Get(sections, "Default intra_quantiser_matrix");
        std::vector<int> raster(64, 0);
        if (m.rows.size() != 8)
            Fail("intra matrix rows");
        for (const Row& r : m.rows) {
            const int v = Int(r.at(0));
            for (int u = 0; u < 8; ++u)
                raster.at(static_cast<size_t>(8 * v + u)) = Int(r.at(static_cast<size_t>(1 + u)));
        }
        o << "const uint8_t kDefaultIntraMatrix[64] = ";
        EmitBytes(o, raster);
        o << ";\n\n";
    }
    {
        const Section& q = Get(sections, "Table 7-6");
        const size_t cc = Column(q, "quantiser_scale_code"), lc = Column(q, "linear"),
                     nc = Column(q, "non_linear");
        std::vector<int> lin(32, 0), nonlin(32, 0);
        for (const Row& r : q.rows) {
            const int code = Int(r[cc]);
            if (code < 1 || code > 31)
                Fail("quantiser_scale_code");
            lin[static_cast<size_t>(code)] = Int(r[lc]);
            nonlin[static_cast<size_t>(code)] = Int(r[nc]);
        }
        o << "const uint8_t kQuantiserScale[2][32] = {\n";
        EmitBytes(o, lin);
        o << ",\n";
        EmitBytes(o, nonlin);
        o << "};\n\n";
    }
    {
        const Section& f = Get(sections, "Table 6-4");
        const size_t cc = Column(f, "frame_rate_code"), nc = Column(f, "num"), dc = Column(f, "den");
        int rates[9][2] = {};
        for (const Row& r : f.rows) {
            const int code = Int(r[cc]);
            if (code < 1 || code > 8)
                Fail("frame_rate_code");
            rates[code][0] = Int(r[nc]);
            rates[code][1] = Int(r[dc]);
        }
        o << "const int kStandardFrameRate[9][2] = {";
        for (auto& r : rates)
            o << "{" << r[0] << ", " << r[1] << "}, ";
        o << "};\n\n";
    }

    {
        const Section& b1 = Get(sections, "Table B-1");
        std::vector<Code> codes;
        const size_t vc = Column(b1, "macroblock_address_increment"), cc = Column(b1, "code");
        for (const Row& r : b1.rows) {
            if (r[vc] == "macroblock_escape" || r[vc] == "macroblock_stuffing")
                continue;   // the decoder tests these two values of the 11 bits itself
            codes.push_back({Int(r[vc]), r[cc]});
        }
        EmitVlc(o, "kAddressIncrement", Direct(codes, 11));
    }
    EmitVlc(o, "kMacroblockTypeP", Direct(MacroblockTypes(Get(sections, "Table B-3")), 6));
    EmitVlc(o, "kMacroblockTypeB", Direct(MacroblockTypes(Get(sections, "Table B-4")), 6));
    EmitVlc(o, "kCodedBlockPattern", Direct(Codes(Get(sections, "Table B-9"), "cbp"), 9));
    {
        std::vector<Code> codes;
        for (const Code& c : Codes(Get(sections, "Table B-10"), "motion_code_magnitude")) {
            if (c.bits == "1")
                continue;
            if (c.bits[0] != '0')
                Fail("motion code");
            codes.push_back({c.value, c.bits.substr(1)});
        }
        EmitVlc(o, "kMotionCode", Direct(codes, 9));
    }
    {
        const auto luma = Codes(Get(sections, "Table B-12"), "dct_dc_size_luminance");
        const auto chroma = Codes(Get(sections, "Table B-13"), "dct_dc_size_chrominance");
        EmitVlc(o, "kDcSizeLuma", Direct(luma, 5));
        EmitVlc(o, "kDcSizeLumaLong", Direct(luma, 9), 31 << 4, 16);
        EmitVlc(o, "kDcSizeChroma", Direct(chroma, 5));
        EmitVlc(o, "kDcSizeChromaLong", Direct(chroma, 10), 31 << 5, 32);
    }
    {
        const auto zero = DctTable(Get(sections, "Table B-14"), nullptr);
        const auto zeroFull = DctFull(zero);
        const auto one = DctTable(Get(sections, "Table B-15"), &zeroFull);
        EmitDct(o, "kDctTableZero", zero);
        EmitDct(o, "kDctTableOne", one);
    }
    o << "} // namespace mpeg\n";

    std::ofstream out(argv[2]);
    out << o.str();
    if (!out)
        Fail(std::string("cannot write ") + argv[2]);
    return 0;
}
