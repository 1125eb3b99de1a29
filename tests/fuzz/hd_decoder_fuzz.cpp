// Fuzz entry: hdcodec::FrameDecoder::DecodeFrame on damaged DVCPRO HD frames.
//
// A whole frame (240,000 to 576,000 bytes) is too big to mutate well, so a
// short input describes one: a valid frame that our own encoder makes once
// per mode from a fixed picture, the decode's arguments, and patches over the
// frame's bytes.
//   byte 0: bits 0-1 mode - 1; bits 2-3 base frame (0, 1: the first and
//           second frame encoded with QNO search, which in the 720-line
//           modes carry the two channel pairs; 2 or 3: every QNO 9);
//           bit 4 temp is the output itself; bit 5 a frame cut short (by bytes
//           2-3, at least 1, after any lengthening); bit 6 a height one line off;
//           bit 7 a frame of more bytes than the mode's.
//   byte 1: bit 0 full quality; bits 1-2 width: coded, display, coded + 1
//           (odd), display - 1; bit 3 keep the coded width; bit 4 bottom-up
//           rows; bit 5 the yuv flag; bits 6-7 workers - 1 (4: three
//           workers, then one, and the pictures compared).
//   bytes 2-3: how much shorter the frame is (bit 5 of byte 0).
//   then patches over the frame (frame_patches.h).
// An input of at least 240,000 bytes is a raw frame instead, decoded in
// every mode whose frame it holds.
#include "fuzz/hd_decoder_fuzz.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/frame_patches.h"
#include "hdcodec/frame_decoder.h"
#include "hdcodec/frame_encoder.h"
#include "hdcodec/hd_tables.h"

using namespace hdcodec;

namespace {

constexpr int kBases = 3;

// The fixed picture of a mode, at its coded size in the 2-byte form: a
// noisy left half (many AC codes, full segments), smooth gradients on the
// right, and a sharp-edged box across both.
std::vector<uint8_t> BasePicture(int mode)
{
    const int w = CodedWidth(mode), h = ModeHeight(mode);
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 2);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            const bool box = x > w / 3 && x < 2 * w / 3 && y > h / 3 && y < 2 * h / 3;
            uint8_t* px = p.data() + (static_cast<size_t>(y) * w + x) * 2;
            if (box) {
                px[0] = (x / 8 + y / 8) % 2 ? 235 : 16;
                px[1] = x % 2 ? 40 : 220;
            } else if (x < w / 2) {
                px[0] = static_cast<uint8_t>(16 + (seed >> 16) % 220);
                px[1] = static_cast<uint8_t>(16 + (seed >> 8) % 224);
            } else {
                px[0] = static_cast<uint8_t>(16 + (x + y) % 220);
                px[1] = static_cast<uint8_t>(128 + (x % 2 ? y % 64 : -(x % 64)));
            }
        }
    return p;
}

// The base frames of a mode, encoded on first use.
const std::vector<uint8_t>& BaseFrame(int mode, int base)
{
    static std::array<std::array<std::vector<uint8_t>, kBases>, kLastHdMode + 1> frames;
    std::array<std::vector<uint8_t>, kBases>& f = frames[static_cast<size_t>(mode)];
    if (f[0].empty()) {
        const std::vector<uint8_t> picture = BasePicture(mode);
        FrameEncoder encoder;
        for (int k = 0; k < kBases; ++k) {
            f[static_cast<size_t>(k)].assign(static_cast<size_t>(ModeFrameBytes[mode]), 0);
            encoder.EncodeFrame(f[static_cast<size_t>(k)].data(), f[static_cast<size_t>(k)].size(), nullptr, 0,
                                picture.data(), picture.size(), CodedWidth(mode), -ModeHeight(mode), 1, mode, 2, 0,
                                k < 2 ? 1 : 0);
        }
    }
    return f[static_cast<size_t>(base)];
}

FrameDecoder& Decoder()
{
    static FrameDecoder decoder;
    return decoder;
}

