#include "fuzz/fuzz_input_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The folder stays for the process; the file in it is rewritten per input.
struct InputFile {
    std::string folder, path;
    InputFile()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/plexor-fuzz-XXXXXX";
        if (mkdtemp(pattern.data())) {
            folder = pattern;
            path = folder + "/input";
        }
    }
    ~InputFile()
    {
        if (!folder.empty()) {
            std::remove(path.c_str());
            rmdir(folder.c_str());
        }
    }
};

} // namespace

const char* WriteFuzzInput(const uint8_t* data, size_t size)
{
    static InputFile file;
    if (file.path.empty())
        return nullptr;
    FILE* f = std::fopen(file.path.c_str(), "wb");
    if (!f)
        return nullptr;
    const bool whole = size == 0 || std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !whole)
        return nullptr;
    return file.path.c_str();
}
