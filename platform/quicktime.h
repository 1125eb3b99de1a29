// Movie services: reading, decoding, encoding and writing movies, built on
// FFmpeg's libraries.  The operations carry the names and the result shape the
// engine relies on:
//   - every call returning OSErr gives 0 (noErr) for success and a negative
//     16-bit code otherwise, so "<text>, err# <code>" messages can be made;
//   - calls that return an object give nullptr for a missing movie, track,
//     media or handle, and then GetMoviesError() holds the reason;
//   - every call accepts null arguments without crashing (a null object gives
//     a code such as invalidMovie / invalidTrack / invalidMedia / paramErr).
//
// Objects are opaque handles owned by this layer and released with their
// Dispose call (DisposeMovie releases its tracks and media).  One movie may be
// used by one thread at a time; different movies may be used concurrently.
//
// Times: TimeValue counts units of a time scale (units per second).  A movie
// has its own scale; each media has its scale (for sound: the sample rate, and
// one sound sample frame lasts one unit).  Media are always placed at movie
// time 0, so a movie time converts to media time by scaling only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qt {

// ---------------------------------------------------------------- basic types
using OSErr = int16_t;
using OSType = uint32_t;     // four characters, first character most significant
using CodecType = OSType;
using TimeValue = int64_t;
using TimeScale = int32_t;
using Fixed = int32_t;       // 16.16 fixed point
using CodecQ = int32_t;      // 0 .. 1023 (codecMaxQuality)

// Four-character code from a 4-character literal: FourCC("dvc ").
constexpr OSType FourCC(const char (&s)[5]) {
    return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) |
           (OSType(uint8_t(s[2])) << 8) | OSType(uint8_t(s[3]));
}
// The four characters of a code ("dvc "); non-printable bytes become '?'.
std::string FourCCString(OSType code);

constexpr Fixed kFixed1 = 0x10000;
// numer / denom as 16.16 (0 when denom is 0).
Fixed FixRatio(int16_t numer, int16_t denom);

struct Rect {            // QuickTime order: top, left, bottom, right
    int16_t top = 0, left = 0, bottom = 0, right = 0;
};
void MacOffsetRect(Rect* r, int16_t dh, int16_t dv);

struct MatrixRecord {    // 3x3; [0..1][*] are 16.16, [*][2] are 2.30
    Fixed matrix[3][3] = {{kFixed1, 0, 0}, {0, kFixed1, 0}, {0, 0, 0x40000000}};
};
void SetIdentityMatrix(MatrixRecord* m);
void TranslateMatrix(MatrixRecord* m, Fixed dx, Fixed dy);

// ---------------------------------------------------------------- result codes
constexpr OSErr noErr = 0;
constexpr OSErr unimpErr = -4;
constexpr OSErr ioErr = -36;
constexpr OSErr eofErr = -39;
constexpr OSErr fnfErr = -43;            // file not found
constexpr OSErr dupFNErr = -48;          // the file exists already
constexpr OSErr wrPermErr = -61;         // cannot write / create
constexpr OSErr paramErr = -50;          // bad or null argument
constexpr OSErr memFullErr = -108;
constexpr OSErr userCanceledErr = -128;
constexpr OSErr couldNotResolveDataRef = -2000;
constexpr OSErr badImageDescription = -2001;
constexpr OSErr cantFindHandler = -2003;
constexpr OSErr invalidMedia = -2008;
constexpr OSErr invalidTrack = -2009;
constexpr OSErr invalidMovie = -2010;
constexpr OSErr invalidSampleDescription = -2011;
constexpr OSErr invalidDuration = -2014;
constexpr OSErr invalidTime = -2015;
constexpr OSErr mediaNotInEdit = -2019;  // AddMediaSample outside Begin/EndMediaEdits
constexpr OSErr trackNotInMovie = -2030; // no track of the asked type
constexpr OSErr noMovieFound = -2048;    // file opens but holds no usable movie
constexpr OSErr badDataFormat = -2049;   // damaged or truncated movie data
constexpr OSErr codecErr = -8960;        // decoder/encoder failed on this data
constexpr OSErr noCodecErr = -8961;      // no codec for this type
constexpr OSErr codecSizeErr = -8963;    // picture size not supported by the codec
constexpr OSErr codecBadDataErr = -8969; // compressed data is damaged

