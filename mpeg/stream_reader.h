// The MPEG-2 sector reader and demultiplexer: one object per open source.
//
// The file is read in whole sectors into a buffer.  The video syntax reads
// the video bytes through the bit window (BitsShow, BitsGet, BitsFlush);
// for an elementary stream these are the file's bytes, for a program or
// transport stream the payloads of the video packets, found by the packet
// parsers whenever the window runs past the current payload.  On the way the
// program-stream parser hands AC-3 and LPCM audio to the sound output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mpeg/mpeg_sound_output.h"
#include "mpeg/ac3_track_decoder.h"

enum class MpegStreamType : int { Elementary = 0, Program = 1, Transport = 2 };

// The decoder's status word (MpegStatus).
enum MpegStatusCode : int {
    kMpegStatusOk = 0,
    kMpegStatusTrackFileFailed = 90,  // a track WAV file could not be created
    kMpegStatusEndPosition = 97,      // end position reached (video syntax)
    kMpegStatusEndOfData = 98,
    kMpegStatusStopped = 99,
};

// The kind of the last audio packet met in a program stream (MpegAudioKind).
enum MpegAudioKindCode : int {
    kMpegAudioNone = 0,
    kMpegAudioAc3 = 1,
    kMpegAudioLpcm = 2,
    kMpegAudioMpeg = 3,    // stream ids 0x1C0..0x1C7
    kMpegAudioDts = 4,     // private stream 1 sub-streams 0x88..0x8F
};

// What the decode thread tells the demultiplexer about the current decode.
struct MpegAudioSettings {
    bool extractionOn = false;   // switched on just before the first output picture
    bool converting = false;     // a conversion runs (the processing mode is not idle)
    int pulldownPassCount = 1;   // 2 during the pre-processing pass of a two-pass removal
    std::string auxFileBase;     // path stem of the track WAV files
};

class MpegStreamReader {
public:
    static constexpr int kSectorBytes = 2048;
    static constexpr uint16_t kVideoPid = 0x810;
    static constexpr uint16_t kAudioPid = 0x814;
    static constexpr int kTracks = 8;

    MpegStreamReader();
    ~MpegStreamReader();
    MpegStreamReader(const MpegStreamReader&) = delete;
    MpegStreamReader& operator=(const MpegStreamReader&) = delete;

    // Opens path read-only; false when it cannot be opened.  Resets the
    // stream type to elementary and the status to 0.
    bool Open(const std::string& path);
    // Takes over an open descriptor (closed by the reader).
    bool OpenDescriptor(int fd);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int64_t FileSize() const { return fileSize_; }
    // The index of the current file of the source's file set (always 0).
    int FileIndex() const { return 0; }

    // Moves the file to byte position pos (clamped to 0..size); the next
    // read starts there.  Follow with StreamInitBits.
    void Seek(int64_t pos);
    // The file position as reading in 2048-byte sectors leaves it: the end
    // of the sector that holds the next byte to consume.
    int64_t FilePosition() const;

    // Starts reading at the current file position: clears the audio kind,
    // forces a fresh read (for a program or transport stream a fresh packet
    // search) and fills the bit window with 8 bytes.
    void StreamInitBits();
    // Transport-stream test at the start of the file; leaves the file at 0.
    void StreamDetectTransport();

    MpegStreamType StreamType() const { return type_; }
    // The header search sets Program on a pack start code.  From the next
    // refill of the look-ahead word the bytes come through the packet parser.
    void SetStreamType(MpegStreamType t);

    int Status() const { return status_; }
    void SetStatus(int s) { status_ = s; }
    int AudioKind() const { return audioKind_; }

    // ---- bit window ----
    // The next n bits (1..32), not consumed.
    uint32_t BitsShow(int n) const
    {
        uint64_t w = (static_cast<uint64_t>(word_) << 32) | next_;
        return static_cast<uint32_t>((w >> (32 + left_ - n)) & ((uint64_t(1) << n) - 1));
    }
    // The next n bits (1..32), consumed.
    uint32_t BitsGet(int n)
    {
        if (n < left_) {
            left_ -= n;
            return static_cast<uint32_t>((uint64_t(word_) >> left_) & ((uint64_t(1) << n) - 1));
        }
        return BitsGetSlow(n);
    }
    // Consumes n bits (0..32).
    void BitsFlush(int n)
    {
        if (n < left_)
            left_ -= n;
        else
            BitsAdvance(n);
    }
    // Bits still unread in the current word (1..32).
    int BitsLeft() const { return left_; }
    // n not less than the bits left: takes the rest of the word and the top
    // of the look-ahead word, which becomes the current word.
    uint32_t BitsGetSlow(int n)
    {
        int k = left_;
        int d = n - k;
        uint64_t hi = (static_cast<uint64_t>(word_) & ((uint64_t(1) << k) - 1)) << d;
        uint64_t lo = d ? (next_ >> (32 - d)) : 0;
        word_ = next_;
        left_ = 32 - d;
        StreamNext32();
        return static_cast<uint32_t>(hi | lo);
    }
    // n not less than the bits left: consumes them the same way.
    void BitsAdvance(int n)
    {
        int d = n - left_;
        word_ = next_;
        left_ = 32 - d;
        StreamNext32();
    }
    // Loads the next 4 video bytes into the look-ahead word.
    void StreamNext32()
    {
        if (pos_ + 4 <= fastEnd_) {
            const uint8_t* p = buf_.data() + pos_;
            next_ = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
            pos_ += 4;
            return;
        }
        StreamNext32Slow();
    }
    // Real (not past-the-end) bits still unread in the window: once the
    // status is 98 the window holds this many bits of data, then zeros.
    int RealBitsInWindow() const { return left_ + 32 - 8 * padBytes_; }

