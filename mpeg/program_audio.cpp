// The audio of a program stream: AC-3 tracks 0..7 through the AC-3 decoder
// and the first LPCM track, with their leading silence, to the sound output
// and the track WAV files.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "engine/user_interface.h"
#include "mpeg/stream_reader.h"
#include "mpeg/track_wav.h"

namespace {

constexpr int kStateAc3 = 1;
constexpr int kStateLpcm = 3;
constexpr int kStateFailed = -1;

// Leading silence is passed on in writes of at most this many bytes.
constexpr int64_t kSilencePiece = 4 << 20;
// How far into the file the probe for AC-3 track 0 looks.
constexpr int64_t kProbeBytes = 64 << 20;
// The farthest a track's first sound may lie from the first picture.  A
// program stream carries its sound beside the pictures of the same time
// (within a second or so), so a start further apart is a damaged time stamp:
// the track then starts with the pictures (hours of silence from a few bytes
// of stamp would fill the disk; hours of sound dropped would empty the track).
constexpr int64_t kMaxStartDistanceMs = 60 * 1000;

} // namespace

std::string MpegStreamReader::TrackWavPath(const std::string& auxFileBase, int track)
{
    return auxFileBase + "-Track" + std::to_string(track + 1) + ".wav";
}

std::string MpegStreamReader::LpcmWavPath(const std::string& auxFileBase)
{
    return (std::filesystem::path(auxFileBase).parent_path() / "decode.wav").string();
}

void MpegStreamReader::ResetAudioTracks()
{
    for (int t = 0; t < kTracks; ++t) {
        TrackRecord& r = tracks_[t];
        if (r.file) {
            WavPatchLengths(r.file, r.written);
            std::fclose(r.file);
        }
        r = TrackRecord{};
    }
    if (lpcm_.file) {
        WavPatchLengths(lpcm_.file, lpcm_.written);
        std::fclose(lpcm_.file);
    }
    lpcm_ = TrackRecord{};
    ac3TablesBuilt_ = false;
    ac3Track0Known_ = -1;
    lpcmRefused_ = false;
}

void MpegStreamReader::FinishTracks()
{
    int64_t totals[kTracks];
    for (int t = 0; t < kTracks; ++t)
        totals[t] = sound_ ? sound_->WriteSoundBytes(nullptr, 0, tracks_[t].file, t) : tracks_[t].written;
    if (lpcm_.file) {
        WavPatchLengths(lpcm_.file, lpcm_.written);
        std::fclose(lpcm_.file);
        lpcm_.file = nullptr;
    }
    for (int t = 0; t < kTracks; ++t) {
        if (tracks_[t].file) {
            WavPatchLengths(tracks_[t].file, totals[t]);
            std::fclose(tracks_[t].file);
            tracks_[t].file = nullptr;
        }
    }
}

// The first taken packet of a track: its file, and its leading silence or
// the bytes it drops, from the distance between its PTS and the video's.
bool MpegStreamReader::StartTrack(TrackRecord& r, int track, bool lpcm)
{
    const int64_t distanceMs = static_cast<int32_t>(audioPts_ - videoPts_) / 90;
    r.pending = std::abs(distanceMs) > kMaxStartDistanceMs ? 0 : distanceMs * 192;
    r.state = lpcm ? kStateLpcm : kStateAc3;
    if (lpcm || track >= 1) {
        r.name = lpcm ? LpcmWavPath(audio_.auxFileBase) : TrackWavPath(audio_.auxFileBase, track);
        r.file = std::fopen(r.name.c_str(), "wb");
        if (!r.file) {
            r.state = kStateFailed;
            status_ = kMpegStatusTrackFileFailed;
            return false;
        }
        WavWriteHeader(r.file);
    }
    if (r.pending > 0) {
        int64_t left = r.pending;
        scratch_.assign(static_cast<size_t>(std::min(left, kSilencePiece)), 0);
        while (left > 0) {
            int64_t n = std::min<int64_t>(left, static_cast<int64_t>(scratch_.size()));
            if (lpcm) {
                std::fwrite(scratch_.data(), 1, static_cast<size_t>(n), r.file);
                if (r.toTrack0)
                    sound_->WriteSoundBytes(scratch_.data(), n, nullptr, 0);
            } else {
                sound_->WriteSoundBytes(scratch_.data(), n, r.file, track);
            }
            left -= n;
        }
        r.written += r.pending;
        r.pending = 0;
    }
    return true;
}

void MpegStreamReader::EmitSound(TrackRecord& r, int track, const uint8_t* data, int64_t n)
{
    if (r.pending < 0) {
        int64_t drop = std::min(-r.pending, n);
        r.pending += drop;
        data += drop;
        n -= drop;
    }
    if (n <= 0)
        return;
    if (r.state == kStateLpcm) {
        std::fwrite(data, 1, static_cast<size_t>(n), r.file);
        if (r.toTrack0)
            sound_->WriteSoundBytes(data, n, nullptr, 0);
    } else {
        sound_->WriteSoundBytes(data, n, r.file, track);
    }
    r.written += n;
}

