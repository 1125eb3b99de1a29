// Inside of the movie services: the objects behind the opaque handles and the
// FFmpeg helpers the service files share.  Not for use outside platform/.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/dv_profile.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/quicktime.h"

namespace qt {

// ---------------------------------------------------------------- errors
void SetMoviesError(OSErr err);
// Records err as the last movie result and returns it.
inline OSErr Fail(OSErr err) {
    SetMoviesError(err);
    return err;
}
inline OSErr Ok() {
    SetMoviesError(noErr);
    return noErr;
}

// ---------------------------------------------------------------- codecs
class DecoderSession;
struct SampleSource;

// How the samples of a description are decoded and written.
struct CodecParameters {
    AVMediaType mediaType = AVMEDIA_TYPE_UNKNOWN;
    AVCodecID codecId = AV_CODEC_ID_NONE;
    int width = 0, height = 0;         // coded size
    int pixFmt = -1;                   // AVPixelFormat of the coded pictures
    AVRational sampleAspect{0, 1};
    int bitsPerCodedSample = 0;
    std::vector<uint8_t> extradata;
    int colorRange = 0, colorSpace = 2, colorPrimaries = 2, colorTrc = 2;
    int fieldOrder = 0;
    int dvProfileDsf = -1;             // DV: 0 = 525/60, 1 = 625/50
    // For samples of a read media: where further samples come from (long-GOP
    // decoding reads ahead).  Empty for compressed pictures made here.
    std::weak_ptr<SampleSource> source;
    // Decoder shared by every description of the same media.
    std::shared_ptr<DecoderSession> decoder;
};

// QuickTime type of a codec; 0 when none is known.
OSType CodecTypeFor(AVCodecID id, int width, int height, int pixFmt, int dvDsf);
// FFmpeg codec of a QuickTime type (0/none when unknown).
AVCodecID CodecIdForType(OSType cType);
// Display size of DV-family pictures (DVCPRO HD stretches to 1920/1280).
void DisplaySize(AVCodecID id, int codedWidth, int codedHeight, int* width, int* height);
// Fills desc from FFmpeg stream parameters.
void DescribeVideo(const AVCodecParameters* par, OSType cType,
                   std::shared_ptr<CodecParameters> codec, SampleDescription* desc);
// Sound format code of a PCM codec ('sowt', 'twos', 'raw ', 'in24', ...), 0 if not PCM.
OSType SoundFormatFor(AVCodecID id);
AVCodecID PcmCodecForFormat(OSType format, int bits);

// ---------------------------------------------------------------- samples
struct SampleEntry {
    int64_t offset = 0;      // in the data source
    int64_t size = 0;
    TimeValue time = 0;      // media time of the first sample frame
    TimeValue duration = 0;  // per sample frame
    int64_t count = 1;       // sample frames in the entry (sound chunks)
    int32_t descIndex = 1;
    bool sync = true;
};

// Where sample bytes live: a file, a spool or memory.
struct SampleSource {
    virtual ~SampleSource() = default;
    virtual bool Read(int64_t offset, void* dst, int64_t size) = 0;
    // The media's table (read-only after opening).
    std::vector<SampleEntry> samples;
    std::mutex readLock;
};

// Samples read from an open file descriptor, which the source owns (and
// closes).
class FileSampleSource : public SampleSource {
public:
    explicit FileSampleSource(int fd) : fd_(fd) {}
    ~FileSampleSource() override;
    bool Read(int64_t offset, void* dst, int64_t size) override;

private:
    int fd_;
};


// Decodes sound of any FFmpeg format to 16-bit interleaved PCM, reading the
// stream in order (seeking when asked for an earlier or far time).
class StreamedSound {
public:
    StreamedSound(std::string path, int streamIndex, int channels, int rate);
    ~StreamedSound();
    // Up to maxSamples sample frames of 16-bit interleaved PCM from sample
    // frame `time`; *got = 0 at the end.  A code when the stream cannot be read.
    OSErr Read(int64_t time, int64_t maxSamples, std::vector<uint8_t>* out, int64_t* got);
    int Channels() const { return channels_; }

private:
    OSErr Restart(int64_t time);
    OSErr DecodeMore();
    // Makes swr_ fit the sound of frame_, first passing on what the one made
    // for the frames before still holds; false when it cannot be made.
    bool FitConverter();
    // Appends up to maxOut converted sample frames of in (null: what the
    // converter still holds) to buf_.
    void Convert(const uint8_t** in, int inSamples, int maxOut);
    std::string path_;
    int stream_;
    int channels_, rate_;
    AVFormatContext* fmt_ = nullptr;
    AVCodecContext* dec_ = nullptr;
    SwrContext* swr_ = nullptr;
    // The decoded sound swr_ was made for: a stream may change its channels,
    // sample format or rate from one frame to the next.
    AVChannelLayout swrLayout_{};
    int swrFormat_ = -1, swrRate_ = 0;
    AVPacket* pkt_ = nullptr;
    AVFrame* frame_ = nullptr;
    int64_t bufStart_ = 0;          // sample frame of buf_[0]
    bool startKnown_ = false;
    std::vector<int16_t> buf_;
    bool eof_ = false;
    std::mutex lock_;
};

// ---------------------------------------------------------------- objects
struct MediaObject {
    TrackObject* track = nullptr;
    OSType mediaType = 0;
    TimeScale timeScale = 600;
    std::vector<SampleDescription> descriptions;
    std::shared_ptr<SampleSource> source;  // samples (read and write)
    std::unique_ptr<StreamedSound> streamed;
    TimeValue streamedDuration = 0;
    bool editing = false;
    bool writable = false;
    int32_t playHints = 0;
    // timecode handler state
    TCTextOptions tcOptions;
    int32_t tcFlags = 0;
    ~MediaObject();
    TimeValue Duration() const;
    int64_t SampleCount() const;
};

struct TrackObject {
    MovieObject* movie = nullptr;
    Fixed width = 0, height = 0;
    int16_t volume = 0;
    bool enabled = true;
    MatrixRecord matrix;
    std::unique_ptr<MediaObject> media;
    std::vector<std::pair<OSType, TrackObject*>> references;
    bool inserted = false;
    int streamIndex = -1;             // stream of the file read from
};

struct MovieObject {
    std::vector<std::unique_ptr<TrackObject>> tracks;
    TimeScale timeScale = 600;
    std::string path;                 // file read from / written to
    bool writable = false;
    int fileBusy = 0;
    Rect box;
    int32_t playHints = 0;
    MovieProgressProc progress;
    int spoolFd = -1;                 // write mode: where the samples are spooled
    std::string spoolFolder;          // where an unnamed spool goes (empty: beside the file)
    bool spoolInFile = false;         // the spool is the movie file itself
    int64_t spoolBase = 0;            // where the first sample lies in the spool
    int64_t spoolSize = 0;
    ~MovieObject();
};

struct MovieFileObject {
    std::string path;
    bool writable = false;
    Movie created = nullptr;          // movie made by CreateMovieFile
};

struct GWorldObject {
    PixMap pixmap;
    std::vector<uint8_t> pixels;
    int16_t width = 0, height = 0;
};

struct UserDataObject {
    std::vector<std::pair<OSType, std::string>> texts;
};

struct MovieControllerObject {
    Movie movie = nullptr;
    Rect box;
};

// ---------------------------------------------------------------- pictures
// Bytes per pixel of a PixMap's format (2, 3 or 4); 0 when unsupported.
// A converter from a decoded picture to w x h pixels of dstFormat, reusing
// cached when it fits.  Full-range ("J") source formats are converted with
// their range, not passed as deprecated formats.
SwsContext* PictureScaler(SwsContext* cached, const AVFrame* src, int w, int h, AVPixelFormat dstFormat);
// The same conversion without scaling, on `threads` slice threads (the
// pictures are the same as PictureScaler's).  Reuses cached when it fits.
SwsContext* SameSizeConverter(SwsContext* cached, const AVFrame* src, AVPixelFormat dstFormat, int threads);
// Converts src into one plane of dstFormat at out; false on a failure.
bool ConvertSameSize(SwsContext* sws, const AVFrame* src, AVPixelFormat dstFormat, uint8_t* out, int outStride);

int PixMapBytesPerPixel(const PixMap* pm);
AVPixelFormat PixMapAvFormat(const PixMap* pm);
// Checks a PixMap and its rectangle; returns the area (clipped) to use.
bool PixMapArea(const PixMap* pm, const Rect* r, int* x, int* y, int* w, int* h);

std::shared_ptr<DecoderSession> NewDecoderSession();

// Opens a decoder for the description (or returns the cached one) and decodes
// one sample into the PixMap area.
OSErr DecodeIntoPixMap(const uint8_t* data, int64_t size, const SampleDescription* desc,
                       int64_t sampleIndex, PixMap* dst, const Rect* dstRect);

// Reads a sample's bytes into out; false on a read failure.
bool ReadSampleBytes(SampleSource& src, const SampleEntry& e, std::vector<uint8_t>* out);

// QuickTime DV sample-entry code for a DV layout.
OSType DvTypeFor(int width, int height, int pixFmt, int dsf);

// Movie opened for reading (movie_reader.cpp).
OSErr OpenMovieForReading(const std::string& path, Movie* out);
// Writes a movie built with CreateMovieFile (movie_file_write.cpp).
OSErr WriteMovieFile(Movie movie, const std::string& path);
// Where the samples of a movie spooled in its own file begin: room for the
// header that the muxer writes before them.
constexpr int64_t kInFileDataStart = 4096;
// Writes n bytes at offset `at` of fd; false on a failure.
bool WriteAllAt(int fd, const uint8_t* p, int64_t n, int64_t at);
// Bytes of one sound sample frame of a description.
int BytesPerSoundFrame(const SampleDescription& d);

}  // namespace qt
