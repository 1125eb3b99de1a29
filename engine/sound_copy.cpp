#include "engine/sound_copy.h"

#include <algorithm>
#include <new>

#include "engine/cadence_rates.h"
#include "engine/process_options.h"
#include "engine/source_info.h"
#include "engine/sound_output.h"
#include "engine/user_interface.h"

namespace {

constexpr int64_t kDelayFrameSamples = 2000;   // 48000 / 24: one frame of audio delay
constexpr int64_t kMaxLateStartMs = 60 * 1000;  // the latest start of a sound after the pictures

bool CadenceOn(const ProcessOptions& o)
{
    return CadenceModeOf(o) != CadenceMode::None;
}

// Reads up to maxSamples sample frames from `time` on into out.
qt::OSErr ReadSound(qt::Media media, qt::TimeValue time, int64_t maxSamples, std::vector<uint8_t>* out,
                    qt::SoundDescription* desc, int64_t* samples)
{
    *samples = 0;
    int64_t size = 0;
    return qt::GetMediaSample(media, out, 0, &size, time, nullptr, nullptr, desc, nullptr, maxSamples, samples,
                              nullptr);
}

} // namespace

SoundCopy& RunSoundCopy()
{
    static SoundCopy copy;
    return copy;
}

void ResetRunSound()
{
    RunSoundCopy().Reset();
    RunSound().Reset();
}

int64_t DelayBytesToDrop(int64_t delayFrames, int frameBytes, int64_t length)
{
    const int64_t limit = std::max<int64_t>(0, length);
    // Any int64 delay: the product is taken only after the limit.
    const int64_t frames = std::clamp<int64_t>(delayFrames, -(limit / kDelayFrameSamples + 1),
                                               limit / kDelayFrameSamples + 1);
    int64_t samples = frames * kDelayFrameSamples;
    samples = std::clamp<int64_t>(samples, -limit, limit);
    return -samples * frameBytes;
}

void SoundCopy::Reset()
{
    media_ = second_ = nullptr;
    desc_ = qt::SoundDescription{};
    time_ = 0;
    length_ = 0;
    startBytes_ = 0;
    frameBytes_ = 4;
    rate_ = 48000;
    on_ = false;
    first_ = true;
}

int SoundCopy::Prepare(qt::Track track, qt::Track second, int64_t startOffsetMs)
{
    Reset();
    media_ = qt::GetTrackMedia(track);
    if (!media_)
        return 1;
    int64_t samples = 0;
    if (ShowQtError(ReadSound(media_, 0, 4, &buffer_, &desc_, &samples), "GetMediaSample (Sound) Error"))
        return 0;
    if (samples <= 0 || buffer_.size() % size_t(samples) != 0) {
        ShowQtError(qt::badDataFormat, "GetMediaSample (Sound) Error");
        return 0;
    }
    frameBytes_ = static_cast<int>(buffer_.size() / size_t(samples));
    rate_ = qt::GetMediaTimeScale(media_);
    length_ = qt::GetMediaDuration(media_);

    // Two mono tracks of 16-bit samples at one rate make one stereo sound.
    qt::Media secondMedia = qt::GetTrackMedia(second);
    if (secondMedia && desc_.numChannels == 1 && desc_.sampleSize == 16 && frameBytes_ == 2 &&
        qt::GetMediaTimeScale(secondMedia) == rate_) {
        qt::SoundDescription d2;
        int64_t n2 = 0;
        if (ReadSound(secondMedia, 0, 4, &secondBuffer_, &d2, &n2) == qt::noErr && n2 > 0 &&
            d2.numChannels == 1 && d2.sampleSize == 16 && d2.dataFormat == desc_.dataFormat &&
            secondBuffer_.size() == size_t(n2) * 2) {
            second_ = secondMedia;
            desc_.numChannels = 2;
            frameBytes_ = 4;
        }
    }

    const ProcessOptions& o = Options();
    SourceSoundFormat& f = SourceSound();
    f.Channels = desc_.numChannels;
    f.SampleRate = rate_;
    f.BitsPerSample = desc_.sampleSize;
    on_ = true;
    first_ = true;
    time_ = 0;
    RunSound().SetFormat(desc_, frameBytes_, rate_);
    // The start of an extracted MPEG sound that lies before the pictures
    // is dropped (48 sample frames a millisecond), one that lies after them
    // is preceded by as much silence (a start further off than a minute is a
    // damaged time stamp: the sound then starts with the pictures), and the
    // audio delay applied.
    const int64_t lateMs = startOffsetMs < 0 && startOffsetMs >= -kMaxLateStartMs ? startOffsetMs : 0;
    const int64_t startSamples = startOffsetMs > 0 ? std::clamp<int64_t>(startOffsetMs * 48, 0, length_) : lateMs * 48;
    startBytes_ = startSamples * frameBytes_;
    RunSound().SetBytesToDrop(startBytes_ + DelayBytesToDrop(o.DelayAudio, frameBytes_, length_));
    return 1;
}

