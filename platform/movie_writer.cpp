// Movie services: building a movie (tracks, media, samples, timecode) and
// writing it as a QuickTime file.  Samples are spooled to an unnamed file
// beside the movie, because the muxer needs every track before it writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/media_internal.h"

namespace qt {

namespace {


// The directory part of a path. With no slash it is "."; with only a leading slash, as in
// "/movie.mov", it is "/"; otherwise it is everything before the last slash, so "a/b/c.mov" gives
// "a/b".
std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// An unnamed file in the given folder, else the movie's folder (or the
// temporary folder).
int OpenSpool(const std::string& moviePath, const std::string& folder) {
    // An explicit spool folder wins. Otherwise an empty movie path falls back to /tmp, and any
    // other path falls back to its own directory.
    std::string dir = !folder.empty() ? folder : moviePath.empty() ? "/tmp" : FolderOf(moviePath);
    int fd = -1;
#ifdef O_TMPFILE
    // Where the kernel offers O_TMPFILE, this makes a file that never has a name, so nothing stays
    // on disk once the descriptor closes. If the call fails, for example on a file system without
    // support, the code falls through to mkstemp.
    fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    // Fallback: mkstemp makes a hidden named file, which is unlinked at once so that only the
    // descriptor keeps it alive. mkstemp rewrites its argument, so the template is copied into a
    // writable, NUL-terminated buffer.
    std::string tmpl = dir + "/.spoolXXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    fd = mkstemp(name.data());
    if (fd >= 0) unlink(name.data());
    return fd;
}

// Decides whether a new sample description may reuse the previous one. Every picture, sound and
// timecode field must match. The codec pointers match when they are equal or when either is null.
// descSize, dataRefIndex, dataSize, frameCount, resolution, name and sampleIndex are not compared.
bool SameDescription(const SampleDescription& a, const SampleDescription& b) {
    return a.dataFormat == b.dataFormat && a.width == b.width && a.height == b.height &&
           a.depth == b.depth && a.numChannels == b.numChannels && a.sampleSize == b.sampleSize &&
           a.sampleRate == b.sampleRate && a.timeCodeFlags == b.timeCodeFlags &&
           a.timeCodeDef.flags == b.timeCodeDef.flags &&
           a.timeCodeDef.fTimeScale == b.timeCodeDef.fTimeScale &&
           a.timeCodeDef.frameDuration == b.timeCodeDef.frameDuration &&
           a.timeCodeDef.numFrames == b.timeCodeDef.numFrames &&
           (a.codec == b.codec || !a.codec || !b.codec);
}

}  // namespace

// ---------------------------------------------------------------- files
OSErr CreateMovieFile(const FSSpec* spec, OSType, int16_t, int32_t flags, MovieFile* file, Movie* movie) {
    // The outputs are cleared first, so every failure path leaves them null.
    if (file) *file = nullptr;
    if (movie) *movie = nullptr;
    if (!spec || spec->path.empty()) return Fail(paramErr);
    const std::string& path = spec->path;
    struct stat sb;
    // An existing path is replaced only with createMovieFileDeleteCurFile, and never when it is a
    // directory. It is unlinked before the new file is created.
    if (stat(path.c_str(), &sb) == 0) {
        if (!(flags & createMovieFileDeleteCurFile)) return Fail(dupFNErr);
        if (S_ISDIR(sb.st_mode)) return Fail(paramErr);
        if (unlink(path.c_str()) != 0) return Fail(wrPermErr);
    }
    // The file is created (or truncated) empty and closed at once. AddMediaSample reopens it by
    // path to place samples, and AddMovieResource writes the movie into it.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // ENOENT while creating means a directory on the path is missing, which is reported as fnfErr;
    // any other failure becomes wrPermErr.
    if (fd < 0) return Fail(errno == ENOENT ? fnfErr : wrPermErr);
    close(fd);
    // A movie is made only when the caller passes a place for it and does not set
    // createMovieFileDontCreateMovie. The movie keeps the path so that the sample spooling knows
    // where the file is.
    if (!(flags & createMovieFileDontCreateMovie) && movie) {
        auto* m = new MovieObject;
        m->writable = true;
        m->path = path;
        *movie = m;
    }
    if (file && !(flags & createMovieFileDontOpenFile)) {
        auto* f = new MovieFileObject;
        f->path = path;
        f->writable = true;
        // The file records the movie made with it, or null when none was made.
        f->created = movie ? *movie : nullptr;
        *file = f;
    }
    return Ok();
}

// Nothing on disk is created or removed here. The path must already name a regular file (stat
// follows links), both out-pointers are required, and the spool folder is kept on the movie for
// OpenSpool.
OSErr CreateMovieFileInPlace(const FSSpec* spec, const std::string& spoolFolder, MovieFile* file, Movie* movie) {
    if (file) *file = nullptr;
    if (movie) *movie = nullptr;
    if (!spec || spec->path.empty() || !file || !movie) return Fail(paramErr);
    struct stat sb;
    if (stat(spec->path.c_str(), &sb) != 0) return Fail(fnfErr);
    if (!S_ISREG(sb.st_mode)) return Fail(paramErr);
    auto* m = new MovieObject;
    m->writable = true;
    m->path = spec->path;
    m->spoolFolder = spoolFolder;
    auto* f = new MovieFileObject;
    f->path = spec->path;
    f->writable = true;
    f->created = m;
    *movie = m;
    *file = f;
    return Ok();
}

OSErr AddMovieResource(Movie movie, MovieFile file, int16_t* resId, const std::string*) {
    if (!movie) return Fail(invalidMovie);
    if (!file || !file->writable) return Fail(paramErr);
    if (resId) *resId = 128;
    // Writing is refused while any track's media is still between BeginMediaEdits and
    // EndMediaEdits.
    for (auto& t : movie->tracks)
        if (t->media && t->media->editing) return Fail(paramErr);
    // The movie is written to the file object's path, not to the movie's own path.
    return Fail(WriteMovieFile(movie, file->path));
}

// ---------------------------------------------------------------- tracks and media
Track NewMovieTrack(Movie movie, Fixed width, Fixed height, int16_t volume) {
    if (!movie) {
        Fail(invalidMovie);
        return nullptr;
    }
    // Width and height are 16.16 values and must not be negative. Only a writable movie takes new
    // tracks.
    if (!movie->writable || width < 0 || height < 0) {
        Fail(paramErr);
        return nullptr;
    }
    auto t = std::make_unique<TrackObject>();
    t->movie = movie;
    t->width = width;
    t->height = height;
    t->volume = volume;
    // The movie owns the track through a unique_ptr. The object does not move when the list grows,
    // so the returned pointer survives later additions.
    movie->tracks.push_back(std::move(t));
    Ok();
    return movie->tracks.back().get();
}

Media NewTrackMedia(Track track, OSType mediaType, TimeScale timeScale, Handle, OSType) {
    if (!track || !track->movie) {
        Fail(invalidTrack);
        return nullptr;
    }
    // A track takes exactly one media, which needs a positive time scale and a video, sound or
    // timecode type.
    if (track->media || timeScale <= 0 ||
        (mediaType != fourcc::kVideoMedia && mediaType != fourcc::kSoundMedia &&
         mediaType != fourcc::kTimeCodeMedia)) {
        // The code is chosen in this order: a second media gives paramErr, a zero type gives
        // paramErr, and any other failure gives cantFindHandler. That includes a bad scale paired
        // with a known type.
        Fail(track->media ? paramErr : mediaType == 0 ? paramErr : cantFindHandler);
        return nullptr;
    }
    auto m = std::make_unique<MediaObject>();
    m->track = track;
    m->mediaType = mediaType;
    m->timeScale = timeScale;
    m->writable = true;
    track->media = std::move(m);
    Ok();
    return track->media.get();
}

OSErr BeginMediaEdits(Media media) {
    if (!media) return Fail(invalidMedia);
    if (!media->writable) return Fail(paramErr);
    // Only the flag is set. AddMediaSample requires it, and AddMovieResource refuses to write
    // while it is set.
    media->editing = true;
    return Ok();
}

OSErr EndMediaEdits(Media media) {
    if (!media) return Fail(invalidMedia);
    // Ending edits does not check writability, and calling it twice does no harm.
    media->editing = false;
    return Ok();
}

OSErr AddMediaSample(Media media, const uint8_t* data, int64_t dataOffset, int64_t size,
                     TimeValue durationPerSample, const SampleDescription* description,
                     int64_t numberOfSamples, int16_t sampleFlags, TimeValue* sampleTime) {
    if (!media) return Fail(invalidMedia);
    if (!media->writable || !media->editing) return Fail(mediaNotInEdit);
    if (size < 0 || dataOffset < 0 || (size > 0 && !data) || numberOfSamples < 1) return Fail(paramErr);
    if (durationPerSample <= 0) return Fail(invalidDuration);
    MovieObject* movie = media->track ? media->track->movie : nullptr;
    if (!movie) return Fail(invalidTrack);
    // A given description is appended only when it differs from the last one, so repeated
    // identical descriptions share one entry. With no description the last one is reused, which
    // means the first sample must bring one.
    if (description) {
        if (media->descriptions.empty() || !SameDescription(*description, media->descriptions.back()))
            media->descriptions.push_back(*description);
    } else if (media->descriptions.empty()) {
        return Fail(invalidSampleDescription);
    }
    const SampleDescription& desc = media->descriptions.back();
    const bool sound = media->mediaType == fourcc::kSoundMedia;
    // Pictures need at least one byte per sample, because the bytes are split evenly among the
    // samples below.
    if (!sound && size < numberOfSamples) return Fail(paramErr);  // empty pictures cannot be written
    // Sound counts sample frames. The count is cut to the whole frames the bytes hold, and size is
    // trimmed to match. Example: bpf 4, size 4002 and numberOfSamples 1500 give min(1500, 1000) =
    // 1000 frames and a size of 4000.
    if (sound) {
        int bpf = BytesPerSoundFrame(desc);
        if (size / bpf < 1) return Fail(paramErr);
        numberOfSamples = std::min<int64_t>(numberOfSamples, size / bpf);
        size = numberOfSamples * bpf;
    }
    if (movie->spoolFd < 0) {
        // The samples go straight to their place in the movie file; a file
        // that cannot be written so gets an unnamed spool beside it.
        movie->spoolFd = open(movie->path.c_str(), O_RDWR | O_CLOEXEC);
        struct stat sb;
        // Samples go into the file itself only when it is a regular file, starting at
        // kInFileDataStart. A descriptor that opened but is not a regular file is closed and
        // replaced by a spool.
        if (movie->spoolFd >= 0 && fstat(movie->spoolFd, &sb) == 0 && S_ISREG(sb.st_mode)) {
            movie->spoolInFile = true;
            movie->spoolBase = kInFileDataStart;
        } else {
            if (movie->spoolFd >= 0) close(movie->spoolFd);
            movie->spoolFd = OpenSpool(movie->path, movie->spoolFolder);
            if (movie->spoolFd < 0) return Fail(wrPermErr);
        }
    }
    // Each media reads its samples through its own duplicate of the movie's single spool
    // descriptor.
    if (!media->source) media->source = std::make_shared<FileSampleSource>(dup(movie->spoolFd));
    // Every track appends to the same spool, so a sample's offset is the base plus everything
    // written so far by any track. Example: base B with 5000 bytes spooled puts a 1200-byte sample
    // at B+5000, and spoolSize becomes 6200.
    const int64_t at = movie->spoolBase + movie->spoolSize;
    if (!WriteAllAt(movie->spoolFd, data + dataOffset, size, at)) return Fail(ioErr);
    // The new samples start where the media currently ends, and *sampleTime reports that time.
    TimeValue t = media->Duration();
    // The index is 1-based: the description in force is the last one in the list.
    const int32_t descIndex = int32_t(media->descriptions.size());
    auto& s = media->source->samples;
    try {
        // Sound becomes one entry that covers all its frames. Pictures become one entry per
        // sample, splitting the bytes evenly. Example: size 300, three samples of duration 10 at
        // time 20 give offsets at, at+100 and at+200 with times 20, 30 and 40. A remainder byte is
        // spooled but belongs to no sample.
        if (sound) {
            SampleEntry e;
            e.offset = at;
            e.size = size;
            e.time = t;
            e.duration = durationPerSample;
            e.count = numberOfSamples;
            e.descIndex = descIndex;
            s.push_back(e);
        } else {
            const int64_t each = size / numberOfSamples;
            for (int64_t k = 0; k < numberOfSamples; ++k) {
                SampleEntry e;
                e.offset = at + k * each;
                e.size = each;
                e.time = t + k * durationPerSample;
                e.duration = durationPerSample;
                e.descIndex = descIndex;
                // All samples of one call share the sync state taken from sampleFlags.
                e.sync = !(sampleFlags & mediaSampleNotSync);
                s.push_back(e);
            }
        }
    } catch (const std::bad_alloc&) {
        return Fail(memFullErr);
    }
    // spoolSize grows only after the entries are recorded.
    movie->spoolSize += size;
    if (sampleTime) *sampleTime = t;
    return Ok();
}

OSErr InsertMediaIntoTrack(Track track, TimeValue trackStart, TimeValue mediaTime, TimeValue mediaDuration,
                           Fixed mediaRate) {
    if (!track) return Fail(invalidTrack);
    if (!track->media) return Fail(invalidMedia);
    // Only the whole media placed at time 0 at normal rate (0 or 1.0) is accepted. The call just
    // marks the track as inserted.
    if (trackStart != 0 || mediaTime != 0 || mediaDuration < 0 || (mediaRate != 0 && mediaRate != kFixed1))
        return Fail(paramErr);
    track->inserted = true;
    return Ok();
}

OSErr InsertTrackSegment(Track srcTrack, Track dstTrack, TimeValue, TimeValue, TimeValue) {
    if (!srcTrack || !dstTrack) return Fail(invalidTrack);
    return Fail(unimpErr);
}

void SetTrackLoadSettings(Track track, TimeValue, TimeValue, int32_t, int32_t) {
    // The preload settings are ignored; only the null check is recorded.
    SetMoviesError(track ? noErr : invalidTrack);
}

void SetTrackEnabled(Track track, bool enabled) {
    if (track) track->enabled = enabled;
    SetMoviesError(track ? noErr : invalidTrack);
}

void GetTrackDimensions(Track track, Fixed* width, Fixed* height) {
    if (width) *width = track ? track->width : 0;
    if (height) *height = track ? track->height : 0;
}

void SetTrackDimensions(Track track, Fixed width, Fixed height) {
    if (!track) return;
    track->width = width;
    track->height = height;
}

void GetTrackMatrix(Track track, MatrixRecord* matrix) {
    // A null track gives the identity matrix, which is MatrixRecord's default.
    if (matrix) *matrix = track ? track->matrix : MatrixRecord{};
}

void SetTrackMatrix(Track track, const MatrixRecord* matrix) {
    // A null matrix resets the track to the identity.
    if (track) track->matrix = matrix ? *matrix : MatrixRecord{};
}

OSErr AddTrackReference(Track track, Track refTrack, OSType refType, int32_t* addedIndex) {
    if (!track || !refTrack) return Fail(invalidTrack);
    // A reference must stay within one movie and may not point to its own track. Repeating a
    // reference appends it again.
    if (track->movie != refTrack->movie || track == refTrack) return Fail(paramErr);
    track->references.emplace_back(refType, refTrack);
    // The index is the 1-based position in the list, so the first reference gets 1.
    if (addedIndex) *addedIndex = int32_t(track->references.size());
    return Ok();
}

// ---------------------------------------------------------------- timecode
MediaHandler GetMediaHandler(Media media) {
    // The handler is the media pointer itself, so the timecode calls below work on the media's own
    // fields.
    SetMoviesError(media ? noErr : invalidMedia);
    return media;
}

OSErr TCGetDisplayOptions(MediaHandler mh, TCTextOptions* options) {
    // These handler calls return their code directly and do not set the movies error.
    if (!mh || !options) return paramErr;
    *options = mh->tcOptions;
    return noErr;
}

OSErr TCSetDisplayOptions(MediaHandler mh, const TCTextOptions* options) {
    if (!mh || !options) return paramErr;
    mh->tcOptions = *options;
    return noErr;
}

OSErr TCSetTimeCodeFlags(MediaHandler mh, int32_t flags, int32_t flagsMask) {
    if (!mh) return paramErr;
    // Only the bits in flagsMask change. Example: tcFlags 0b101, flags 0b010 and mask 0b011 give
    // 0b100 | 0b010 = 0b110.
    mh->tcFlags = (mh->tcFlags & ~flagsMask) | (flags & flagsMask);
    return noErr;
}

OSErr TCSetSourceRef(MediaHandler mh, TimeCodeDescription* desc, UserData) {
    // Checks the arguments only; the source reference is not stored.
    return mh && desc ? noErr : paramErr;
}

namespace {
// Frame numbers dropped per minute in drop-frame counting: 2 for each 30 frames per second, so 30
// fps drops 2 and 60 fps drops 4. The result is 0 unless tcDropFrame is set and numFrames is a
// nonzero multiple of 30.
int DropPerMinute(const TimeCodeDef* def) {
    if (!(def->flags & tcDropFrame) || def->numFrames == 0 || def->numFrames % 30 != 0) return 0;
    return 2 * (def->numFrames / 30);
}
}  // namespace

OSErr TCTimeCodeToFrameNumber(MediaHandler mh, const TimeCodeDef* def, const TimeCodeRecord* tc,
                              int32_t* frameNumber) {
    if (!mh || !def || !tc || !frameNumber) return paramErr;
    const int fps = def->numFrames;
    // Bit 7 of minutes carries the sign; the low seven bits hold the minute.
    const bool negative = (tc->minutes & 0x80) != 0;
    const int minutes = tc->minutes & 0x7f;
    if (fps <= 0 || minutes > 59 || tc->seconds > 59 || tc->frames >= fps) return paramErr;
    const int drop = DropPerMinute(def);
    // In a minute not divisible by ten, the first drop frame numbers do not exist, so 00:01:00;00
    // and 00:01:00;01 at 30 fps are rejected.
    if (drop && tc->seconds == 0 && minutes % 10 != 0 && tc->frames < drop) return paramErr;
    const int64_t totalMinutes = int64_t(tc->hours) * 60 + minutes;
    // Counts nominal frames, then removes the dropped numbers for every minute except each tenth
    // one. Example at 30 fps drop-frame: 00:10:00;00 gives 18000 − 2×(10−1) = 17982.
    int64_t n = ((totalMinutes * 60) + tc->seconds) * fps + tc->frames;
    n -= drop * (totalMinutes - totalMinutes / 10);
    *frameNumber = int32_t(negative ? -n : n);
    return noErr;
}

OSErr TCFrameNumberToTimeCode(MediaHandler mh, int32_t frameNumber, const TimeCodeDef* def,
                              TimeCodeRecord* tc) {
    if (!mh || !def || !tc || def->numFrames == 0) return paramErr;
    const int fps = def->numFrames;
    const bool negative = frameNumber < 0;
    int64_t n = negative ? -int64_t(frameNumber) : frameNumber;
    const int drop = DropPerMinute(def);
    // Adds back the skipped numbers so that the plain split below gives drop-frame fields. per10
    // is the frames in ten minutes (17982 at 30 fps) and perMin the frames in a dropping minute
    // (1798). Example: frame 1800 gives m 1800, adds 2×(1798/1798) = 2, and 1802 splits into
    // 00:01:00;02.
    if (drop) {
        const int64_t per10 = int64_t(fps) * 600 - drop * 9;
        const int64_t perMin = int64_t(fps) * 60 - drop;
        const int64_t d = n / per10, m = n % per10;
        n += drop * 9 * d + (m > drop ? drop * ((m - drop) / perMin) : 0);
    }
    tc->frames = uint8_t(n % fps);
    n /= fps;
    tc->seconds = uint8_t(n % 60);
    n /= 60;
    tc->minutes = uint8_t((n % 60) | (negative ? 0x80 : 0));
    n /= 60;
    // Hours wrap at 24 with tc24HourMax; otherwise they are capped at 255 so they fit in the byte.
    tc->hours = uint8_t((def->flags & tc24HourMax) ? n % 24 : std::min<int64_t>(n, 255));
    return noErr;
}

OSErr TCTimeCodeToString(MediaHandler mh, const TimeCodeDef* def, const TimeCodeRecord* tc,
                         std::string* text) {
    if (!mh || !def || !tc || !text) return paramErr;
    char buf[32];
    // A negative timecode, marked by bit 7 of minutes, gets a leading '-', as in "-01:02:03;04".
    std::snprintf(buf, sizeof buf, "%s%02d:%02d:%02d%c%02d", (tc->minutes & 0x80) ? "-" : "", tc->hours,
                  tc->minutes & 0x7f, tc->seconds, DropPerMinute(def) ? ';' : ':', tc->frames);
    *text = buf;
    return noErr;
}

}  // namespace qt
