// Fuzz entry: the options file read as at start-up (header line, the 33
// numbers, the output folder).  Whatever it holds, the options that come out
// are within the option pages' ranges, and saving them and reading the saved
// text back gives the same options: a fault there aborts.
#include "fuzz/options_file_fuzz.h"

#include <cstdio>
#include <cstdlib>

#include "app/options_file.h"
#include "fuzz/fuzz_input_file.h"

namespace {

void Require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "options file: %s\n", what);
        std::abort();
    }
}

} // namespace

int FuzzOptionsFile(const uint8_t* data, size_t size)
{
    const char* path = WriteFuzzInput(data, size);
    if (!path)
        return 0;
    ProcessOptions o;
    OptionsFile file(path);
    if (!file.OpenAtStartup(o))
        return 0;
    ProcessOptions clamped = o;
    ClampOptions(clamped);
    Require(clamped == o, "a value outside its range");
    Require(o.OutputFolder.size() <= kOutputFolderMax && !HasControlCharacter(o.OutputFolder),
            "a folder that is too long or holds a control character");
    ProcessOptions back;
    Require(LoadOptionsFile(SaveOptionsFile(o), back), "the saved folder is refused");
    Require(back == o, "the saved options read back differently");
    return 0;
}

#ifdef PLEXOR_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzOptionsFile(data, size);
}
#endif
