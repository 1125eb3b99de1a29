// Our own reader of AVI 1.0 and OpenDML (AVI 2.0) sources.  One object per
// open file: the preview and the processing worker each hold their own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/avi_riff.h"

// Result codes of AviReader::Open (texts from AviErrorText).
enum AviOpenCode : int {
    kAviOpenOk = 0,
    kAviEndOfFile = 1,
    kAviFormatError = 2,
    kAviNonDv = 3,
    kAviCannotOpen = 4,
    kAviCannotCreateOutput = 5,
    kAviDeepColour = 6,
    kAviShallowColour = 7,
};

// The message of an open result (empty for 0 and unknown codes).
std::string AviErrorText(int code);
// The warning that refuses a Type 1 DV AVI.
extern const char* const kAviType1Warning;

// Receives the sound chunks that the reader meets among the frames.
class AviSoundSink {
public:
    virtual ~AviSoundSink() = default;
    // code: the chunk's four-character code as read.  false: the sound could
    // not be kept, which ends the reading.
    virtual bool PassSound(uint32_t code, const uint8_t* data, uint32_t length) = 0;
};

class AviReader {
public:
    static constexpr size_t kStreamHeaderBytes = 56;
    static constexpr size_t kVideoFormatBytes = 4136;
    // As many segments as our own writer can index.
    static constexpr size_t kSuperIndexMax = 2014;

    AviReader() = default;
    ~AviReader();
    AviReader(const AviReader&) = delete;
    AviReader& operator=(const AviReader&) = delete;

    // Walks the header up to the movie data; returns an AviOpenCode (0: ready
    // to read frame 0).  extended: another RIFF follows the first one.  Sets
    // the source's uncompressed flag, rate, scale and frame rate (Source())
    // and its sound format (SourceSound()).
    int Open(const std::string& path, uint32_t* totalFrames, int* extended);
    void Close();
    bool IsOpen() const { return file_.IsOpen(); }

    int Width() const { return width_; }
    // Always positive; TopDown() tells the row order of uncompressed video.
    int Height() const { return height_; }
    bool TopDown() const { return topDown_; }
    // Uncompressed top-down frames are turned bottom-up as they are read,
    // unless asked to keep their rows as they are (for a reader that turns
    // them itself).
    void KeepTopDownRows(bool keep) { keepTopDown_ = keep; }
    // Whether a frame of `length` bytes comes top-down.
    bool FrameLeftTopDown(uint32_t length) const { return keepTopDown_ && FlipsRows(length); }
    bool IsType1() const { return type1_; }
    bool IsDv() const { return dv_; }
    bool IsUncompressed() const { return uncompressed_; }
    uint32_t TotalFrames() const { return totalFrames_; }
    uint32_t SuggestedBufferSize() const { return suggestedBuffer_; }
    const std::string& Handler() const { return handler_; }
    const std::string& Compression() const { return compression_; }
    uint32_t Rate() const { return rate_; }
    uint32_t Scale() const { return scale_; }
    // The first sound stream: there is one, and its samples are PCM (the
    // only sound whose chunks the reader passes on: the first stream's).
    bool HasSound() const { return soundStream_ >= 0; }
    // Integer PCM: format tag 1, or an extensible format whose sub-format
    // is PCM (floating-point samples are not).
    bool SoundIsPcm() const { return soundFormatTag_ == 1 || (soundFormatTag_ == 0xFFFE && soundSubFormat_ == 1); }

    // Copies the video format into out and returns its size (0: none).
    uint32_t CopyStreamFormat(std::vector<uint8_t>& out) const;

    // Sound chunks met by ReadFrame go to the sink (only while the pulldown
    // pass count is 1); CopySourceSound takes its sink as an argument.
    void SetSoundSink(AviSoundSink* sink) { sink_ = sink; }

    // The next video chunk into buffer: its length, or 0 at the end of the
    // data or on a failure (EndOfData() tells an empty chunk from the end).
    // Past the header's frame count the last frame is delivered again.
    uint32_t ReadFrame(uint8_t* buffer, uint32_t size);
    bool EndOfData() const { return endOfData_; }
    uint32_t FramesRead() const { return framesRead_; }

    // Passes on the sound chunks from the current position to the end:
    // 1 at the end of the file, 0 on a failure.
    int CopySourceSound(AviSoundSink& sink);

