// Fuzz entry: the MPEG audio front end on a file of arbitrary bytes, called
// as the conversion calls it (quiet, into an AIFF file), then once more with
// its messages on (the file's tag and tags met in the stream shown, Xing
// frames, dual channel notes) into an output chosen by the last byte: CD
// audio (resampled to 44100 Hz), WAVE, Sun audio or raw samples.
#include "fuzz/mp2_decode_fuzz.h"

#include <string>
#include <vector>

#include "fuzz/fuzz_input_file.h"
#include "mp2decode/mp2decode_main.h"

namespace {

int Decode(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return mp2decode_main(int(args.size()), argv.data());
}

} // namespace

int FuzzMp2Decode(const uint8_t* data, size_t size)
{
    const char* path = WriteFuzzInput(data, size);
    if (!path)
        return 0;
    const std::string folder = FuzzInputFolder();
    Decode({"mp2decode", path, "-Q", "-o", folder + "/sound.aiff"});
    static const char* const kOutputs[] = {"sound.cdr", "sound.wav", "sound.au", "sound.raw"};
    const uint8_t knob = size ? data[size - 1] : 0;
    Decode({"mp2decode", path, "-o", folder + "/" + kOutputs[knob % 4]});
    return 0;
}

#ifdef PLEXOR_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzMp2Decode(data, size);
}
#endif
