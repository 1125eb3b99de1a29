/*
 * Decodes the AC-3 stream of each track. DecodeTrackBuffer feeds payload bytes to the track's
 * frame finder. DecodeFrame parses the header, and for each audio block it runs parsing, bit
 * allocation, mantissa unpacking, inverse transforms and the stereo downmix. Output resamples when
 * needed and stores 16-bit samples. Each Track keeps its own finder, block state carried from
 * block to block, overlap, resampler, dither and output area, and all tracks share one Ac3Imdct. A
 * lost frame or a frame that fails to decode becomes silence and clears the overlap.
 */
#include "mpeg/ac3_decoder.h"

#include <algorithm>
#include <cstring>

#include "mpeg/ac3_bit_allocation.h"
#include "mpeg/ac3_downmix.h"
#include "mpeg/ac3_pcm16.h"

namespace mpeg {

namespace {

// Every track's dither restarts from this seed, so the same input always gives the same output.
constexpr uint32_t kDitherSeed = 0;

} // namespace

struct Ac3Decoder::Track {
    Ac3FrameFinder finder;
    Ac3Bsi bsi;
    Ac3AudioBlock block;
    Ac3Coefficients coef = {};
    double overlap[kAc3CoefficientChannels][256] = {};
    Ac3Resampler resampler;
    Rand15 dither;
    uint8_t output[kOutputBytes] = {};

