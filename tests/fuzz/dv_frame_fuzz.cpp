// Fuzz entry: the DV frame parsing of the engine.
//
// A DV frame (120,000 to 288,000 bytes) is too big to mutate well, so a short
// input describes one: a frame of one of the four DV sizes, built here with
// the parts the engine reads (header block IDs, subcode timecode, source
// control packs, audio source pack and audio samples), then patched.
//   byte 0: bits 0-1 the size (120000, 144000, 240000, 288000); bit 2 one
//           byte more, bit 3 one byte less; bits 4-6 the options of the run;
//           bit 7 the sound of a DV50 frame off.
//   byte 1: bits 0-1 the source frame rate (30, 25, 24, 60); bits 2-4 the
//           audio block slot (5 to 7 are no slot); bits 5-7 frames - 1 that
//           go through the sound extractor (the audio pack of each follows
//           the 525-line sample pattern).
//   then patches over every frame (frame_patches.h); the same bytes are also
//   the extension of an image description.
// An input of a DV frame's size is taken as that frame as well.
#include "fuzz/dv_frame_fuzz.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/dv_audio.h"
#include "engine/dv_frame.h"
#include "engine/dv_image_desc.h"
#include "engine/dv_timecode.h"
#include "engine/process_options.h"
#include "fuzz/frame_patches.h"

