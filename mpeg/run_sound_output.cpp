/*
 * Hands the reader's sound bytes, with their track file and index, to the engine's writer.
 */
#include "engine/sound_bytes.h"
#include "mpeg/mpeg_sound_output.h"

int64_t RunSoundOutput::WriteSoundBytes(const uint8_t* data, int64_t n, std::FILE* file, int track)
{
    return ::WriteSoundBytes(data, n, file, track);
}
