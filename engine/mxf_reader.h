// P2 MXF clips: one clip-wrapped DIF essence (DV25, DV50 or DVCPRO HD) per
// video file, and one mono 16-bit sound file per channel.  The reader walks
// the KLV packets of a file from its start, takes the few descriptor items
// it needs, finds the essence and from then on reads frame n at essence
// start + n x frame size.  It decodes frames for the preview and the frame
// loops: DV25 through the media services, DV50 through the installable
// "dv50" decompressor, DVCPRO HD through the built-in codec.
//
// A reader is an object per clip: the preview and the processing worker
// each hold their own, with their own file handles.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/quicktime.h"
#include "platform/video_for_windows.h"

namespace hdcodec {
class FrameDecoder;
}

// What a file's descriptor says.
struct MxfDescriptor {
    int64_t Duration = 0;          // container duration: frames (sound files: as the file counts)
    int Height = 0;                // video: the frame height (stored height corrected)
    int Width = 0;                 // stored width
    int Bits = 0;                  // quantisation bits (sound)
    uint32_t RateNumerator = 0;    // sample rate (edit rate) as stored, or from the DIF system
    uint32_t RateDenominator = 0;
    float FramesPerSecond = 0;     // 0 when the denominator is 0
    float Aspect = 1.0f;           // 1.0 when the denominator is 0
    int64_t BytesPerFrame = 0;     // video: the DIF frame size (0: unknown); sound: length / duration
};

constexpr int kMxfNoEssence = 0;
constexpr int kMxfVideoFile = 1;
constexpr int kMxfSoundFile = 2;

// Items of a descriptor are read only inside it: larger ones are refused.
constexpr int64_t kMxfMaxDescriptorBytes = 1 << 20;

// One parsed file: its own handle, where its essence value starts and how
// much of it the file holds.
struct MxfEssenceFile {
    int fd = -1;
    int64_t Start = 0;
    int64_t Length = 0;     // as much of the declared length as the file holds

    MxfEssenceFile() = default;
    MxfEssenceFile(const MxfEssenceFile&) = delete;
    MxfEssenceFile& operator=(const MxfEssenceFile&) = delete;
    MxfEssenceFile(MxfEssenceFile&& o) noexcept { *this = std::move(o); }
    MxfEssenceFile& operator=(MxfEssenceFile&& o) noexcept;
    ~MxfEssenceFile() { Close(); }
    bool IsOpen() const { return fd >= 0; }
    void Close();
    // Up to n bytes at offset `at` of the essence, never past its end.
    uint32_t Read(int64_t at, uint8_t* buffer, uint32_t n) const;
};

// Walks the KLV packets of `path`: kMxfVideoFile or kMxfSoundFile with the
// file's essence open in *file, or kMxfNoEssence (nothing open) for a file
// that cannot be opened or holds no essence.  A damaged BER length shows
// its message and ends the walk.
int MxfParse(const std::string& path, MxfDescriptor* d, MxfEssenceFile* file);

// A BER length at data (size bytes): its value and the bytes it took in
// *used; -1 for a length wider than 8 significant bytes or longer than 16
// bytes, -2 when the bytes end first.
int64_t MxfBerLength(const uint8_t* data, size_t size, size_t* used);

// The codec mode (1 to 8) of a clip of frames of `frameBytes` bytes and
// pictures of height x width (stored width; display width too for DVCPRO
// HD); 0 for what is not supported.
int MxfCodecMode(int height, int width, int64_t frameBytes);

class MxfReader {
public:
    MxfReader();
    ~MxfReader();
    MxfReader(const MxfReader&) = delete;
    MxfReader& operator=(const MxfReader&) = delete;

    // Parses a file: a video file becomes the clip's video (the one before
    // is closed), a sound file one of its two sound files (a third is
    // closed at once).  kMxfVideoFile, kMxfSoundFile or kMxfNoEssence.
    int ParseFile(const std::string& path, MxfDescriptor* d);