// Decodes frame into a picture of exactly the size the arguments call for
// (cleared first, so that two decodes compare); returns what the decoder
// returned.
bool Decode(const uint8_t* frame, size_t frameBytes, int mode, int width, int height, int quality, int yuv,
            int keepCodedWidth, bool tempIsOutput, int workers, std::vector<uint8_t>& output)
{
    const size_t bytes = PicturePitch(std::max(width, 1)) * static_cast<size_t>(std::max(std::abs(height), 1));
    output.assign(bytes, 0);
    output.shrink_to_fit();
    std::unique_ptr<uint8_t[]> temp(tempIsOutput ? nullptr : new uint8_t[bytes]);
    FrameDecoder& decoder = Decoder();
    decoder.SetWorkerLimit(workers);
    return decoder.DecodeFrame(output.data(), width, height, frame, frameBytes,
                               tempIsOutput ? output.data() : temp.get(), quality, yuv, keepCodedWidth, mode, 24, 1,
                               0);
}

} // namespace

int FuzzHdDecoder(const uint8_t* data, size_t size)
{
    if (size >= static_cast<size_t>(ModeFrameBytes[2])) {
        // A raw frame, in a buffer of its own size.
        const std::vector<uint8_t> frame(data, data + size);
        std::vector<uint8_t> picture;
        for (int mode = kFirstHdMode; mode <= kLastHdMode; ++mode)
            if (size >= static_cast<size_t>(ModeFrameBytes[mode]))
                for (int quality : {1, 0})
                    Decode(frame.data(), size, mode, DisplayWidth(mode), ModeHeight(mode), quality, 0, 0, false, 2,
                           picture);
        return 0;
    }
    if (size < 4)
        return 0;
    const int mode = 1 + (data[0] & 3);
    const int base = std::min((data[0] >> 2) & 3, kBases - 1);
    const bool tempIsOutput = data[0] & 0x10;
    const bool shorter = data[0] & 0x20;
    const bool heightOff = data[0] & 0x40;
    const bool longer = data[0] & 0x80;
    const int quality = data[1] & 1;
    const int widths[4] = {CodedWidth(mode), DisplayWidth(mode), CodedWidth(mode) + 1, DisplayWidth(mode) - 1};
    const int width = widths[(data[1] >> 1) & 3];
    const int keepCodedWidth = (data[1] >> 3) & 1;
    const int rows = ModeHeight(mode) + (heightOff ? 1 : 0);
    const int height = data[1] & 0x10 ? rows : -rows;
    const int yuv = (data[1] >> 5) & 1;
    const int workers = (data[1] >> 6) + 1;   // 4: 1 and 3, compared
    const size_t cut = std::max<size_t>(static_cast<size_t>(data[2]) << 8 | data[3], 1);

    std::vector<uint8_t> frame = BaseFrame(mode, base);
    if (longer)
        frame.resize(frame.size() + kDifBlockBytes, 0);
    ApplyFramePatches(data + 4, size - 4, frame);
    if (shorter)
        frame.resize(frame.size() - std::min(cut, frame.size()));
    // The frame in a buffer of exactly its size, so that a read past its end
    // is caught.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[frame.size()]);
    std::memcpy(exact.get(), frame.data(), frame.size());
    std::vector<uint8_t> picture;
    const bool decoded = Decode(exact.get(), frame.size(), mode, width, height, quality, yuv, keepCodedWidth,
                                tempIsOutput, std::min(workers, 3), picture);
    if (workers == 4) {
        // The picture must not depend on how many workers share the frame.
        std::vector<uint8_t> alone;
        if (Decode(exact.get(), frame.size(), mode, width, height, quality, yuv, keepCodedWidth, tempIsOutput, 1,
                   alone) != decoded ||
            (decoded && alone != picture))
            std::abort();
    }
    // Arguments that no decode may take.
    const bool tooShort = frame.size() < static_cast<size_t>(ModeFrameBytes[mode]);
    if (decoded && (tooShort || heightOff || yuv || width % 2))
        std::abort();
    return 0;
}

#ifdef PLEXOR_LIBFUZZER
#include "hdcodec/codec_report.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The refusals are expected: keep them off the fuzzer's output.
    hdcodec::SetCodecReportHook([](const std::string&, const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzHdDecoder(data, size);
}
#endif
