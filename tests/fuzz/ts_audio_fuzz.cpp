// Fuzz entry: the copy of a transport stream's MPEG audio into "temp.mp2"
// and the measure of its start against the pictures, as a conversion runs
// it.  The copy holds payload bytes of the input only, so it is never longer
// than the input: a fault there aborts.
#include "fuzz/ts_audio_fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_input_file.h"
#include "mpeg/ts_audio_extract.h"

int FuzzTsAudio(const uint8_t* data, size_t size)
{
    const char* path = WriteFuzzInput(data, size);
    if (!path)
        return 0;
    const std::string out = std::string(FuzzInputFolder()) + "/temp.mp2";
    std::string name = "transplit", input = path, output = out;
    char* argv[] = {name.data(), input.data(), output.data(), nullptr};
    const int result = transplit_main(3, argv);
    std::error_code ec;
    const auto written = std::filesystem::file_size(out, ec);
    if (ec || written > size || (result == TRANSPLIT_NO_AUDIO && size < 3 * 188 && written != 0)) {
        std::fprintf(stderr, "transplit: %llu bytes out of %zu\n", static_cast<unsigned long long>(written), size);
        std::abort();
    }
    return 0;
}

#ifdef PLEXOR_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzTsAudio(data, size);
}
#endif