namespace {

constexpr std::array<size_t, 4> kSizes = {kDv25Frame525, kDv25Frame625, kDv50Frame525, kDv50Frame625};

// A frame of `bytes` (any size: the parts are written where they fit) whose
// audio pack carries `samples` samples.
std::vector<uint8_t> BuildFrame(size_t bytes, int samples, bool dv50Sound)
{
    std::vector<uint8_t> f(bytes, 0);
    const bool lines625 = bytes == kDv25Frame625 || bytes == kDv50Frame625;
    auto put = [&](size_t at, std::initializer_list<uint8_t> v) {
        if (at + v.size() <= f.size())
            std::copy(v.begin(), v.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
    };
    for (size_t s = 0; s * kDvSequenceBytes < bytes; ++s) {
        const size_t base = s * kDvSequenceBytes;
        put(base, {0x1F, static_cast<uint8_t>(((s % 12) << 4) | (dv50Sound ? 0x07 : 0x03)), 0x00,
                   static_cast<uint8_t>(lines625 ? 0xBF : 0x3F)});
        put(base + (s % 2 ? kDvSourceControlOdd : kDvSourceControlEven), {kDvSourceControlHeader, 0xFF, 0xC8, 0xFC, 0xFF});
        for (int b = 0; b < kDvAudioBlocksPerSequence; ++b) {
            const size_t block = base + kDvFirstAudioBlock + size_t(b) * kDvAudioBlockStride;
            for (size_t k = 8; k < kDvBlockBytes && block + k < bytes; ++k)
                f[block + k] = static_cast<uint8_t>(s * 31 + size_t(b) * 7 + k);
        }
    }
    put(kDvTimecodePack, {kDvTimecodeHeader, 0x29, 0x59, 0x59, 0x23});
    const uint8_t sizeCode = samples == 1600 ? 20 : samples == 1602 ? 22 : 24;
    put(kDvAudioSourcePack, {kDvAudioSourceHeader, sizeCode, 0x30, 0xC0, 0x00});
    return f;
}

ProcessOptions OptionsOf(int k)
{
    ProcessOptions o;
    switch (k) {
    case 1: o.Remove32Pulldown = 1; break;
    case 2: o.Convert60iTo24P = 1; break;
    case 3: o.FilmMotion24P = 1; break;
    case 4: o.DeInterlace = 1; break;
    case 5: o.SqueezeLetterbox = 1; break;
    case 6: o.Convert24PTo60i32 = 1; break;
    case 7: o.Remove2332Pulldown = 1; o.SqueezeLetterbox = 1; break;
    default: break;
    }
    return o;
}

// One frame through every reader; `store` and `extractor` carry over from
// frame to frame as in a run.
void ReadFrame(std::vector<uint8_t>& frame, const ProcessOptions& opt, int rate, int slot, DvAudioBlockStore& store,
               DvAudioExtractor& extractor)
{
    const std::span<const uint8_t> in(frame);
    const DvLayout layout = DvLayoutFor(frame.size());

    DvTimecode tc;
    if (DvReadTimecode(tc, in, rate, opt) &&
        (!tc.Found || tc.Hours > 23 || tc.Minutes > 59 || tc.Seconds > 59 || tc.Frames > 29))
        std::abort();

    const DvAudioPack pack = DvReadAudioPack(in);
    std::vector<uint8_t> sound;
    for (int samples : {pack.Samples, 1, 1600, 1602, 1920, 1944, 1945, -1, 1 << 30})
        if (DvDeshuffleAudio(in, samples, sound) != 0 && sound.size() != size_t(samples) * 4)
            std::abort();
    const int n = extractor.Extract(in, [](const uint8_t*, size_t bytes, int samples) {
        return bytes == size_t(samples) * 4;
    });
    if (n != 0 && n != 1600 && n != 1602 && n != 1920)
        std::abort();

    // The audio blocks and source control into a copy whose audio is lost,
    // as in a re-compression: the blocks come back unchanged.
    DvSourceControl sc;
    const bool saved = DvSaveAudioBlocks(store, slot, in, sc, opt);
    if (saved != (layout.Valid() && slot >= 0 && slot < DvAudioBlockStore::kSlots))
        std::abort();
    std::vector<uint8_t> copy(frame.size(), 0);
    const bool restored = DvRestoreAudioBlocks(store, slot, copy, sc);
    if (saved && !restored)
        std::abort();
    for (int s = 0; saved && s < layout.TotalSequences(); ++s)
        for (int b = 0; b < kDvAudioBlocksPerSequence; ++b) {
            const size_t at = size_t(s) * kDvSequenceBytes + kDvFirstAudioBlock + size_t(b) * kDvAudioBlockStride;
            if (!std::equal(frame.begin() + ptrdiff_t(at), frame.begin() + ptrdiff_t(at + kDvBlockBytes),
                            copy.begin() + ptrdiff_t(at)))
                std::abort();
        }
    DvWriteSourceControl(sc, frame);
}

} // namespace

int FuzzDvFrame(const uint8_t* data, size_t size)
{
    DvAudioBlockStore store;
    DvAudioExtractor extractor;
    if (DvLayoutFor(size).Valid()) {
        std::vector<uint8_t> frame(data, data + size);
        for (int k = 0; k < 8; ++k)
            ReadFrame(frame, OptionsOf(k), k % 2 ? 25 : 30, k % 6, store, extractor);
        return 0;
    }
    if (size < 2)
        return 0;
    size_t bytes = kSizes[data[0] & 3];
    if (data[0] & 4)
        bytes++;
    if (data[0] & 8)
        bytes--;
    const ProcessOptions opt = OptionsOf((data[0] >> 4) & 7);
    const bool dv50Sound = !(data[0] & 0x80);
    const int rate = std::array<int, 4>{30, 25, 24, 60}[data[1] & 3];
    const int slot = (data[1] >> 2) & 7;
    const int frames = ((data[1] >> 5) & 7) + 1;
    const uint8_t* patches = data + 2;
    const size_t patchBytes = size - 2;

    const bool lines625 = bytes == kDv25Frame625 || bytes == kDv50Frame625;
    for (int k = 0; k < frames; ++k) {
        std::vector<uint8_t> frame = BuildFrame(bytes, lines625 ? 1920 : k % 5 == 0 ? 1600 : 1602, dv50Sound);
        ApplyFramePatches(patches, patchBytes, frame);
        ReadFrame(frame, opt, rate, slot, store, extractor);
    }

    // The same bytes as an image description's extension, and after the
    // 1920 x 1080 that the fix looks for.
    for (int width : {1280, 1920}) {
        DvImageDescription desc{0, std::vector<uint8_t>(patches, patches + patchBytes)};
        FixImageDescFor720(desc, width);
        DvImageDescription full{0, std::vector<uint8_t>(80, 0)};
        full.Extension[70] = 1920 >> 8;
        full.Extension[71] = 1920 & 0xFF;
        full.Extension[74] = 1080 >> 8;
        full.Extension[75] = 1080 & 0xFF;
        ApplyFramePatches(patches, patchBytes, full.Extension);
        if (FixImageDescFor720(full, width) && (width != 1280 || full.DataSize != 240000))
            std::abort();
    }
    return 0;
}

#ifdef PLEXOR_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzDvFrame(data, size);
}
#endif
