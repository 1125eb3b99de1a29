// Movie services: movie files, tracks and media, sample reads and the
// interesting-time walks.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/media_internal.h"

namespace qt {

MediaObject::~MediaObject() = default;

// A streamed media reports its stored duration. Otherwise the media ends where the last entry
// ends: its start plus its per-sample duration times its count. For example, a last entry at time
// 100 with duration 10 and count 3 gives 130. With no source or no entries the result is 0.
TimeValue MediaObject::Duration() const {
    if (streamed) return streamedDuration;
    if (!source || source->samples.empty()) return 0;
    const SampleEntry& e = source->samples.back();
    return e.time + e.duration * e.count;
}

// Streamed media and sound media count one sample per time unit, so for them this equals the
// duration. Other media count entries, not the count fields inside them.
int64_t MediaObject::SampleCount() const {
    if (streamed) return streamedDuration;
    if (!source) return 0;
    if (mediaType == fourcc::kSoundMedia) return Duration();
    return int64_t(source->samples.size());
}

MovieObject::~MovieObject() {
    // The spool descriptor is closed only when one was opened, which is marked by a value of 0 or
    // more.
    if (spoolFd >= 0) close(spoolFd);
}

// The buffer is resized before anything is read, so afterwards out->size() equals e.size, even for
// a zero-size entry. A size too large to allocate returns false instead of throwing. Reads on one
// source are serialized by its readLock, which is taken only after the allocation.
bool ReadSampleBytes(SampleSource& src, const SampleEntry& e, std::vector<uint8_t>* out) {
    try {
        out->resize(size_t(e.size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (e.size == 0) return true;
    std::lock_guard<std::mutex> g(src.readLock);
    return src.Read(e.offset, out->data(), e.size);
}

// ---------------------------------------------------------------- files
OSErr FSMakeFSSpec(int16_t, int32_t, const std::string& path, FSSpec* spec) {
    if (!spec) return paramErr;
    // The path is stored before the empty check, so the spec carries it even when paramErr is
    // returned.
    spec->path = path;
    if (path.empty()) return paramErr;
    // Only existence is checked here; permissions are checked later by OpenMovieFile.
    return access(path.c_str(), F_OK) == 0 ? noErr : fnfErr;
}

OSErr OpenMovieFile(const FSSpec* spec, MovieFile* file, int8_t permission) {
    if (!spec || !file) return Fail(paramErr);
    *file = nullptr;
    // Any permission other than fsRdPerm also requires write access.
    int mode = permission == fsRdPerm ? R_OK : R_OK | W_OK;
    // Existence is tested first, so a missing file gives fnfErr rather than wrPermErr. A file that
    // cannot be read also gives wrPermErr.
    if (access(spec->path.c_str(), F_OK) != 0) return Fail(fnfErr);
    if (access(spec->path.c_str(), mode) != 0) return Fail(wrPermErr);
    // No descriptor is opened here; the object records only the path and whether it may be
    // written.
    auto* f = new MovieFileObject;
    f->path = spec->path;
    f->writable = permission != fsRdPerm;
    *file = f;
    return Ok();
}

OSErr CloseMovieFile(MovieFile file) {
    if (!file) return Fail(paramErr);
    // The handle is freed, and the caller must not use it again.
    delete file;
    return Ok();
}

OSErr NewMovieFromFile(Movie* movie, MovieFile file, int16_t* resId, std::string*, int16_t,
                       bool* dataRefWasChanged) {
    // *movie is cleared before the file is checked, so the caller sees null on every failure path.
    if (!movie) return Fail(paramErr);
    *movie = nullptr;
    if (!file) return Fail(paramErr);
    if (resId) *resId = 0;
    if (dataRefWasChanged) *dataRefWasChanged = false;
    // The status of OpenMovieForReading is passed through Fail and returned unchanged.
    return Fail(OpenMovieForReading(file->path, movie));
}

Movie NewMovie(int32_t) {
    auto* m = new MovieObject;
    // A movie marked writable is refused by ConvertMovieToFile, which exports only movies read
    // from a file.
    m->writable = true;
    Ok();
    return m;
}

void DisposeMovie(Movie movie) { delete movie; }

// ---------------------------------------------------------------- tracks and media
int32_t GetMovieTrackCount(Movie movie) { return movie ? int32_t(movie->tracks.size()) : 0; }

Track GetMovieIndTrack(Movie movie, int32_t index) {
    // The index is 1-based. A null movie gives invalidMovie, and an index out of range gives
    // invalidTrack.
    if (!movie || index < 1 || index > int32_t(movie->tracks.size())) {
        Fail(movie ? invalidTrack : invalidMovie);
        return nullptr;
    }
    Ok();
    return movie->tracks[size_t(index - 1)].get();
}

Track GetMovieIndTrackType(Movie movie, int32_t index, OSType type, int32_t flags) {
    if (!movie) {
        Fail(invalidMovie);
        return nullptr;
    }
    // The index counts only tracks that match, starting at 1. For example, with tracks [sound,
    // video, video], type video and index 2, the third track is returned. An index of 0 or less
    // never matches, because found is at least 1 when it is compared.
    int32_t found = 0;
    for (auto& t : movie->tracks) {
        if (!t->media) continue;
        if ((flags & movieTrackEnabledOnly) && !t->enabled) continue;
        OSType mt = t->media->mediaType;
        bool match;
        // In characteristic mode, the visual characteristic matches video media and the audio
        // characteristic matches sound media; no other media type matches.
        if (flags & movieTrackCharacteristic)
            match = (type == fourcc::kVisualCharacteristic && mt == fourcc::kVideoMedia) ||
                    (type == fourcc::kAudioCharacteristic && mt == fourcc::kSoundMedia);
        else
            match = mt == type;
        if (match && ++found == index) {
            Ok();
            return t.get();
        }
    }
    Fail(trackNotInMovie);
    return nullptr;
}

Media GetTrackMedia(Track track) {
    if (!track || !track->media) {
        Fail(track ? invalidMedia : invalidTrack);
        return nullptr;
    }
    Ok();
    return track->media.get();
}

Track GetMediaTrack(Media media) { return media ? media->track : nullptr; }
OSType GetMediaType(Media media) { return media ? media->mediaType : 0; }

TimeScale GetMovieTimeScale(Movie movie) { return movie ? movie->timeScale : 0; }

void SetMovieTimeScale(Movie movie, TimeScale scale) {
    if (!movie) {
        Fail(invalidMovie);
        return;
    }
    // The scale is a divisor in MovieToMedia, so zero and negative scales are rejected.
    if (scale <= 0) {
        Fail(paramErr);
        return;
    }
    movie->timeScale = scale;
    Ok();
}

TimeScale GetMediaTimeScale(Media media) { return media ? media->timeScale : 0; }
TimeValue GetMediaDuration(Media media) { return media ? media->Duration() : 0; }
int64_t GetMediaSampleCount(Media media) { return media ? media->SampleCount() : 0; }

namespace {
// The product is formed in 128 bits so that large times cannot overflow before the division, and
// the division truncates. For example, t 48000 at media scale 48000 and movie scale 600 gives 600.
// A scale of 0 or less yields 0.
TimeValue MediaToMovie(Media media, TimeValue t, TimeScale movieScale) {
    if (!media || media->timeScale <= 0) return 0;
    return TimeValue((__int128)t * movieScale / media->timeScale);
}
TimeValue MovieToMedia(Media media, TimeValue t, TimeScale movieScale) {
    if (!media || movieScale <= 0) return 0;
    return TimeValue((__int128)t * media->timeScale / movieScale);
}
}  // namespace

TimeValue GetTrackDuration(Track track) {
    if (!track || !track->media || !track->movie) return 0;
    return MediaToMovie(track->media.get(), track->media->Duration(), track->movie->timeScale);
}

// The result is the longest duration among inserted tracks, and tracks that are not inserted are
// ignored. With no tracks the result is 0.
TimeValue GetMovieDuration(Movie movie) {
    if (!movie) return 0;
    TimeValue d = 0;
    for (auto& t : movie->tracks)
        if (t->inserted) d = std::max(d, GetTrackDuration(t.get()));
    return d;
}

TimeValue TrackTimeToMediaTime(TimeValue value, Track track) {
    // The result is -1 when the track lacks media or a movie, when the time is negative, or when
    // the time lies at or past the media's end.
    if (!track || !track->media || !track->movie) return -1;
    TimeValue m = MovieToMedia(track->media.get(), value, track->movie->timeScale);
    // For example, at movie scale 600 and media scale 44100, value 600 maps to 44100; if the media
    // lasts 44100, the result is -1.
    if (value < 0 || m >= track->media->Duration()) return -1;
    return m;
}

void SetMoviePlayHints(Movie movie, int32_t hints, int32_t mask) {
    // Only the bits set in mask are replaced. For example, hints 0b1100 updated with hints 0b0011
    // and mask 0b0101 become 0b1001.
    if (movie) movie->playHints = (movie->playHints & ~mask) | (hints & mask);
}
void SetMediaPlayHints(Media media, int32_t hints, int32_t mask) {
    if (media) media->playHints = (media->playHints & ~mask) | (hints & mask);
}

void GetMovieBox(Movie movie, Rect* box) {
    if (!box) return;
    *box = movie ? movie->box : Rect{};
}

// Nothing is updated; the call only checks the movie and does not touch the stored error.
OSErr UpdateMovie(Movie movie) { return movie ? noErr : invalidMovie; }

// ---------------------------------------------------------------- samples
namespace {
// Index of the entry covering media time t, or -1.
int64_t FindEntry(const std::vector<SampleEntry>& s, TimeValue t) {
    // The binary search assumes the entries are sorted by start time. upper_bound finds the first
    // entry starting after t, so the entry before it is the last one starting at or before t.
    auto it = std::upper_bound(s.begin(), s.end(), t,
                               [](TimeValue v, const SampleEntry& e) { return v < e.time; });
    if (it == s.begin()) return -1;
    --it;
    // Time in a gap is not covered. For example, with an entry at 0 (duration 10, count 2,
    // covering 0 to 19) and the next at 30, t of 25 lands on the first entry and fails this test.
    if (t >= it->time + it->duration * it->count) return -1;
    return int64_t(it - s.begin());
}
}  // namespace

OSErr GetMediaSampleDescription(Media media, int32_t index, SampleDescription* description) {
    if (!media) return Fail(invalidMedia);
    // The index is 1-based into descriptions, and the description is copied out.
    if (!description || index < 1 || index > int32_t(media->descriptions.size())) return Fail(paramErr);
    *description = media->descriptions[size_t(index - 1)];
    return Ok();
}

OSErr GetMediaSample(Media media, std::vector<uint8_t>* data, int64_t maxSizeToGrow, int64_t* size,
                     TimeValue time, TimeValue* sampleTime, TimeValue* durationPerSample,
                     SampleDescription* description, int32_t* sampleDescriptionIndex,
                     int64_t maxNumberOfSamples, int64_t* numberOfSamples, int16_t* sampleFlags) {
    if (!media) return Fail(invalidMedia);
    // Valid times run from 0 up to, but not including, Duration().
    if (time < 0 || time >= media->Duration()) return Fail(invalidTime);
    const bool sound = media->mediaType == fourcc::kSoundMedia;
    std::vector<uint8_t> scratch;
    // Sound always reads bytes, so when the caller passes no buffer they go into a local one.
    std::vector<uint8_t>* out = data ? data : &scratch;
    int64_t n = 1;
    int32_t descIndex = 1;
    int16_t flags = 0;
    TimeValue start = time, dur = 1;
    int64_t index = -1;

    if (sound) {
        // By default one second of sound is read: timeScale sample frames.
        int64_t want = maxNumberOfSamples > 0 ? maxNumberOfSamples : media->timeScale;
        if (media->streamed) {
            int64_t got = 0;
            OSErr e = media->streamed->Read(time, want, out, &got);
            if (e) return Fail(e);
            // A streamed read that returns no frames counts as a time past the end.
            if (got == 0) return Fail(invalidTime);
            n = got;
        } else {
            const auto& s = media->source->samples;
            int64_t i = FindEntry(s, time);
            if (i < 0) return Fail(invalidTime);
            // The bytes per frame are the entry's size divided by its frame count. For example,
            // 4000 bytes over 1000 frames gives 4.
            const int64_t bpf = s[size_t(i)].size / s[size_t(i)].count;
            out->clear();
            n = 0;
            std::vector<uint8_t> chunk;
            TimeValue t = time;
            // Reading continues across consecutive entries until want frames are gathered, the
            // entries end, or an entry uses a different description from the first one read.
            while (n < want && i < int64_t(s.size()) && s[size_t(i)].descIndex == s[size_t(index < 0 ? i : index)].descIndex) {
                const SampleEntry& e = s[size_t(i)];
                if (index < 0) index = i;
                // For example, time 1500 inside an entry starting at 1000 with count 1000 gives
                // first 500, so at most 500 frames come from that entry. On later entries first is
                // 0 when each entry starts where the previous one ended.
                int64_t first = t - e.time;
                int64_t take = std::min(e.count - first, want - n);
                SampleEntry part = e;
                part.offset = e.offset + first * bpf;
                part.size = take * bpf;
                if (!ReadSampleBytes(*media->source, part, &chunk)) {
                    // A read that fails on the first entry is an error; a later failure returns
                    // the frames already gathered.
                    if (n == 0) return Fail(badDataFormat);
                    break;
                }
                out->insert(out->end(), chunk.begin(), chunk.end());
                n += take;
                t += take;
                ++i;
            }
            descIndex = s[size_t(index)].descIndex;
        }
    } else {
        const auto& s = media->source->samples;
        index = FindEntry(s, time);
        if (index < 0) return Fail(invalidTime);
        const SampleEntry& e = s[size_t(index)];
        // A sample larger than the caller's cap is not read. Its size is reported through size,
        // and paramErr is returned.
        if (maxSizeToGrow > 0 && e.size > maxSizeToGrow) {
            if (size) *size = e.size;
            return Fail(paramErr);
        }
        // With no buffer only the metadata is filled in; no bytes are read.
        if (data && !ReadSampleBytes(*media->source, e, data)) return Fail(badDataFormat);
        start = e.time;
        dur = e.duration;
        descIndex = e.descIndex;
        flags = e.sync ? 0 : mediaSampleNotSync;
    }
    // For sound the size is the number of bytes gathered. For other media it is the entry's size,
    // even when nothing was read.
    if (size) *size = sound ? int64_t(out->size()) : media->source->samples[size_t(index)].size;
    if (sampleTime) *sampleTime = start;
    if (durationPerSample) *durationPerSample = dur;
    if (numberOfSamples) *numberOfSamples = n;
    if (sampleFlags) *sampleFlags = flags;
    if (sampleDescriptionIndex) *sampleDescriptionIndex = descIndex;
    if (description) {
        if (descIndex < 1 || descIndex > int32_t(media->descriptions.size())) return Fail(invalidSampleDescription);
        *description = media->descriptions[size_t(descIndex - 1)];
        // Sound results span many frames, so no single sample index is given (-1).
        description->sampleIndex = sound ? -1 : index;
    }
    return Ok();
}

// ---------------------------------------------------------------- interesting times
namespace {
// Next sample start of a media after t (forward) or at/before (backward).
bool NextInMedia(Media media, int16_t flags, TimeValue t, bool forward, TimeValue* found,
                 TimeValue* dur) {
    const bool edge = (flags & nextTimeEdgeOK) != 0;
    const TimeValue end = media->Duration();
    // With edge set, t itself may be returned; otherwise the result is one frame after t (forward)
    // or one before it (backward). For example, forward from 10 without edge gives 11.
    if (media->mediaType == fourcc::kSoundMedia) {  // every sample frame starts a sample
        TimeValue c = forward ? (edge ? t : t + 1) : (edge ? t : t - 1);
        if (c < 0 || c >= end) return false;
        *found = c;
        *dur = 1;
        return true;
    }
    if (!media->source) return false;
    const auto& s = media->source->samples;
    const bool syncOnly = (flags & nextTimeSyncSample) != 0;
    if (forward) {
        // With edge, searching above t-1 finds the first entry starting at or after t; without
        // edge, the first starting after t.
        auto it = std::upper_bound(s.begin(), s.end(), edge ? t - 1 : t,
                                   [](TimeValue v, const SampleEntry& e) { return v < e.time; });
        for (; it != s.end(); ++it)
            if (!syncOnly || it->sync) {
                *found = it->time;
                *dur = it->duration;
                return true;
            }
        return false;
    }
    // With edge, entries starting at or before t are candidates; without edge, only those before
    // t. The walk goes back to the nearest one that passes the sync filter.
    auto it = std::upper_bound(s.begin(), s.end(), edge ? t : t - 1,
                               [](TimeValue v, const SampleEntry& e) { return v < e.time; });
    while (it != s.begin()) {
        --it;
        if (!syncOnly || it->sync) {
            *found = it->time;
            *dur = it->duration;
            return true;
        }
    }
    return false;
}
}  // namespace

void GetMediaNextInterestingTime(Media media, int16_t flags, TimeValue time, Fixed rate,
                                 TimeValue* interestingTime, TimeValue* interestingDuration) {
    TimeValue found = -1, dur = 0;
    // The sign of rate picks the direction, and a rate of 0 finds nothing. When nothing is found
    // the time is -1 and the duration is 0.
    if (media && rate != 0 && !NextInMedia(media, flags, time, rate > 0, &found, &dur)) found = -1;
    if (interestingTime) *interestingTime = found;
    if (interestingDuration) *interestingDuration = found < 0 ? 0 : dur;
    // A valid media reports noErr even when no time was found.
    SetMoviesError(media ? noErr : invalidMedia);
}

void GetMovieNextInterestingTime(Movie movie, int16_t flags, int16_t numMediaTypes,
                                 const OSType* whichMediaTypes, TimeValue time, Fixed rate,
                                 TimeValue* interestingTime, TimeValue* interestingDuration) {
    TimeValue best = -1, bestDur = 0;
    if (movie && rate != 0) {
        const bool forward = rate > 0;
        const bool edge = (flags & nextTimeEdgeOK) != 0;
        for (auto& t : movie->tracks) {
            Media m = t->media.get();
            if (!m || !t->inserted) continue;
            // Tracks pass when any listed type equals their media type or names the matching
            // characteristic; an empty list keeps every inserted track.
            if (numMediaTypes > 0 && whichMediaTypes) {
                bool want = false;
                for (int k = 0; k < numMediaTypes; ++k) {
                    OSType w = whichMediaTypes[k];
                    want |= w == m->mediaType ||
                            (w == fourcc::kVisualCharacteristic && m->mediaType == fourcc::kVideoMedia) ||
                            (w == fourcc::kAudioCharacteristic && m->mediaType == fourcc::kSoundMedia);
                }
                if (!want) continue;
            }
            // Search in media time, then keep the first start that lies on the
            // right side of `time` once converted back to movie time.
            TimeValue mt = MovieToMedia(m, time, movie->timeScale);
            TimeValue f, d;
            // The search in media time always includes the edge, so truncation in MovieToMedia
            // cannot skip a sample that starts at the converted time. The caller's edge rule is
            // applied after converting back to movie time.
            int16_t fl = int16_t(flags | nextTimeEdgeOK);
            for (int guard = 0; guard < 1000 && NextInMedia(m, fl, mt, forward, &f, &d); ++guard) {
                TimeValue mv = MediaToMovie(m, f, movie->timeScale);
                // For example, at media scale 3000 and movie scale 600 with time 10, mt is 50. A
                // sample at 52 converts back to 10, so without edge it is rejected and the search
                // resumes from 53.
                bool ok = forward ? (edge ? mv >= time : mv > time) : (edge ? mv <= time : mv < time);
                if (ok) {
                    // The duration is at least 1, because a short media duration can truncate to 0
                    // in movie units.
                    TimeValue md = std::max<TimeValue>(1, MediaToMovie(m, d, movie->timeScale));
                    // Across tracks the earliest start is kept going forward, and the latest going
                    // backward.
                    if (best < 0 || (forward ? mv < best : mv > best)) {
                        best = mv;
                        bestDur = md;
                    }
                    break;
                }
                mt = forward ? f + 1 : f - 1;
            }
        }
    }
    if (interestingTime) *interestingTime = best;
    if (interestingDuration) *interestingDuration = best < 0 ? 0 : bestDur;
    SetMoviesError(movie ? noErr : invalidMovie);
}

// ---------------------------------------------------------------- display
OSErr GetMoviePictureRgb(Movie movie, TimeValue time, std::vector<uint8_t>* rgb, int32_t* width,
                         int32_t* height) {
    if (!movie || !rgb) return Fail(movie ? paramErr : invalidMovie);
    // The picture comes from the first track holding video media, whether or not that track is
    // enabled.
    Track track = GetMovieIndTrackType(movie, 1, fourcc::kVisualCharacteristic, movieTrackCharacteristic);
    if (!track) return Fail(trackNotInMovie);
    Media media = track->media.get();
    TimeValue mt = MovieToMedia(media, std::max<TimeValue>(0, time), movie->timeScale);
    // The time is clamped into the media, from 0 to the last time unit, so times past either end
    // still give a frame.
    mt = std::min(mt, std::max<TimeValue>(0, media->Duration() - 1));
    std::vector<uint8_t> data;
    SampleDescription desc;
    OSErr e = GetMediaSample(media, &data, 0, nullptr, mt, nullptr, nullptr, &desc, nullptr, 1,
                             nullptr, nullptr);
    if (e) return e;
    Rect r{0, 0, desc.height, desc.width};
    GWorldPtr gw = nullptr;
    e = NewGWorld(&gw, 24, &r, nullptr, nullptr, 0);
    if (e) return e;
    PixMapHandle pm = GetGWorldPixMap(gw);
    // The rows are packed with no padding, so the copy below can take width times 3 times height
    // contiguous bytes.
    pm->rowBytes = desc.width * 3;
    e = FDecompressImage(data.data(), int64_t(data.size()), &desc, pm, nullptr, codecMaxQuality);
    if (!e) {
        rgb->assign(pm->baseAddr, pm->baseAddr + size_t(desc.width) * 3 * size_t(desc.height));
        if (width) *width = desc.width;
        if (height) *height = desc.height;
    }
    // The GWorld is disposed whether or not decompression succeeded, and on success Fail receives
    // noErr.
    DisposeGWorld(gw);
    return Fail(e);
}

}  // namespace qt