    // Chooses the codec mode from the picture and frame size and prepares
    // the decoder; 1, or 0 after a message ("This format/frame size is not
    // supported." for a clip of no supported mode).
    int SetupDecoder(int height, int width, int64_t frameBytes);

    int Mode() const { return mode_; }
    // The size of the decoded pictures (DVCPRO HD: the display size).
    int PictureWidth() const { return pictureWidth_; }
    int PictureHeight() const { return pictureHeight_; }
    int64_t FrameBytes() const { return frameBytes_; }
    // Whole frames of the video essence that the file holds (at most the
    // duration the descriptor gives).
    int64_t FrameCount() const;
    const MxfDescriptor& Video() const { return video_; }

    // Frame n of the video essence into buffer (size bytes): its length, or
    // 0 past the last whole frame or on a short read.
    uint32_t ReadVideoFrame(int64_t n, uint8_t* buffer, uint32_t size) const;

    // Reads and decodes frame n into out: a bottom-up 24-bit B,G,R picture
    // of width x height (rows padded to 4 bytes).  quality 0 is the fast
    // decode of DVCPRO HD.  False when there is no such frame or it does not
    // decode.
    bool FetchFrame(int64_t n, int width, int height, uint8_t* out, int quality);

    // One DV50 frame through the "dv50" decompressor into 32-bit B,G,R,X
    // bottom-up pixels of the picture size.
    bool VfwDecompress(uint8_t* out, const uint8_t* data, uint32_t size);

    // The description that decodes (DV25: each frame by its own DIF
    // profile) or describes (frames passed on unchanged) the clip's frames.
    const qt::ImageDescription& DecodeDescription() const { return decodeDesc_; }
    const qt::ImageDescription& FrameDescription() const { return frameDesc_; }

    // The sound files of the clip `clipPath` (the video file): "<name>00.MXF"
    // and "<name>01.MXF" in the sibling AUDIO folder of the clip's folder,
    // else in the clip's own folder; names and folders match whatever their
    // case.  Both must be 16-bit sound files.  True when the pair is open;
    // else *ownFolderPath is the "00.MXF" path of the clip's own folder.
    bool OpenSoundFiles(const std::string& clipPath, std::string* ownFolderPath);
    int SoundFileCount() const { return soundCount_; }
    // Up to n bytes of sound file 1 or 2 from byte `at` of its essence; 0
    // when that file is not open or at its end.
    uint32_t ReadAudioFile(int file, int64_t at, uint8_t* buffer, uint32_t n) const;
    // Closes the sound file opened last.
    void CloseAudioFile();

    // The sound of frame n of a clip at num/den frames per second, 48 kHz
    // 16-bit stereo (file 1 left, file 2 right) into out: whole samples of
    // the frame's share (1601 or 1602 at 30000/1001, 8008 per five frames).
    // False when either file gave nothing.
    bool FrameAudio(int64_t n, uint32_t num, uint32_t den, std::vector<uint8_t>& out);

    void CloseVideo();
    void FreeDecoder();

private:
    MxfDescriptor video_;
    MxfEssenceFile videoFile_;
    MxfEssenceFile sound_[2];
    int soundCount_ = 0;
    int mode_ = 0;
    int pictureWidth_ = 0, pictureHeight_ = 0;
    int64_t frameBytes_ = 0;
    std::vector<uint8_t> frame_;
    std::vector<uint8_t> temp_;
    std::unique_ptr<hdcodec::FrameDecoder> hd_;
    qt::GWorldPtr world_ = nullptr;
    qt::ImageDescription decodeDesc_;
    qt::ImageDescription frameDesc_;
    vfw::HIC dv50_ = nullptr;
    vfw::BitmapFormat dv50In_;
    vfw::BitmapInfoHeader dv50Out_;
    std::vector<uint8_t> pixels32_;
    std::vector<uint8_t> left_, right_;
};