void MpegStreamReader::Ac3Packet(int track, int64_t payload)
{
    TrackRecord& r = tracks_[track];
    bool take = audio_.extractionOn && audio_.converting && sound_ && ac3_ && r.state != kStateFailed;
    // Track 0 is the LPCM track's when the file has no AC-3 track 0.
    if (track == 0 && lpcm_.toTrack0)
        take = false;
    if (!take) {
        StreamSkip(payload);
        return;
    }
    if (r.state == 0) {
        if (track == 0)
            ac3Track0Known_ = 1;
        if (!StartTrack(r, track, false)) {
            StreamSkip(payload);
            return;
        }
    }
    if (!ac3TablesBuilt_) {
        ac3_->InitTracks();
        ac3TablesBuilt_ = true;
    }
    // The decoder takes bytes while its output area has room; what it has
    // made is passed on whenever it stops short.
    int64_t produced = 0;
    while (payload > 0) {
        if (pos_ >= valid_ && !Refill())
            return;
        int n = static_cast<int>(std::min(payload, valid_ - pos_));
        int used = 0;
        int out = ac3_->DecodeTrackBuffer(buf_.data() + pos_, n, static_cast<int>(produced), track, &used);
        produced = std::clamp<int64_t>(out, produced, Ac3TrackDecoder::kOutputBytes);
        used = std::clamp(used, 0, n);
        if (used == 0 && produced == 0)
            used = n;  // a decoder that takes nothing into an empty area: passed over
        pos_ += used;
        payload -= used;
        if (used < n) {
            EmitSound(r, track, ac3_->TrackOutput(track), produced);
            produced = 0;
        }
    }
    if (produced > 0)
        EmitSound(r, track, ac3_->TrackOutput(track), produced);
    r.started = true;
}

void MpegStreamReader::LpcmPacket(int sub, int64_t payload)
{
    uint8_t header[6];
    for (uint8_t& b : header)
        b = StreamNextByte();
    payload -= 6;
    TrackRecord& r = lpcm_;
    if (sub != 0xA0 || !audio_.extractionOn || !audio_.converting || !sound_ || r.state == kStateFailed) {
        StreamSkip(payload);
        return;
    }
    // Only 16-bit 48 kHz stereo can be taken: other forms would become noise.
    uint8_t format = header[4];
    if ((format & 0xF7) != 0x01) {
        if (!lpcmRefused_) {
            lpcmRefused_ = true;
            ShowWarning("The LPCM audio of this file is not 16-bit 48 kHz stereo;\nit is not converted.");
        }
        StreamSkip(payload);
        return;
    }
    if (r.state == 0) {
        r.toTrack0 = !FileHasAc3Track0();
        if (!StartTrack(r, 0, true)) {
            StreamSkip(payload);
            return;
        }
    }
    r.started = true;
    // The samples are big-endian; a sample split between packets is joined.
    scratch_.clear();
    if (r.carry >= 0)
        scratch_.push_back(static_cast<uint8_t>(r.carry));
    r.carry = -1;
    size_t base = scratch_.size();
    scratch_.resize(base + static_cast<size_t>(payload));
    int64_t got = 0;
    while (got < payload) {
        if (pos_ >= valid_ && !Refill())
            break;
        int64_t n = std::min(payload - got, valid_ - pos_);
        std::copy_n(buf_.data() + pos_, n, scratch_.data() + base + got);
        pos_ += n;
        got += n;
    }
    scratch_.resize(base + static_cast<size_t>(got));
    if (scratch_.size() & 1) {
        r.carry = scratch_.back();
        scratch_.pop_back();
    }
    for (size_t i = 0; i + 1 < scratch_.size(); i += 2)
        std::swap(scratch_[i], scratch_[i + 1]);
    EmitSound(r, 0, scratch_.data(), static_cast<int64_t>(scratch_.size()));
}

// Whether the program stream carries AC-3 sub-stream 0x80, looked for in its
// first packets without moving the reader.
bool MpegStreamReader::FileHasAc3Track0()
{
    if (ac3Track0Known_ >= 0)
        return ac3Track0Known_ == 1;
    ac3Track0Known_ = 0;
    std::vector<uint8_t> chunk(1 << 16);
    int64_t chunkAt = -1;
    int64_t chunkLen = 0;
    auto byteAt = [&](int64_t at) -> int {
        if (at < chunkAt || at >= chunkAt + chunkLen) {
            chunkAt = at;
            ssize_t n = ::pread(fd_, chunk.data(), chunk.size(), at);
            chunkLen = n > 0 ? n : 0;
            if (chunkLen == 0)
                return -1;
        }
        return chunk[static_cast<size_t>(at - chunkAt)];
    };
    int64_t limit = std::min(fileSize_, kProbeBytes);
    int64_t at = 0;
    while (at + 4 <= limit) {
        if (byteAt(at) != 0 || byteAt(at + 1) != 0 || byteAt(at + 2) != 1) {
            ++at;
            continue;
        }
        int code = byteAt(at + 3);
        if (code < 0xB9) {
            ++at;
            continue;
        }
        if (code == 0xBA) {
            int stuffing = byteAt(at + 13);
            at += 14 + (stuffing < 0 ? 0 : (stuffing & 7));
            continue;
        }
        int hi = byteAt(at + 4);
        int lo = byteAt(at + 5);
        if (hi < 0 || lo < 0)
            break;
        int length = (hi << 8) | lo;
        if (code == 0xBD) {
            int headerLength = byteAt(at + 8);
            if (headerLength >= 0 && 4 + headerLength <= length && byteAt(at + 9 + headerLength) == 0x80) {
                ac3Track0Known_ = 1;
                return true;
            }
        }
        at += 6 + length;
    }
    return false;
}
