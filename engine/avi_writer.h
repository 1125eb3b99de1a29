// Writer of OpenDML (AVI 2.0) files: fixed reserved header areas patched in
// place at the end, a super index per stream, a standard index per stream at
// the start of every movie-data list, "idx1" for the first RIFF, and a new
// "AVIX" RIFF when a movie-data list passes 1 GB or holds FramesPerSegment
// frames.  One object per output file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/result_file.h"

class AviWriter {
public:
    static constexpr uint32_t kHeaderListBytes = 96768;
    static constexpr uint32_t kInfoListBytes = 8192;
    static constexpr uint32_t kIndexAreaBytes = 32248;
    static constexpr uint32_t kSuperIndexEntries = 2014;
    static constexpr uint32_t kMaxFramesPerSegment = 3500;
    static constexpr uint32_t kIdx1Entries = 10501;
    static constexpr int64_t kSegmentListBytes = 1073741824;

    AviWriter() = default;
    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // The DV and RGB set-ups describe the video with a 40-byte format and
    // write the header (rate and scale of DV from the source, Source(),
    // unless SetOutputRates gave others).
    bool SetupDv25(const std::string& path, uint32_t frames, bool is576);
    bool SetupDv50(const std::string& path, uint32_t frames, bool is576);
    bool SetupRgb24(const std::string& path, uint32_t frames, uint32_t rate, uint32_t scale, int height, int width);

    // Creates and locks the output file (ResultFile::Lock) before the
    // header is known, so that a conversion whose result another one is
    // writing stops before anything else is asked or written.  False after
    // the message.
    bool Reserve(const std::string& path);

    // Creates the file (emptied when it exists; the one reserved for path
    // when there is one) and writes everything up to the first chunk.  format: a video format of at least 40 bytes (shorter
    // ones are zero-extended); startTimecode in units of 100 ns.  The sound
    // stream takes its layout from SourceSound().  false: refused or failed
    // (the message has been shown).
    bool WriteHeader(const std::string& path, uint32_t frames, uint32_t scale, uint32_t rate,
                     const std::string& text, int64_t startTimecode, const uint8_t* format, uint32_t formatSize,
                     bool noSound);

    bool WriteVideoFrame(const uint8_t* data, uint32_t length);
    // A sound chunk (written as stream 1's "01wb" whatever the code's stream
    // number); nothing happens when the file has no sound stream.
    bool WriteChunk(uint32_t code, const uint8_t* data, uint32_t length);
    // Finishes and closes the file (and gives up its lock unless it was
    // taken); false when anything failed.
    bool Close();
    // Hands the created file, with its lock, to the caller, who keeps it
    // past Close (the driver moves a batch result while it holds the lock).
    ResultFile TakeResultFile() { return std::move(file_); }

    bool IsOpen() const { return f_ != nullptr; }
    bool Failed() const { return failed_; }
    uint32_t FramesPerSegment() const { return framesPerSegment_; }
    uint32_t FramesWritten() const { return framesWritten_; }

    // The frame rate of the DV set-ups and the sample rate of the sound
    // stream, for an output whose timing is not the source's (a cadence
    // conversion); 0 keeps the source's.  Set before the header is written.
    void SetOutputRates(uint32_t rate, uint32_t scale, int soundRate)
    {
        rate_ = rate;
        scale_ = scale;
        soundRate_ = soundRate;
    }

    void SetFrameSize(int width, int height)
    {
        width_ = width;
        height_ = height;
    }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    struct Entry {
        int64_t position;   // of the data
        uint32_t length;
        bool video;
    };

    bool Append(const void* data, size_t n);
    bool AppendU32(uint32_t v);
    bool AppendCode(const char* code);
    bool AppendZeros(size_t n);
    bool Patch(int64_t at, const void* data, size_t n);
    bool PatchU32(int64_t at, uint32_t v);
    void WriteFailed();

    bool StartSegment();
    bool AppendChunk(const char* code, const uint8_t* data, uint32_t length, int64_t& dataPos);
    bool AfterChunk(bool video);
    bool CloseSegment();
    bool WriteStandardIndex(int64_t area, const char* code, const char* chunkId,
                            const std::vector<Entry>& entries);

    ResultFile file_;
    FILE* f_ = nullptr;
    std::string path_;
    bool failed_ = false;
    bool errorShown_ = false;
    bool indexFullShown_ = false;
    int64_t pos_ = 0;

    int64_t segmentBytes_ = 0;
    int64_t listBytes_ = 0;

    int64_t riffSizeAt_ = 0;
    int64_t listSizeAt_ = 0;
    int64_t avihTotalAt_ = 0;
    int64_t avihBufferAt_ = 0;
    int64_t videoLengthAt_ = 0;
    int64_t videoBufferAt_ = 0;
    int64_t soundLengthAt_ = 0;
    int64_t soundBufferAt_ = 0;
    int64_t videoSuperAt_ = 0;     // entries-in-use field; entries follow 20 bytes later
    int64_t soundSuperAt_ = 0;
    int64_t dmlhTotalAt_ = 0;
    int64_t movieDataStart_ = 0;
    int64_t videoArea_ = 0;
    int64_t soundArea_ = 0;

    std::vector<Entry> segmentFrames_;
    std::vector<Entry> segmentSound_;
    uint64_t segmentSoundDuration_ = 0;
    std::vector<Entry> idx1_;
    uint32_t segmentChunks_ = 0;

    uint32_t framesWritten_ = 0;
    uint64_t soundFramesWritten_ = 0;
    uint32_t longestFrame_ = 0;
    uint32_t longestSound_ = 0;
    uint32_t segment_ = 0;
    uint32_t videoEntries_ = 0;
    uint32_t soundEntries_ = 0;
    bool newSegment_ = false;
    uint32_t framesPerSegment_ = kMaxFramesPerSegment;
    bool sound_ = false;
    uint32_t blockAlign_ = 4;

    int width_ = 0;
    int height_ = 0;
    uint32_t rate_ = 0;
    uint32_t scale_ = 0;
    int soundRate_ = 0;
};