// ---------------------------------------------------------------- common codes
namespace fourcc {
constexpr OSType kVideoMedia = FourCC("vide");
constexpr OSType kSoundMedia = FourCC("soun");
constexpr OSType kTimeCodeMedia = FourCC("tmcd");
constexpr OSType kVisualCharacteristic = FourCC("eyes");
constexpr OSType kAudioCharacteristic = FourCC("ears");
constexpr OSType kGestaltQuickTime = FourCC("qtim");
constexpr OSType kStdCompressionType = FourCC("scdi");
constexpr OSType kStdImageSubtype = FourCC("imag");
constexpr OSType kYuvsPixelFormat = FourCC("yuvs");  // 16-bit Y0 Cb Y1 Cr
constexpr OSType kRawCodec = FourCC("raw ");         // uncompressed RGB
}  // namespace fourcc

// Pixel formats for QTNewGWorld (a depth value means the RGB format of that depth).
constexpr OSType k24RGBPixelFormat = 24;  // R, G, B bytes
constexpr OSType k32ARGBPixelFormat = 32; // A, R, G, B bytes

// ---------------------------------------------------------------- memory
// A handle is a resizable block; its bytes are plain std::vector storage and
// may be used directly (h->bytes.data()).  Locking is a no-op: the bytes move
// only when the size changes.
struct HandleObject {
    std::vector<uint8_t> bytes;
};
using Handle = HandleObject*;

Handle NewHandle(int64_t size);         // nullptr (MemError memFullErr) on failure
Handle NewHandleClear(int64_t size);
void DisposeHandle(Handle h);
int64_t GetHandleSize(Handle h);        // 0 for null
void SetHandleSize(Handle h, int64_t size);
void HLock(Handle h);
void HUnlock(Handle h);
void MoveHHi(Handle h);
OSErr PtrToHand(const void* src, Handle* out, int64_t size);
OSErr MemError();                       // result of the last memory call on this thread

// ---------------------------------------------------------------- start and end
OSErr InitializeQTML(int32_t flags);
void TerminateQTML();
OSErr EnterMovies();
void ExitMovies();
// 'qtim' gives 0x07608000 (version 7.6.8 in the high word).  Unknown
// selectors give paramErr and leave *response unchanged.
OSErr Gestalt(OSType selector, int32_t* response);
OSErr GetMoviesError();                 // result of the last movie call on this thread

// ---------------------------------------------------------------- descriptions
struct CodecParameters;  // private: how FFmpeg decodes/encodes the samples

struct TimeCodeDef {
    int32_t flags = 0;           // tcDropFrame, tc24HourMax, tcNegTimesOK, tcCounter
    TimeScale fTimeScale = 0;
    TimeValue frameDuration = 0;
    uint8_t numFrames = 0;       // frames per second, rounded
};
constexpr int32_t tcDropFrame = 1 << 0;
constexpr int32_t tc24HourMax = 1 << 1;
constexpr int32_t tcNegTimesOK = 1 << 2;
constexpr int32_t tcCounter = 1 << 3;