    // ---- bytes and packets (also used by the detection and the parsers) ----
    uint8_t StreamNextByte()
    {
        if (pos_ < valid_)
            return buf_[static_cast<size_t>(pos_++)];
        return NextByteSlow();
    }
    uint32_t StreamNext16();
    uint8_t StreamReadByte() { return StreamNextByte(); }
    uint32_t StreamRead16() { return StreamNext16(); }
    // Passes over n bytes (across as many sectors as needed).
    void StreamSkip(int64_t n) { pos_ += n; }
    // Moves to the next video payload.
    void StreamNextPacket();
    void StreamTransportPacket();
    void StreamEndOfData();

    // ---- sound ----
    MpegAudioSettings& Audio() { return audio_; }
    // The sound output (WriteSoundBytes) and the AC-3 decoder; the caller
    // keeps them alive.  Without a decoder AC-3 packets are passed over.
    void SetSoundOutput(MpegSoundOutput* out) { sound_ = out; }
    void SetAc3Decoder(Ac3TrackDecoder* dec) { ac3_ = dec; }
    // Clears the audio track records (the start of each decode).
    void ResetAudioTracks();
    // Ends the tracks of a conversion: asks the sound output for every
    // track's total, writes the totals into the WAV files' headers and
    // closes them.
    void FinishTracks();
    uint32_t AudioPts() const { return audioPts_; }
    uint32_t VideoPts() const { return videoPts_; }
    // The path of the LPCM track's WAV file for a given auxiliary base.
    static std::string LpcmWavPath(const std::string& auxFileBase);
    static std::string TrackWavPath(const std::string& auxFileBase, int track);

    // Trace lines go to standard error only when switched on.
    void SetTrace(bool on) { trace_ = on; }
    void DebugTrace(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

private:
    struct TrackRecord {
        std::FILE* file = nullptr;
        std::string name;
        int state = 0;            // 0 untouched, 1 AC-3 taken, 3 LPCM taken
        bool started = false;
        int64_t written = 0;      // bytes written so far
        int64_t pending = 0;      // > 0 silence to insert, < 0 bytes to drop
        bool toTrack0 = false;    // LPCM: also the output's sound
        int carry = -1;           // LPCM: a byte of a sample split across packets
    };

    uint8_t NextByteSlow();
    void StreamNext32Slow();
    bool Refill();
    void UpdateFastEnd();
    int64_t ReadPosition() const { return bufStart_ + pos_; }
    // Bytes of the current payload left before the window end.
    int64_t PayloadLeft() const { return payloadEnd_ - ReadPosition(); }
    uint32_t ReadPts();

    // program stream
    void PrivateStream1(int64_t length);
    bool VideoPacket(int64_t length);
    // transport stream
    int64_t StripPesHeader(int64_t payload);
    void DetectPass();
    void NoteTransportTables(uint16_t pid, bool unitStart, int64_t payload);

    // audio
    void Ac3Packet(int track, int64_t payload);
    void LpcmPacket(int sub, int64_t payload);
    bool StartTrack(TrackRecord& r, int track, bool lpcm);
    void EmitSound(TrackRecord& r, int track, const uint8_t* data, int64_t n);
    bool FileHasAc3Track0();

    int fd_ = -1;
    int64_t fileSize_ = 0;
    std::vector<uint8_t> buf_;
    int64_t bufStart_ = 0;     // file position of buf_[0]
    int64_t valid_ = 0;        // bytes of buf_ that hold data
    int64_t pos_ = 0;          // next byte to consume, relative to bufStart_
    int64_t fastEnd_ = 0;      // StreamNext32 takes 4 bytes at once below this
    int64_t payloadEnd_ = 0;   // file position where the video payload ends
    int64_t seekBase_ = 0;     // where reading started after the last seek
    bool lastReadShort_ = false;
    bool atEnd_ = false;       // the data has ended (until the next seek)
    bool refused_ = false;     // a transport stream whose video we cannot read
    bool refusalShown_ = false;

    uint32_t word_ = 0;
    uint32_t next_ = 0;
    int left_ = 32;
    int padBytes_ = 0;

    MpegStreamType type_ = MpegStreamType::Elementary;
    int status_ = 0;
    int audioKind_ = 0;
    bool trace_ = false;

    // transport stream
    uint16_t pmtPid_ = 0xFFFF;
    int pmtVideoPid_ = -1;
    int64_t videoPidPackets_ = 0;
    uint8_t pesHeader_[9] = {};
    int pesHeaderGot_ = 0;
    int pesHeaderNeed_ = 0;    // header bytes still to pass over at a PES start
    bool pesDiscard_ = false;  // a malformed PES start: its video is passed over

    // audio
    MpegAudioSettings audio_;
    MpegSoundOutput* sound_ = nullptr;
    Ac3TrackDecoder* ac3_ = nullptr;
    bool ac3TablesBuilt_ = false;
    uint32_t audioPts_ = 0;
    uint32_t videoPts_ = 0;
    TrackRecord tracks_[kTracks];
    TrackRecord lpcm_;
    int ac3Track0Known_ = -1;  // -1 not probed, 0 no AC-3 0x80 in the file, 1 yes
    bool lpcmRefused_ = false;
    std::vector<uint8_t> scratch_;
};