    void Reset()
    {
        finder.Reset();
        bsi = Ac3Bsi{};
        block = Ac3AudioBlock{};
        std::memset(coef, 0, sizeof coef);
        std::memset(overlap, 0, sizeof overlap);
        // Starting at the output rate means Output passes frames straight through until a frame of
        // another rate arrives.
        resampler.Reset(Ac3Resampler::kOutputRate);
        dither.Reset(kDitherSeed);
    }
};

Ac3Decoder::Ac3Decoder() : tracks_(new Track[kTracks])
{
    InitTracks();
}

Ac3Decoder::~Ac3Decoder() = default;

void Ac3Decoder::InitTracks()
{
    for (int i = 0; i < kTracks; i++)
        tracks_[i].Reset();
}

const uint8_t* Ac3Decoder::TrackOutput(int track) const
{
    // An out-of-range track number gives the first or the last track's area.
    return tracks_[std::clamp(track, 0, kTracks - 1)].output;
}

bool Ac3Decoder::DecodeFrame(Track& t, double* stereo)
{
    const Ac3FrameFinder& f = t.finder;
    const int fscod = f.Info().fscod;
    Ac3BitReader br;
    br.Init(f.Frame(), static_cast<size_t>(f.FrameBytes()), 24);  // past crc1 and the sync information
    Ac3ParseBsi(br, t.bsi);
    const Ac3Bsi& bsi = t.bsi;
    Ac3AudioBlock& k = t.block;
    double pcm[kAc3CoefficientChannels][256];
    for (int blk = 0; blk < kAc3BlocksPerFrame; blk++) {
        // Only the frame's first block is flagged as first. The parser fills k, which keeps the
        // previous block's values.
        if (!Ac3ParseAudioBlock(br, bsi, blk == 0, k))
            return false;

        // Every channel must have exponents for all the bins it codes.
        int channels[kAc3AllocChannels];
        int n = 0;
        for (int ch = 0; ch < bsi.nfchans; ch++)
            channels[n++] = ch;
        if (k.cplinu)
            channels[n++] = kAc3CouplingIndex;
        if (bsi.lfeon)
            channels[n++] = kAc3LfeIndex;
        for (int i = 0; i < n; i++) {
            const int ch = channels[i];
            // A channel whose coded bins lie outside its exponent range fails the whole frame.
            if (k.start[ch] < k.expStart[ch] || k.end[ch] > k.expEnd[ch])
                return false;
        }

        // When csnroffst and every channel's fsnroffst are all 0, the pointers are cleared instead
        // of computed, so every bin is dithered or set to 0.
        bool silent = k.csnroffst == 0;
        for (int i = 0; i < n; i++)
            silent &= k.fsnroffst[channels[i]] == 0;
        for (int i = 0; i < n; i++) {
            const int ch = channels[i];
            // Channels whose allocation did not change keep the previous block's pointers in
            // k.bap.
            if (!k.allocationChanged[ch])
                continue;
            if (silent) {
                std::memset(k.bap[ch], 0, sizeof k.bap[ch]);
                continue;
            }
            const Ac3AllocChannel c = Ac3ChannelAllocation(k, fscod, ch);
            // The low-frequency channel gets no delta.
            const Ac3DeltaAlloc* delta = ch == kAc3LfeIndex ? nullptr : &k.delta[ch];
            Ac3BitAllocate(c, k.exps[ch], delta, k.bap[ch]);
        }

        if (!Ac3UnpackCoefficients(br, bsi, k, t.dither, t.coef))
            return false;

        // Transforms, two channels at a time where both are long or both
        // switched.
        int heard[kAc3CoefficientChannels];
        int count = 0;
        for (int ch = 0; ch < kAc3CoefficientChannels; ch++) {
            if (Ac3ChannelHeard(bsi, ch)) {
                heard[count++] = ch;
            } else {
                std::memset(pcm[ch], 0, sizeof pcm[ch]);
                std::memset(t.overlap[ch], 0, sizeof t.overlap[ch]);
            }
        }
        // Channels at or above kAc3MaxFull are never treated as switched.
        auto switched = [&](int ch) { return ch < kAc3MaxFull && k.blksw[ch]; };
        for (int i = 0; i < count;) {
            const int a = heard[i];
            // Neighbouring heard channels are transformed as a pair only when their window types
            // match. For example, heard {0, 1, 2} with only channel 1 switched gives three single
            // transforms.
            if (i + 1 < count && switched(a) == switched(heard[i + 1])) {
                const int b = heard[i + 1];
                if (switched(a))
                    imdct_.ShortPair2(t.coef[a], t.coef[b], t.overlap[a], t.overlap[b], pcm[a], pcm[b]);
                else
                    imdct_.Long2(t.coef[a], t.coef[b], t.overlap[a], t.overlap[b], pcm[a], pcm[b]);
                i += 2;
                continue;
            }
            if (switched(a))
                imdct_.ShortPair(t.coef[a], t.overlap[a], pcm[a]);
            else
                imdct_.Long(t.coef[a], t.overlap[a], pcm[a]);
            i++;
        }
        // Each block adds 256 stereo pairs, which is 512 values.
        Ac3Downmix(bsi, pcm, stereo + blk * 512);
    }
    return !br.Overrun();
}

int Ac3Decoder::Output(Track& t, int sampleRate, const double* stereo, uint8_t* out)
{
    double resampled[2 * (kMaxFrameOutputBytes / 4)];
    int frames = kSamplesPerFrame;
    // A change of rate restarts the resampler, dropping any state from the old rate.
    if (t.resampler.InputRate() != sampleRate)
        t.resampler.Reset(sampleRate);
    if (sampleRate != Ac3Resampler::kOutputRate) {
        frames = t.resampler.Process(stereo, kSamplesPerFrame, resampled);
        stereo = resampled;
    }
    Ac3StorePcm16(stereo, 2 * frames, out);
    // Each stereo frame takes 4 bytes, so a 48 kHz frame of 1536 pairs writes 6144 bytes.
    return 4 * frames;
}

int Ac3Decoder::DecodeTrackBuffer(const uint8_t* bytes, int count, int produced, int track, int* used)
{
    size_t pos = 0;
    if (used)
        *used = 0;
    // With invalid arguments nothing is consumed, *used stays 0, and produced is returned
    // unchanged.
    if (track < 0 || track >= kTracks || produced < 0 || produced > kOutputBytes || (!bytes && count > 0))
        return produced;
    Track& t = tracks_[track];
    const size_t size = count > 0 ? static_cast<size_t>(count) : 0;
    // Bytes are taken only while the area has room for whatever frame they
    // may complete, so a frame is always written out as soon as it is found.
    while (produced + kMaxFrameOutputBytes <= kOutputBytes) {
        const Ac3FrameFinder::Result r = t.finder.Next(bytes, size, pos);
        if (r == Ac3FrameFinder::Result::kNeedMore)
            break;
        double stereo[2 * kSamplesPerFrame];
        // Clearing the overlap keeps the next frame from adding the tail of a frame that was not
        // decoded.
        if (r == Ac3FrameFinder::Result::kLost || !DecodeFrame(t, stereo)) {
            std::memset(stereo, 0, sizeof stereo);
            std::memset(t.overlap, 0, sizeof t.overlap);
        }
        produced += Output(t, t.finder.Info().sampleRate, stereo, t.output + produced);
    }
    // pos is how far the finder advanced through bytes, including bytes gathered for a frame that
    // is not yet complete.
    if (used)
        *used = static_cast<int>(pos);
    return produced;
}

} // namespace mpeg
