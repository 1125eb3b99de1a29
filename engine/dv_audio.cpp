#include "engine/dv_audio.h"

#include "engine/dv_frame.h"

namespace {

constexpr int kSamples525Short = 1600;
constexpr int kSamples525Long = 1602;
constexpr int kSamples625 = 1920;
constexpr int kPatternLength = 5;   // 525 lines: one 1600-sample frame, then four of 1602

// Samples of one channel stored per audio block: 36 16-bit samples after the
// 3-byte block ID and the 5-byte audio auxiliary pack.
constexpr int kSamplesPerBlock = 36;
constexpr size_t kFirstSampleByte = 8;

int PatternSamples(int pos) { return pos == 0 ? kSamples525Short : kSamples525Long; }

} // namespace

DvAudioPack DvReadAudioPack(std::span<const uint8_t> frame)
{
    const DvLayout l = DvLayoutFor(frame.size());
    if (!l.Valid())
        return {};
    // A DV50 frame whose first block ID has this bit clear carries no sound.
    if (l.Channels == 2 && !(frame[1] & 4))
        return {};
    const uint8_t* pack = frame.data() + kDvAudioSourcePack;
    if (pack[0] != kDvAudioSourceHeader)
        return {};
    const int sizeCode = pack[1] & 0x3F;
    const int rate = (pack[4] >> 3) & 7;     // 0: 48 kHz
    const int quant = pack[4] & 7;           // 0: 16-bit linear
    int samples = 0;
    if (!l.Lines625) {
        if (sizeCode == 20)
            samples = kSamples525Short;
        else if (sizeCode == 22)
            samples = kSamples525Long;
    } else if (sizeCode == 24) {
        samples = kSamples625;
    }
    if (samples == 0 || rate != 0 || quant != 0)
        return {DvAudioPackKind::Unreadable, 0};
    return {DvAudioPackKind::Samples, samples};
}

int DvDeshuffleAudio(std::span<const uint8_t> frame, int samples, std::vector<uint8_t>& out)
{
    const DvLayout l = DvLayoutFor(frame.size());
    if (!l.Valid())
        return 0;
    // Each channel spreads over half the sequences of the first DIF channel,
    // three sequences' worth of audio blocks at a time.
    const int seqs = l.Sequences / 2;
    const int perRow = 3 * seqs * 3;   // samples per 2-byte position in the blocks
    if (samples <= 0 || samples > perRow * kSamplesPerBlock)
        return 0;
    const size_t secondChannel = size_t(seqs) * kDvSequenceBytes;
    out.resize(size_t(samples) * 4);
    uint8_t* o = out.data();
    for (int i = 0; i < samples; i++, o += 4) {
        const int s = (i / 3 + 2 * (i % 3)) % seqs;
        const int b = (i % perRow) / (3 * seqs) + 3 * (i % 3);
        const size_t p = kFirstSampleByte + 2 * size_t(i / perRow);
        const size_t at = size_t(s) * kDvSequenceBytes + kDvFirstAudioBlock + size_t(b) * kDvAudioBlockStride + p;
        const uint8_t* a = frame.data() + at;
        const uint8_t* c = a + secondChannel;
        o[0] = a[1];
        o[1] = a[0];
        o[2] = c[1];
        o[3] = c[0];
    }
    return samples;
}

int DvAudioExtractor::Extract(std::span<const uint8_t> frame, const Sink& sink)
{
    const DvAudioPack pack = DvReadAudioPack(frame);
    const bool lines625 = DvLayoutFor(frame.size()).Lines625;
    int n = 0;
    switch (pack.Kind) {
    case DvAudioPackKind::NoAudio:
        return 0;
    case DvAudioPackKind::Unreadable:
        n = lines625 ? kSamples625 : PatternSamples(patternPos_);
        buffer_.assign(size_t(n) * 4, 0);
        break;
    case DvAudioPackKind::Samples:
        n = DvDeshuffleAudio(frame, pack.Samples, buffer_);
        if (n == kSamples525Short)
            patternPos_ = 0;
        break;
    }
    if (!lines625)
        patternPos_ = (patternPos_ + 1) % kPatternLength;
    if (n == 0 || !sink(buffer_.data(), size_t(n) * 4, n))
        return 0;
    return n;
}
