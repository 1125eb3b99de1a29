#include "fuzz/fuzz_input_file.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The folder stays for the process; the file in it is rewritten per input.
// Whatever the code under test writes beside it goes with the folder.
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
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    }
};

InputFile& TheInputFile()
{
    static InputFile file;
    return file;
}

} // namespace

const char* FuzzInputFolder()
{
    const InputFile& file = TheInputFile();
    return file.folder.empty() ? nullptr : file.folder.c_str();
}

const char* WriteFuzzInput(const uint8_t* data, size_t size)
{
    const InputFile& file = TheInputFile();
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