bool SoundCopy::ReadSecond(int64_t samples)
{
    // The right channel: what the second track has, silence where it has
    // nothing more.
    secondBuffer_.assign(size_t(samples) * 2, 0);
    std::vector<uint8_t> got;
    qt::SoundDescription d;
    int64_t n = 0;
    if (ReadSound(second_, time_, samples, &got, &d, &n) == qt::noErr && n > 0)
        std::copy_n(got.begin(), std::min(got.size(), secondBuffer_.size()), secondBuffer_.begin());
    try {
        stereo_.resize(size_t(samples) * 4);
    } catch (const std::bad_alloc&) {
        ShowError("Could not allocate sound buffer memory");
        return false;
    }
    for (int64_t i = 0; i < samples; i++) {
        stereo_[size_t(i) * 4 + 0] = buffer_[size_t(i) * 2 + 0];
        stereo_[size_t(i) * 4 + 1] = buffer_[size_t(i) * 2 + 1];
        stereo_[size_t(i) * 4 + 2] = secondBuffer_[size_t(i) * 2 + 0];
        stereo_[size_t(i) * 4 + 3] = secondBuffer_[size_t(i) * 2 + 1];
    }
    buffer_.swap(stereo_);
    return true;
}

// AVI sound is little-endian PCM, 8-bit samples unsigned: big-endian 16-bit
// samples are swapped, signed 8-bit ones offset; anything else leaves the
// output silent.  False when the sound went off.
bool SoundCopy::FitForAvi()
{
    const qt::OSType format = desc_.dataFormat;
    const int bits = desc_.sampleSize;
    if (format == qt::FourCC("sowt") || (format == qt::FourCC("raw ") && bits == 8))
        return true;
    if (format == qt::FourCC("twos") && bits == 16) {
        for (size_t i = 0; i + 1 < buffer_.size(); i += 2)
            std::swap(buffer_[i], buffer_[i + 1]);
        return true;
    }
    if (format == qt::FourCC("twos") && bits == 8) {
        for (uint8_t& b : buffer_)
            b ^= 0x80;
        return true;
    }
    if (first_)
        ShowWarning(format == qt::FourCC("dvca") ? "DV Audio format not presently supported, output soundtrack will be silent"
                                                 : "Unknown audio sample format, output soundtrack will be silent");
    on_ = false;
    return false;
}

int SoundCopy::CopyFrame(int64_t maxSamples)
{
    if (!on_ || maxSamples <= 0)
        return 1;
    int64_t samples = 0;
    qt::SoundDescription read;
    const qt::OSErr err = time_ >= length_ ? qt::invalidTime : ReadSound(media_, time_, maxSamples, &buffer_, &read, &samples);
    if (err != qt::noErr || samples <= 0) {
        if (first_ && err != qt::noErr && time_ < length_) {
            ShowQtError(err, "GetMediaSample (Sound) Error");
            return 0;
        }
        on_ = false;
        return 1;
    }
    if (buffer_.size() != size_t(samples) * size_t(frameBytes_ / (second_ ? 2 : 1))) {
        // Not the layout the copy was prepared for.
        buffer_.resize(size_t(samples) * size_t(frameBytes_ / (second_ ? 2 : 1)), 0);
    }
    if (second_ && !ReadSecond(samples))
        return 0;
    time_ += samples;

    const ProcessOptions& o = Options();
    if (CadenceOn(o) && (rate_ < 48000 || rate_ > 48099 || desc_.numChannels != 2 || desc_.sampleSize != 16)) {
        if (first_)
            ShowError("QT sound must be 48000/48048 Hz Stereo,\n16-bits/sample");
        first_ = false;
        return 0;
    }
    if (RunValues().AviOutput && !FitForAvi()) {
        first_ = false;
        return 1;
    }
    first_ = false;
    return RunSound().Add(buffer_.data(), buffer_.size()) ? 1 : 0;
}
