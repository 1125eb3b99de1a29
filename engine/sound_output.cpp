/*
 * Collects a run's sound and passes it to one destination: Write sends whole sample frames to the
 * QuickTime sound media when MakeTrack made one, otherwise to the AVI sink as "01wb" chunks,
 * otherwise nowhere. Add first settles the start offset held in bytesToDrop_, by writing owed
 * silence or skipping source bytes, and then feeds Write in frame-aligned pieces. SetFormat fixes
 * the frame size both of them rely on.
 */
#include "engine/sound_output.h"

#include <algorithm>
#include <new>

#include "engine/avi_reader.h"
#include "engine/user_interface.h"

namespace {

constexpr uint32_t kSoundChunkCode = qt::FourCC("01wb");
// The largest piece of sound handed to the output at once.
constexpr size_t kMaxPiece = size_t(64) << 20;

} // namespace

SoundOutput& RunSound()
{
    static SoundOutput sound;
    return sound;
}

qt::SoundDescription PcmSoundDescription(int channels, int bits, int rate)
{
    qt::SoundDescription d;
    d.descSize = 36;
    d.dataFormat = qt::FourCC("sowt");
    d.dataRefIndex = 1;
    d.numChannels = static_cast<int16_t>(channels);
    d.sampleSize = static_cast<int16_t>(bits);
    // 16.16: rates of 65536 Hz and above do not fit; the media's time scale
    // carries them.
    d.sampleRate = static_cast<uint32_t>(uint64_t(uint32_t(rate)) << 16);
    return d;
}

void SoundOutput::Reset()
{
    aviSink_ = nullptr;
    track_ = nullptr;
    media_ = nullptr;
    desc_ = PcmSoundDescription(2, 16, 48000);
    frameBytes_ = 4;
    rate_ = 48000;
    bytesToDrop_ = 0;
    samplesAdded_ = 0;
    mpegTotals_.fill(0);
}

int SoundOutput::MakeTrack(qt::Movie movie, qt::TimeScale timeScale)
{
    track_ = qt::NewMovieTrack(movie, 0, 0, 0x100);
    if (!track_) {
        // GetMoviesError can be zero here, and paramErr is reported instead so that the message
        // always carries an error code.
        ShowQtError(qt::GetMoviesError() ? qt::GetMoviesError() : qt::paramErr, "NewMovieTrack Error");
        return 0;
    }
    media_ = qt::NewTrackMedia(track_, qt::fourcc::kSoundMedia, timeScale, nullptr, 0);
    if (!media_) {
        ShowQtError(qt::GetMoviesError() ? qt::GetMoviesError() : qt::paramErr, "NewTrackMedia Error");
        return 0;
    }
    if (ShowQtError(qt::BeginMediaEdits(media_), "BeginMediaEdits Error")) {
        // Cleared so that HasTrack is false, Write skips the media and FinishTrack returns 1 at
        // once.
        media_ = nullptr;
        return 0;
    }
    return 1;
}

void SoundOutput::SetFormat(const qt::SoundDescription& desc, int frameBytes, int rate)
{
    desc_ = desc;
    // Never below 1, because Write divides by frameBytes_ and both Add and AddSilence take
    // remainders by it.
    frameBytes_ = std::max(1, frameBytes);
    rate_ = std::max(1, rate);
}

bool SoundOutput::Add(const uint8_t* data, size_t bytes)
{
    // Owed silence is cleared before it is written, so it comes only once, ahead of the first
    // bytes added.
    if (bytesToDrop_ < 0) {
        const int64_t silence = -bytesToDrop_;
        bytesToDrop_ = 0;
        if (!AddSilence(silence))
            return false;
    }
    if (bytesToDrop_ > 0) {
        // With 1000 bytes to drop, a 600-byte call writes nothing and leaves 400; a following
        // 4096-byte call skips those 400 and writes 3696.
        if (uint64_t(bytesToDrop_) >= bytes) {
            bytesToDrop_ -= int64_t(bytes);
            return true;
        }
        data += bytesToDrop_;
        bytes -= size_t(bytesToDrop_);
        bytesToDrop_ = 0;
    }
    while (bytes > 0) {
        // The piece size is kMaxPiece rounded down to whole frames (67108860 bytes for 6-byte
        // frames), so every later piece starts on a frame boundary.
        const size_t piece = std::min(bytes, kMaxPiece - kMaxPiece % size_t(frameBytes_));
        if (!Write(data, piece))
            return false;
        data += piece;
        bytes -= piece;
    }
    return true;
}

bool SoundOutput::AddSilence(int64_t bytes)
{
    // One reused zero buffer of at most a second (48000 Hz × 4 bytes = 192000 bytes) and at most
    // kMaxPiece.
    const int64_t second = int64_t(rate_) * frameBytes_;
    bytes -= bytes % frameBytes_;
    if (bytes <= 0)
        return true;
    try {
        silence_.assign(size_t(std::min<int64_t>(bytes, std::min<int64_t>(second, kMaxPiece))), 0);
    } catch (const std::bad_alloc&) {
        ShowError("Could not allocate sound buffer memory");
        return false;
    }
    while (bytes > 0) {
        const size_t piece = size_t(std::min<int64_t>(bytes, int64_t(silence_.size())));
        if (!Write(silence_.data(), piece))
            return false;
        bytes -= int64_t(piece);
    }
    return true;
}

bool SoundOutput::Write(const uint8_t* data, size_t bytes)
{
    // A trailing partial frame is dropped; with neither media nor sink the bytes are accepted but
    // not counted in samplesAdded_.
    const int64_t count = int64_t(bytes) / frameBytes_;
    if (count <= 0)
        return true;
    bytes = size_t(count) * size_t(frameBytes_);
    if (media_) {
        if (ShowQtError(qt::AddMediaSample(media_, data, 0, int64_t(bytes), 1, &desc_, count, 0, nullptr),
                        "AddMediaSample (sound) Error\nOut of disk space?"))
            return false;
    } else if (aviSink_) {
        if (!aviSink_->PassSound(kSoundChunkCode, data, static_cast<uint32_t>(bytes)))
            return false;
    } else {
        return true;
    }
    samplesAdded_ += count;
    return true;
}

int SoundOutput::FinishTrack(bool quiet)
{
    if (!media_)
        return 1;
    // Cleared before EndMediaEdits, so a second call returns 1 without ending the edits again,
    // even after a failure.
    qt::Media media = media_;
    media_ = nullptr;
    const qt::OSErr ended = qt::EndMediaEdits(media);
    if (ended != qt::noErr) {
        if (!quiet)
            ShowQtError(ended, "EndMediaEdits Error");
        return 0;
    }
    // With nothing added, the media stays out of the track and the call still succeeds.
    if (samplesAdded_ == 0)
        return 1;
    const qt::OSErr inserted = qt::InsertMediaIntoTrack(track_, 0, 0, qt::GetMediaDuration(media), qt::kFixed1);
    if (inserted != qt::noErr) {
        if (!quiet)
            ShowQtError(inserted, "InsertMediaIntoTrack Error (Sound) \rOut of Disk space?");
        return 0;
    }
    return 1;
}