// One sample description, used for pictures, sound and timecode.  The fields
// of the other kinds stay zero.
struct SampleDescription {
    int32_t descSize = 0;        // 86 image, 36 sound, 38 timecode
    OSType dataFormat = 0;       // codec type ('dvc ', 'jpeg') or sound format ('sowt')
    int16_t dataRefIndex = 1;
    // pictures
    int16_t width = 0, height = 0;  // display size (DVCPRO HD: 1920x1080 / 1280x720)
    int32_t dataSize = 0;        // bytes of the compressed picture (0 when it varies)
    int16_t depth = 0;           // 24, or 32 when the pictures carry alpha
    int16_t frameCount = 1;
    Fixed hRes = 72 << 16, vRes = 72 << 16;
    std::string name;            // codec name
    // sound
    int16_t numChannels = 0;
    int16_t sampleSize = 0;      // bits per sample
    uint32_t sampleRate = 0;     // 16.16 unsigned, 48000 Hz = 48000 << 16
    // timecode
    int32_t timeCodeFlags = 0;
    TimeCodeDef timeCodeDef;
    // private: how the samples decode, and the sample last read with this
    // description (lets long-GOP media decode in display order)
    std::shared_ptr<const CodecParameters> codec;
    int64_t sampleIndex = -1;
};
using ImageDescription = SampleDescription;
using SoundDescription = SampleDescription;
using TimeCodeDescription = SampleDescription;

// ---------------------------------------------------------------- movies
struct MovieObject;
struct TrackObject;
struct MediaObject;
struct MovieFileObject;
using Movie = MovieObject*;
using Track = TrackObject*;
using Media = MediaObject*;
using MediaHandler = MediaObject*;   // the media itself answers handler calls
using MovieFile = MovieFileObject*;

struct FSSpec {
    std::string path;
};
// Fills *spec with the path; fnfErr when the file does not exist (the FSSpec is
// still usable for creating it).
OSErr FSMakeFSSpec(int16_t vRefNum, int32_t dirID, const std::string& path, FSSpec* spec);

constexpr int8_t fsRdPerm = 1;
constexpr int8_t fsRdWrPerm = 3;
OSErr OpenMovieFile(const FSSpec* spec, MovieFile* file, int8_t permission);
OSErr CloseMovieFile(MovieFile file);

constexpr int16_t newMovieActive = 1 << 0;
// Reads the movie of an opened file: QuickTime movies, raw DV, AVI (DV and
// others FFmpeg reads), still pictures (JPEG...).  A damaged file gives a code;
// a truncated one opens with the samples that are whole.
OSErr NewMovieFromFile(Movie* movie, MovieFile file, int16_t* resId, std::string* name,
                       int16_t flags, bool* dataRefWasChanged);
Movie NewMovie(int32_t flags);       // an empty movie in memory
void DisposeMovie(Movie movie);

constexpr int32_t movieTrackMediaType = 1 << 0;
constexpr int32_t movieTrackCharacteristic = 1 << 1;
constexpr int32_t movieTrackEnabledOnly = 1 << 2;
// index counts from 1 among the tracks that match: a media type ('vide',
// 'soun', 'tmcd') or a characteristic ('eyes' = video, 'ears' = sound).
Track GetMovieIndTrackType(Movie movie, int32_t index, OSType type, int32_t flags);
int32_t GetMovieTrackCount(Movie movie);
Track GetMovieIndTrack(Movie movie, int32_t index);
Media GetTrackMedia(Track track);
Track GetMediaTrack(Media media);
OSType GetMediaType(Media media);    // 'vide', 'soun', 'tmcd', 0 for null

TimeScale GetMovieTimeScale(Movie movie);
void SetMovieTimeScale(Movie movie, TimeScale scale);
TimeValue GetMovieDuration(Movie movie);        // movie units
TimeScale GetMediaTimeScale(Media media);
TimeValue GetMediaDuration(Media media);        // media units
int64_t GetMediaSampleCount(Media media);
TimeValue GetTrackDuration(Track track);        // movie units
TimeValue TrackTimeToMediaTime(TimeValue value, Track track);  // -1 outside the media
void SetMoviePlayHints(Movie movie, int32_t hints, int32_t mask);
void SetMediaPlayHints(Media media, int32_t hints, int32_t mask);
void GetMovieBox(Movie movie, Rect* box);
OSErr UpdateMovie(Movie movie);