    // Positions at the data of frame n (from 0): 1 on success.
    int SeekFrame(uint32_t n);
    // The length of the chunk that SeekFrame found (0 when none).
    uint32_t CurrentChunkLength() const { return haveCurrent_ ? currentLength_ : 0; }
    // The length of the first video chunk by a walk of the movie data (a
    // file cut before its indexes); 0 when there is none.  The sequential
    // walk and the chunk SeekFrame found stay as they were.
    uint32_t FirstFrameLengthByWalk();
    // Reads the chunk that SeekFrame found: its length (0 when empty or when
    // it cannot be read).
    uint32_t ReadCurrentChunk(uint8_t* buffer, uint32_t size);

    // Back to frame 0, as after the open.
    bool Rewind();

private:
    struct Slot {
        uint8_t header[kStreamHeaderBytes] = {};
        std::vector<uint8_t> format;   // video format as read (at most 4136 bytes)
        bool video = false;
        bool used = false;
    };
    struct SuperEntry {
        uint64_t offset;
        uint32_t size;
        uint32_t duration;
    };

    bool ReadChunkHeader(uint32_t& code, uint32_t& length);
    bool SkipChunkData(uint32_t length);
    void SkipPadByte(uint32_t length);
    int WalkHeader(int* extended);
    bool ReadHeaderList(uint32_t listLength);
    bool ReadStreamList(int slot, int64_t end);
    bool ReadOdmlList(int64_t end);
    bool ReadSuperIndex(uint32_t length);

    // The movie-data walk shared by ReadFrame and CopySourceSound.
    enum class Step { Frame, Sound, End, Failed };
    Step NextMovieChunk(uint32_t& code, uint32_t& length);
    Step EnterNextRiff();
    bool FindMovieList();

    uint32_t RepeatLastFrame(uint8_t* buffer, uint32_t size);
    bool ReadVideoData(uint8_t* buffer, uint32_t size, uint32_t length, int64_t end);
    void FlipRows(uint8_t* buffer, uint32_t length);
    // Whether a frame of `length` bytes has rows to turn over, of
    // RowStride() bytes each.
    bool FlipsRows(uint32_t length) const;
    size_t RowStride() const;
    int SeekBySuperIndex(uint32_t n);
    int SeekByIdx1(uint32_t n);
    bool IsVideoCode(uint32_t code) const;
    // A chunk of the first sound stream.
    bool IsSoundCode(uint32_t code) const;

    void Trace(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void TraceCode(const char* what, uint32_t code);
    bool TraceBegin();
    void TraceEnd();

    AviInputFile file_;
    std::string path_;
    AviSoundSink* sink_ = nullptr;

    // Movie-data walk: the ends (absolute positions) of the current RIFF and
    // of its movie-data list.
    int64_t riffEnd_ = 0;
    int64_t moviEnd_ = 0;
    int64_t firstMovieChunk_ = 0;
    int64_t savedRiffEnd_ = 0;
    int64_t savedMoviEnd_ = 0;
    int64_t firstRiffEnd_ = 0;
    int64_t moviListStart_ = 0;   // position of the "movi" code of the first list
    int64_t walkPos_ = 0;         // where the sequential walk stands
    bool endOfData_ = false;

    uint32_t framesRead_ = 0;
    uint32_t totalFrames_ = 0;
    uint32_t suggestedBuffer_ = 0;
    uint32_t lastLength_ = 0;
    int64_t lastPosition_ = -1;
    int width_ = 0;
    int height_ = 0;
    bool topDown_ = false;
    bool keepTopDown_ = false;
    int bitsPerPixel_ = 0;

    Slot slots_[2];
    int videoSlot_ = -1;
    int videoStream_ = -1;     // stream number of the video (for idx1)
    int soundStream_ = -1;     // stream number of the first sound stream
    uint32_t soundFormatTag_ = 0;
    uint32_t soundSubFormat_ = 1;   // the first word of an extensible format's sub-format
    std::string handler_;
    std::string compression_;
    uint32_t rate_ = 0;
    uint32_t scale_ = 0;

    std::vector<SuperEntry> superIndex_;

    int64_t idx1Start_ = 0;    // 0: not yet searched, -1: none
    uint32_t idx1Length_ = 0;
    uint32_t currentLength_ = 0;
    bool haveCurrent_ = false;

    bool type1_ = false;
    bool dv_ = false;
    bool uncompressed_ = false;
    int result_ = 0;

    std::vector<uint8_t> sound_;
    std::vector<uint8_t> flipRow_;   // scratch for turning top-down frames over

    bool traceOn_ = false;
    FILE* trace_ = nullptr;
};
