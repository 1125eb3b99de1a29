// The first byte chooses the piece size and two tracks; the rest is fed to
// both tracks in pieces, the output passed on whenever the decoder stops
// for room.  The output offset must stay within the track's area.
#include "fuzz/ac3_decoder_fuzz.h"

#include <algorithm>
#include <cstdlib>

#include "mpeg/ac3_decoder.h"

int FuzzAc3Decoder(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    mpeg::Ac3Decoder decoder;
    const int piece = 1 + data[0] * 17;
    const int tracks[2] = {data[0] & 7, (data[0] >> 3) & 7};
    data++;
    size--;
    for (int track : tracks) {
        int produced = 0;
        size_t pos = 0;
        while (pos < size) {
            const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(piece), size - pos));
            int used = 0;
            produced = decoder.DecodeTrackBuffer(data + pos, n, produced, track, &used);
            if (produced < 0 || produced > mpeg::Ac3Decoder::kOutputBytes || used < 0 || used > n)
                std::abort();
            pos += static_cast<size_t>(used);
            if (used < n)
                produced = 0;  // passed on
        }
    }
    return 0;
}

#ifdef PLEXOR_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzAc3Decoder(data, size);
}
#endif