constexpr int16_t mediaSampleNotSync = 1 << 0;  // sampleFlags: not a key frame

// Reads the sample at media time `time` (the sample containing it).
//  - data: receives the bytes (resized), may be null to read only the
//    description; maxSizeToGrow > 0 limits the size (a larger sample gives
//    paramErr with *size set).
//  - video: one sample (maxNumberOfSamples is ignored).
//  - sound: up to maxNumberOfSamples sample frames (0 = up to one second)
//    from `time` onward, as PCM; *size / *numberOfSamples is the bytes per
//    sample frame; a time at or past the end gives invalidTime.
// Every out-pointer may be null.
OSErr GetMediaSample(Media media, std::vector<uint8_t>* data, int64_t maxSizeToGrow,
                     int64_t* size, TimeValue time, TimeValue* sampleTime,
                     TimeValue* durationPerSample, SampleDescription* description,
                     int32_t* sampleDescriptionIndex, int64_t maxNumberOfSamples,
                     int64_t* numberOfSamples, int16_t* sampleFlags);
// The description with the given 1-based index.
OSErr GetMediaSampleDescription(Media media, int32_t index, SampleDescription* description);

// Interesting-time walks.  flags: nextTimeMediaSample (start of a sample),
// nextTimeSyncSample (start of a key frame), nextTimeEdgeOK (a start at `time`
// itself counts).  rate > 0 searches forward, rate < 0 backward.  *interestingTime
// is -1 when there is none.
constexpr int16_t nextTimeMediaSample = 1 << 0;
constexpr int16_t nextTimeMediaEdit = 1 << 1;
constexpr int16_t nextTimeTrackEdit = 1 << 2;
constexpr int16_t nextTimeSyncSample = 1 << 3;
constexpr int16_t nextTimeStep = 1 << 4;
constexpr int16_t nextTimeEdgeOK = 1 << 14;
void GetMediaNextInterestingTime(Media media, int16_t flags, TimeValue time, Fixed rate,
                                 TimeValue* interestingTime, TimeValue* interestingDuration);
// Same over the movie's tracks whose media type or characteristic is in
// whichMediaTypes (all tracks when numMediaTypes is 0), in movie time.
void GetMovieNextInterestingTime(Movie movie, int16_t flags, int16_t numMediaTypes,
                                 const OSType* whichMediaTypes, TimeValue time, Fixed rate,
                                 TimeValue* interestingTime, TimeValue* interestingDuration);

// ---------------------------------------------------------------- writing movies
constexpr int32_t createMovieFileDeleteCurFile = int32_t(1u << 31);
constexpr int32_t createMovieFileDontCreateMovie = 1 << 30;
constexpr int32_t createMovieFileDontOpenFile = 1 << 29;
constexpr OSType kCreatorTVOD = FourCC("TVOD");
constexpr int16_t smSystemScript = -1;
// Creates the movie file (an existing file is replaced only with
// createMovieFileDeleteCurFile, else dupFNErr) and a new empty movie that will
// be written into it.  Samples are spooled to an unnamed file beside it; the
// movie file is written by AddMovieResource.  No side files are left behind.
OSErr CreateMovieFile(const FSSpec* spec, OSType creator, int16_t scriptTag, int32_t flags,
                      MovieFile* file, Movie* movie);
// As CreateMovieFile for a file that the caller has created and keeps open:
// `spec` names it (a name such as "/proc/self/fd/N" that opens the file
// itself), nothing is removed or created, and the samples are spooled in
// `spoolFolder`.  fnfErr when the file cannot be found.
OSErr CreateMovieFileInPlace(const FSSpec* spec, const std::string& spoolFolder, MovieFile* file, Movie* movie);
// Writes the movie with every track into its file (QuickTime format).
OSErr AddMovieResource(Movie movie, MovieFile file, int16_t* resId, const std::string* name);

