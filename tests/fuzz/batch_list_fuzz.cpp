// Fuzz entry: a batch list as typed or pasted into the batch window, counted
// as the window counts it and split as the processing worker splits it, and
// each entry's final result name and auxiliary file stem, with the first
// entry taken as a chosen output folder.  The two counts agree, every entry
// is one trimmed, non-empty line, and a final name is a movie name: a fault
// there aborts.
#include "fuzz/batch_list_fuzz.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/batch_list_dlg.h"
#include "engine/process_driver.h"
#include "engine/process_options.h"

namespace {

void Require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "batch list: %s\n", what);
        std::abort();
    }
}

bool EndsWith(const std::string& s, const char* tail)
{
    const std::string t(tail);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

} // namespace

int FuzzBatchList(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t total = 0;
    const std::vector<std::string> entries = SplitBatchText(text, &total);
    Require(entries.size() == std::min<size_t>(total, kMaxBatchEntries), "more entries than the batch takes");
    Require(total == size_t(CountBatchEntries(text)), "the window and the worker count apart");
    ProcessOptions o;
    o.UserSelectsOutputFolder = 1;
    o.OutputFolder = entries.empty() ? std::string() : entries[0];
    for (size_t i = 0; i < entries.size(); i++) {
        const std::string& e = entries[i];
        Require(!e.empty() && e.find('\n') == std::string::npos, "an empty entry or one of two lines");
        Require(e.find_first_of(" \t") != 0 && e.find_last_of("\r \t") != e.size() - 1, "an untrimmed entry");
        const std::string folder = ResultFolder(o, e);
        Require(!folder.empty() && folder.back() == '/', "a result folder without its separator");
        const bool mpeg = i & 1, avi = i & 2;
        const std::string name = BatchFinalName(e, mpeg, avi, i & 4 ? std::string() : o.OutputFolder);
        Require(EndsWith(name, avi ? ".avi" : ".mov"), "a final name that is no movie name");
        Require(!MakeAuxFileBase(e, o.OutputFolder).empty(), "no auxiliary file stem");
    }
    return 0;
}

#ifdef PLEXOR_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzBatchList(data, size);
}
#endif
