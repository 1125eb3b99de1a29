// What ffprobe says of a stream of an output: entries of the stream, and
// how many packets have each duration (or size).
#pragma once

#include <cstdlib>
#include <map>
#include <string>

#include "common/test_support.h"

namespace probe {

// One line of ffprobe's csv for the entries of a stream ("v:0", "a:0"...).
inline std::string StreamEntries(const std::string& path, const std::string& stream, const std::string& entries)
{
    auto r = testsupport::RunCommand("ffprobe -v error -select_streams " + stream + " -show_entries stream=" +
                                     entries + " -of csv=p=0 '" + path + "'");
    while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == ','))
        r.out.pop_back();
    return r.out;
}

// How many packets of each duration (or size) a stream has.
inline std::map<long, int> PacketCounts(const std::string& path, const std::string& stream, const char* entry)
{
    auto r = testsupport::RunCommand("ffprobe -v error -select_streams " + stream + " -show_entries packet=" + entry +
                                     " -of csv=p=0 '" + path + "'");
    std::map<long, int> counts;
    size_t at = 0;
    while (at < r.out.size()) {
        size_t nl = r.out.find('\n', at);
        if (nl == std::string::npos)
            nl = r.out.size();
        if (nl > at)
            counts[std::atol(r.out.c_str() + at)]++;
        at = nl + 1;
    }
    return counts;
}

} // namespace probe