// New track: width and height are 16.16, volume 0x100 for sound, 0 otherwise.
Track NewMovieTrack(Movie movie, Fixed width, Fixed height, int16_t volume);
// mediaType 'vide', 'soun' or 'tmcd'.  Remaining QuickTime arguments (data
// reference) are not needed: samples go to the movie's own file.
Media NewTrackMedia(Track track, OSType mediaType, TimeScale timeScale, Handle dataRef,
                    OSType dataRefType);
OSErr BeginMediaEdits(Media media);
OSErr EndMediaEdits(Media media);
// Adds numberOfSamples samples of durationPerSample each (sound: sample
// frames, data holds them all; video/timecode: numberOfSamples is 1).
// description is copied when it differs from the previous one.
OSErr AddMediaSample(Media media, const uint8_t* data, int64_t dataOffset, int64_t size,
                     TimeValue durationPerSample, const SampleDescription* description,
                     int64_t numberOfSamples, int16_t sampleFlags, TimeValue* sampleTime);
// Places media time [mediaTime, mediaTime+mediaDuration) at trackStart (movie
// time).  The layer writes media from time 0; other placements give paramErr.
OSErr InsertMediaIntoTrack(Track track, TimeValue trackStart, TimeValue mediaTime,
                           TimeValue mediaDuration, Fixed mediaRate);
// Copying an edit of another movie's track is not offered (unimpErr).
OSErr InsertTrackSegment(Track srcTrack, Track dstTrack, TimeValue srcIn, TimeValue srcDuration,
                         TimeValue dstIn);
void SetTrackLoadSettings(Track track, TimeValue preloadTime, TimeValue preloadDuration,
                          int32_t preloadFlags, int32_t defaultHints);
void SetTrackEnabled(Track track, bool enabled);
void GetTrackDimensions(Track track, Fixed* width, Fixed* height);
void SetTrackDimensions(Track track, Fixed width, Fixed height);
void GetTrackMatrix(Track track, MatrixRecord* matrix);
void SetTrackMatrix(Track track, const MatrixRecord* matrix);
// A reference from track to refTrack of type refType ('tmcd'); *addedIndex is 1.
OSErr AddTrackReference(Track track, Track refTrack, OSType refType, int32_t* addedIndex);

// ---------------------------------------------------------------- timecode
struct TimeCodeRecord {
    uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;  // minutes bit 7: negative
};
struct TCTextOptions {
    int16_t txFont = 0, txFace = 0, txSize = 12;
    uint16_t foreColor[3] = {0xffff, 0xffff, 0xffff};
    uint16_t backColor[3] = {0, 0, 0};
};
constexpr int32_t tcdfShowTimeCode = 1 << 0;
struct UserDataObject;
using UserData = UserDataObject*;

MediaHandler GetMediaHandler(Media media);
OSErr TCGetDisplayOptions(MediaHandler mh, TCTextOptions* options);
OSErr TCSetDisplayOptions(MediaHandler mh, const TCTextOptions* options);
OSErr TCSetTimeCodeFlags(MediaHandler mh, int32_t flags, int32_t flagsMask);
OSErr TCSetSourceRef(MediaHandler mh, TimeCodeDescription* desc, UserData sourceRef);
// Frame number of a timecode under the definition (drop-frame counting when
// def->flags has tcDropFrame and numFrames is a multiple of 30).
OSErr TCTimeCodeToFrameNumber(MediaHandler mh, const TimeCodeDef* def, const TimeCodeRecord* tc,
                              int32_t* frameNumber);
OSErr TCFrameNumberToTimeCode(MediaHandler mh, int32_t frameNumber, const TimeCodeDef* def,
                              TimeCodeRecord* tc);
// "hh:mm:ss:ff", with ';' before the frames for drop-frame.
OSErr TCTimeCodeToString(MediaHandler mh, const TimeCodeDef* def, const TimeCodeRecord* tc,
                         std::string* text);

OSErr NewUserData(UserData* out);
OSErr AddUserDataText(UserData ud, const std::string& text, OSType udType, int32_t index,
                      int16_t regionTag);
OSErr DisposeUserData(UserData ud);

// Fonts, for sizing the timecode track (fixed metrics; no drawing here).
struct FontInfo {
    int16_t ascent = 0, descent = 0, widMax = 0, leading = 0;
};
void GetFNum(const std::string& name, int16_t* familyId);
void TextFont(int16_t font);
void TextFace(int16_t face);
void TextSize(int16_t size);
void GetFontInfo(FontInfo* info);

// ---------------------------------------------------------------- pictures
// An offscreen picture.  baseAddr holds rowBytes * height bytes; rowBytes may
// be lowered by the caller (not below width x bytes per pixel).
struct PixMap {
    uint8_t* baseAddr = nullptr;
    int32_t rowBytes = 0;
    Rect bounds;
    OSType pixelFormat = k24RGBPixelFormat;  // 24, 32, 'yuvs'
    int16_t pixelSize = 24;                  // bits per pixel
};
struct GWorldObject;
using GWorldPtr = GWorldObject*;
using CGrafPtr = GWorldObject*;
using PixMapHandle = PixMap*;
using GDHandle = void*;

// depth 24 (R,G,B) or 32 (A,R,G,B).  The pixels start zeroed.
OSErr NewGWorld(GWorldPtr* out, int16_t pixelDepth, const Rect* bounds, void* cTable,
                GDHandle device, int32_t flags);
// pixelFormat k24RGBPixelFormat, k32ARGBPixelFormat or 'yuvs'.
OSErr QTNewGWorld(GWorldPtr* out, OSType pixelFormat, const Rect* bounds, void* cTable,
                  GDHandle device, int32_t flags);
void DisposeGWorld(GWorldPtr world);
PixMapHandle GetGWorldPixMap(GWorldPtr world);
bool LockPixels(PixMapHandle pm);
void UnlockPixels(PixMapHandle pm);
uint8_t* GetPixBaseAddr(PixMapHandle pm);
int32_t GetPixRowBytes(PixMapHandle pm);
// The current port of this thread (nullptr at first); nothing draws through it.
void GetGWorld(CGrafPtr* port, GDHandle* device);
void SetGWorld(CGrafPtr port, GDHandle device);

constexpr CodecQ codecMinQuality = 0;
constexpr CodecQ codecLowQuality = 0x100;
constexpr CodecQ codecNormalQuality = 0x200;
constexpr CodecQ codecHighQuality = 0x300;
constexpr CodecQ codecMaxQuality = 0x3ff;

struct CodecInfo {
    std::string typeName;        // e.g. "DV - NTSC"
    int16_t version = 1, revisionLevel = 0;
    int32_t vendor = 0;
    int32_t decompressFlags = 0, compressFlags = 0, formatFlags = 0;
    uint8_t compressionAccuracy = 0, decompressionAccuracy = 0;
    uint16_t compressionSpeed = 0, decompressionSpeed = 0;
    uint8_t compressionLevel = 0;
    int16_t minimumHeight = 1, minimumWidth = 1;
};
using CodecComponent = void*;    // always null here: codecs are chosen by type

// noCodecErr when no encoder exists for the type.
OSErr GetCodecInfo(CodecInfo* info, CodecType cType, CodecComponent codec);
OSErr GetMaxCompressionSize(PixMapHandle src, const Rect* srcRect, int16_t colorDepth,
                            CodecQ quality, CodecType cType, CodecComponent codec,
                            int64_t* size);

// Compresses the picture (srcRect: null = whole picture) to one key frame.
// Types: 'dvc ' (DV25 720x480, 120000 bytes), 'dvcp' (DV25 720x576, 144000),
// 'dv50' (DV50 720x480/576, 240000/288000), 'AVd1' (DVCPRO HD: 1920-wide
// pictures to 1080 lines, others to 720 lines), 'raw ' (24-bit RGB), 'jpeg',
// 'png ' and the other types listed by GetImageCompressorList().  Pictures of
// another size are scaled to the codec's size.
// codecMode (DV types only): 0 = from the type and picture size (1080/720
// lines at 60 Hz); 1..8 = the frame layout of that mode (1: 1080/60 480000
// bytes, 2: 720/60 240000, 3: 1080/50 576000, 4: 720/50 288000, 5: DV25/480,
// 6: DV25/576, 7: DV50/576, 8: DV50/480).
// desc receives the image description; data the compressed bytes
// (desc->dataSize of them).  Unknown type: noCodecErr.
OSErr CompressImage(PixMapHandle src, const Rect* srcRect, CodecQ quality, CodecType cType,
                    ImageDescription* desc, std::vector<uint8_t>* data, int codecMode = 0);
// Decompresses one sample into the picture: RGB (24/32) or 'yuvs'.  dstRect:
// null = the picture's natural size at the top left (clipped); else scaled into
// that rectangle.  size is the number of bytes at data (the sample size that
// GetMediaSample gave); an empty sample gives codecBadDataErr.  Bad data gives
// codecBadDataErr or codecErr, never a crash.  Samples read from a long-GOP media come out in
// display order when they are decompressed in turn.
OSErr FDecompressImage(const uint8_t* data, int64_t size, const ImageDescription* desc,
                       PixMapHandle dst, const Rect* dstRect, CodecQ accuracy);
OSErr DecompressImage(const uint8_t* data, int64_t size, const ImageDescription* desc,
                      PixMapHandle dst, const Rect* dstRect);
// A copy of desc whose samples decompress on a decoder of their own, so that
// samples of an intra-coded media (DV) decompress on several threads at once,
// each thread with its own copy.
ImageDescription WithOwnDecoder(const ImageDescription& desc);
// The codecs that the calling thread opens from now on (decompressors of a
// description's first use with their picture conversion, compressors of
// CompressImage) work on `threads` threads each; 0 leaves the choice to the
// codec.  For callers that run one
// codec per thread on several threads at once.
void SetCodecThreadsOfThisThread(int threads);

// ---------------------------------------------------------------- standard compression
// The standard image-compression settings component.  Without a window the
// answer comes from the installed chooser (see SetImageSettingsChooser).
struct ComponentObject;
using ComponentInstance = ComponentObject*;
constexpr OSErr scUserCancelled = 1;

struct ImageCompressorChoice {
    CodecType cType = 0;
    std::string name;
};
struct ImageSettings {
    CodecType cType = fourcc::kRawCodec;
    CodecQ quality = codecHighQuality;
};
// The types CompressImage can make on this system.
std::vector<ImageCompressorChoice> GetImageCompressorList();
// The answer hook: given the offered list, return the settings or nullopt
// (Cancel).  Default (no hook or an empty function): 'raw ' (None) at high quality.
using ImageSettingsChooser =
    std::function<std::optional<ImageSettings>(const std::vector<ImageCompressorChoice>&)>;
void SetImageSettingsChooser(ImageSettingsChooser chooser);

ComponentInstance OpenDefaultComponent(OSType componentType, OSType componentSubType);
OSErr CloseComponent(ComponentInstance ci);
// 0 = OK, scUserCancelled = Cancel.
OSErr SCRequestImageSettings(ComponentInstance ci);
OSErr SCGetImageSettings(ComponentInstance ci, ImageSettings* settings);
OSErr SCSetImageSettings(ComponentInstance ci, const ImageSettings* settings);
OSErr SCCompressImage(ComponentInstance ci, PixMapHandle src, const Rect* srcRect,
                      ImageDescription* desc, std::vector<uint8_t>* data);

// ---------------------------------------------------------------- export
// Progress: message 0 open, 1 update (percentDone 16.16 from 0 to 1.0), 2 close.
// A non-zero return cancels the export (userCanceledErr).
constexpr int16_t movieProgressOpen = 0;
constexpr int16_t movieProgressUpdatePercent = 1;
constexpr int16_t movieProgressClose = 2;
using MovieProgressProc =
    std::function<OSErr(Movie movie, int16_t message, int16_t operation, Fixed percentDone)>;
// An empty function reports nothing.
void SetMovieProgressProc(Movie movie, MovieProgressProc proc);
// The standard progress display: DefaultMovieProgressProc() forwards to the
// handler the application installs (its progress window); with none
// installed it reports nothing.
void SetDefaultMovieProgressHandler(MovieProgressProc handler);
MovieProgressProc DefaultMovieProgressProc();

constexpr int32_t showUserSettingsDialog = 1 << 1;
constexpr int32_t movieToFileOnlyExport = 1 << 2;
constexpr int32_t movieFileSpecValid = 1 << 3;
constexpr int32_t createMovieFileDeleteCurFileFlag = int32_t(1u << 31);
// Where to export when the caller gives no file: return the path, or nullopt
// (Cancel).  Default: none (the export is cancelled).
using ExportFileChooser = std::function<std::optional<std::string>(Movie movie)>;
void SetExportFileChooser(ExportFileChooser chooser);
// Exports the movie (all tracks, or only onlyTrack) to a new file.  With a
// null outputFile (or without movieFileSpecValid) the export file chooser
// names it.  The container follows the file's extension (.mov, .avi, .dv,
// .mp4, .mkv; QuickTime otherwise); the samples are copied unchanged.  An
// existing file is replaced only with createMovieFileDeleteCurFile.
OSErr ConvertMovieToFile(Movie movie, Track onlyTrack, const FSSpec* outputFile,
                         OSType fileType, OSType creator, int16_t scriptTag, int16_t* resId,
                         int32_t flags, ComponentInstance exporter);

// ---------------------------------------------------------------- windows and controller
// The application draws movies itself; these keep the bookkeeping the engine
// uses (bounds, placement) and accept every call.
struct MovieControllerObject;
using MovieController = MovieControllerObject*;
struct EventRecord {
    int16_t what = 0;
    uint32_t message = 0;
    uint32_t when = 0;
    int16_t whereV = 0, whereH = 0;
    int16_t modifiers = 0;
};
struct NativeEvent {
    void* window = nullptr;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    uint32_t time = 0;
    int32_t x = 0, y = 0;
};
constexpr int32_t mcTopLeftMovie = 1 << 0;
constexpr int16_t mcControllerHeight = 16;

CGrafPtr CreatePortAssociation(void* nativeWindow, void* storage, int32_t flags);
void DestroyPortAssociation(CGrafPtr port);
CGrafPtr GetNativeWindowPort(void* nativeWindow);
void NativeEventToMacEvent(const NativeEvent* native, EventRecord* event);
MovieController NewMovieController(Movie movie, const Rect* movieRect, int32_t someFlags);
void DisposeMovieController(MovieController mc);
// Returns 0: no controller event is handled here.
int32_t MCIsPlayerEvent(MovieController mc, const EventRecord* event);
OSErr MCDoAction(MovieController mc, int16_t action, void* params);
// The movie box plus the controller bar below it.
OSErr MCGetControllerBoundsRect(MovieController mc, Rect* bounds);
Movie MCGetMovie(MovieController mc);
void SizeWindow(CGrafPtr window, int16_t width, int16_t height, bool update);

// Decodes the picture shown at movie time `time` into top-down 24-bit R,G,B
// (display size, rows of width x 3 bytes), for the application's display.
OSErr GetMoviePictureRgb(Movie movie, TimeValue time, std::vector<uint8_t>* rgb, int32_t* width,
                         int32_t* height);

}  // namespace qt
