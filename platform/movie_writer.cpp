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


std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// An unnamed file in the given folder, else the movie's folder (or the
// temporary folder).
int OpenSpool(const std::string& moviePath, const std::string& folder) {
    std::string dir = !folder.empty() ? folder : moviePath.empty() ? "/tmp" : FolderOf(moviePath);
    int fd = -1;
#ifdef O_TMPFILE
    fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    std::string tmpl = dir + "/.spoolXXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    fd = mkstemp(name.data());
    if (fd >= 0) unlink(name.data());
    return fd;
}

bool WriteAll(int fd, const uint8_t* p, int64_t size, int64_t offset) {
    while (size > 0) {
        ssize_t n = pwrite(fd, p, size_t(size), off_t(offset));
        if (n <= 0) return false;
        p += n;
        offset += n;
        size -= n;
    }
    return true;
}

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

int BytesPerSoundFrame(const SampleDescription& d) {
    int bits = d.sampleSize > 0 ? d.sampleSize : 16;
    int ch = d.numChannels > 0 ? d.numChannels : 1;
    return ch * ((bits + 7) / 8);
}

}  // namespace

// ---------------------------------------------------------------- files
OSErr CreateMovieFile(const FSSpec* spec, OSType, int16_t, int32_t flags, MovieFile* file, Movie* movie) {
    if (file) *file = nullptr;
    if (movie) *movie = nullptr;
    if (!spec || spec->path.empty()) return Fail(paramErr);
    const std::string& path = spec->path;
    struct stat sb;
    if (stat(path.c_str(), &sb) == 0) {
        if (!(flags & createMovieFileDeleteCurFile)) return Fail(dupFNErr);
        if (S_ISDIR(sb.st_mode)) return Fail(paramErr);
        if (unlink(path.c_str()) != 0) return Fail(wrPermErr);
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Fail(errno == ENOENT ? fnfErr : wrPermErr);
    close(fd);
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
        f->created = movie ? *movie : nullptr;
        *file = f;
    }
    return Ok();
}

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
    for (auto& t : movie->tracks)
        if (t->media && t->media->editing) return Fail(paramErr);
    return Fail(WriteMovieFile(movie, file->path));
}

// ---------------------------------------------------------------- tracks and media
Track NewMovieTrack(Movie movie, Fixed width, Fixed height, int16_t volume) {
    if (!movie) {
        Fail(invalidMovie);
        return nullptr;
    }
    if (!movie->writable || width < 0 || height < 0) {
        Fail(paramErr);
        return nullptr;
    }
    auto t = std::make_unique<TrackObject>();
    t->movie = movie;
    t->width = width;
    t->height = height;
    t->volume = volume;
    movie->tracks.push_back(std::move(t));
    Ok();
    return movie->tracks.back().get();
}

Media NewTrackMedia(Track track, OSType mediaType, TimeScale timeScale, Handle, OSType) {
    if (!track || !track->movie) {
        Fail(invalidTrack);
        return nullptr;
    }
    if (track->media || timeScale <= 0 ||
        (mediaType != fourcc::kVideoMedia && mediaType != fourcc::kSoundMedia &&
         mediaType != fourcc::kTimeCodeMedia)) {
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
    media->editing = true;
    return Ok();
}

OSErr EndMediaEdits(Media media) {
    if (!media) return Fail(invalidMedia);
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
    if (description) {
        if (media->descriptions.empty() || !SameDescription(*description, media->descriptions.back()))
            media->descriptions.push_back(*description);
    } else if (media->descriptions.empty()) {
        return Fail(invalidSampleDescription);
    }
    const SampleDescription& desc = media->descriptions.back();
    const bool sound = media->mediaType == fourcc::kSoundMedia;
    if (!sound && size < numberOfSamples) return Fail(paramErr);  // empty pictures cannot be written
    if (sound) {
        int bpf = BytesPerSoundFrame(desc);
        if (size / bpf < 1) return Fail(paramErr);
        numberOfSamples = std::min<int64_t>(numberOfSamples, size / bpf);
        size = numberOfSamples * bpf;
    }
    if (movie->spoolFd < 0) {
        movie->spoolFd = OpenSpool(movie->path, movie->spoolFolder);
        if (movie->spoolFd < 0) return Fail(wrPermErr);
    }
    if (!media->source) media->source = std::make_shared<FileSampleSource>(dup(movie->spoolFd));
    if (!WriteAll(movie->spoolFd, data + dataOffset, size, movie->spoolSize)) return Fail(ioErr);
    TimeValue t = media->Duration();
    const int32_t descIndex = int32_t(media->descriptions.size());
    auto& s = media->source->samples;
    try {
        if (sound) {
            SampleEntry e;
            e.offset = movie->spoolSize;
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
                e.offset = movie->spoolSize + k * each;
                e.size = each;
                e.time = t + k * durationPerSample;
                e.duration = durationPerSample;
                e.descIndex = descIndex;
                e.sync = !(sampleFlags & mediaSampleNotSync);
                s.push_back(e);
            }
        }
    } catch (const std::bad_alloc&) {
        return Fail(memFullErr);
    }
    movie->spoolSize += size;
    if (sampleTime) *sampleTime = t;
    return Ok();
}

OSErr InsertMediaIntoTrack(Track track, TimeValue trackStart, TimeValue mediaTime, TimeValue mediaDuration,
                           Fixed mediaRate) {
    if (!track) return Fail(invalidTrack);
    if (!track->media) return Fail(invalidMedia);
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
    if (matrix) *matrix = track ? track->matrix : MatrixRecord{};
}

void SetTrackMatrix(Track track, const MatrixRecord* matrix) {
    if (track) track->matrix = matrix ? *matrix : MatrixRecord{};
}

OSErr AddTrackReference(Track track, Track refTrack, OSType refType, int32_t* addedIndex) {
    if (!track || !refTrack) return Fail(invalidTrack);
    if (track->movie != refTrack->movie || track == refTrack) return Fail(paramErr);
    track->references.emplace_back(refType, refTrack);
    if (addedIndex) *addedIndex = int32_t(track->references.size());
    return Ok();
}

// ---------------------------------------------------------------- timecode
MediaHandler GetMediaHandler(Media media) {
    SetMoviesError(media ? noErr : invalidMedia);
    return media;
}

OSErr TCGetDisplayOptions(MediaHandler mh, TCTextOptions* options) {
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
    mh->tcFlags = (mh->tcFlags & ~flagsMask) | (flags & flagsMask);
    return noErr;
}

OSErr TCSetSourceRef(MediaHandler mh, TimeCodeDescription* desc, UserData) {
    return mh && desc ? noErr : paramErr;
}

namespace {
int DropPerMinute(const TimeCodeDef* def) {
    if (!(def->flags & tcDropFrame) || def->numFrames == 0 || def->numFrames % 30 != 0) return 0;
    return 2 * (def->numFrames / 30);
}
}  // namespace

OSErr TCTimeCodeToFrameNumber(MediaHandler mh, const TimeCodeDef* def, const TimeCodeRecord* tc,
                              int32_t* frameNumber) {
    if (!mh || !def || !tc || !frameNumber) return paramErr;
    const int fps = def->numFrames;
    const bool negative = (tc->minutes & 0x80) != 0;
    const int minutes = tc->minutes & 0x7f;
    if (fps <= 0 || minutes > 59 || tc->seconds > 59 || tc->frames >= fps) return paramErr;
    const int drop = DropPerMinute(def);
    if (drop && tc->seconds == 0 && minutes % 10 != 0 && tc->frames < drop) return paramErr;
    const int64_t totalMinutes = int64_t(tc->hours) * 60 + minutes;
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
    tc->hours = uint8_t((def->flags & tc24HourMax) ? n % 24 : std::min<int64_t>(n, 255));
    return noErr;
}

OSErr TCTimeCodeToString(MediaHandler mh, const TimeCodeDef* def, const TimeCodeRecord* tc,
                         std::string* text) {
    if (!mh || !def || !tc || !text) return paramErr;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%02d:%02d:%02d%c%02d", (tc->minutes & 0x80) ? "-" : "", tc->hours,
                  tc->minutes & 0x7f, tc->seconds, DropPerMinute(def) ? ';' : ':', tc->frames);
    *text = buf;
    return noErr;
}

// ---------------------------------------------------------------- writing the file
namespace {
struct OutStream {
    Media media = nullptr;
    AVStream* st = nullptr;
    size_t next = 0;
};

struct OutputCloser {
    AVFormatContext* oc = nullptr;
    ~OutputCloser() {
        if (oc) {
            if (oc->pb) avio_closep(&oc->pb);
            avformat_free_context(oc);
        }
    }
};

// Codec parameters of a picture track from its first sample.
OSErr VideoParameters(Media media, AVCodecParameters* par) {
    const SampleDescription& d = media->descriptions.front();
    std::vector<uint8_t> first;
    if (!ReadSampleBytes(*media->source, media->source->samples.front(), &first)) return ioErr;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = d.codec ? d.codec->codecId : CodecIdForType(d.dataFormat);
    par->width = d.codec ? d.codec->width : d.width;
    par->height = d.codec ? d.codec->height : d.height;
    par->format = d.codec ? d.codec->pixFmt : -1;
    par->bits_per_coded_sample = d.depth > 0 ? d.depth : 24;
    if (par->codec_id == AV_CODEC_ID_NONE) return noCodecErr;
    if (d.codec && !d.codec->extradata.empty()) {
        par->extradata = static_cast<uint8_t*>(av_mallocz(d.codec->extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata) return memFullErr;
        std::memcpy(par->extradata, d.codec->extradata.data(), d.codec->extradata.size());
        par->extradata_size = int(d.codec->extradata.size());
    }
    if (d.codec) {
        par->sample_aspect_ratio = d.codec->sampleAspect;
        par->field_order = AVFieldOrder(d.codec->fieldOrder);
    }
    if (par->codec_id == AV_CODEC_ID_DVVIDEO) {
        const AVDVProfile* p = av_dv_frame_profile(nullptr, first.data(), unsigned(first.size()));
        if (!p) return codecBadDataErr;
        par->width = p->width;
        par->height = p->height;
        par->format = p->pix_fmt;
        OSType t = DvTypeFor(p->width, p->height, p->pix_fmt, p->dsf);
        par->codec_tag = (t >> 24) | ((t >> 8) & 0xff00) | ((t << 8) & 0xff0000) | (t << 24);
    } else if (par->codec_id == AV_CODEC_ID_RAWVIDEO) {
        if (par->format < 0) par->format = d.depth == 32 ? AV_PIX_FMT_ARGB : AV_PIX_FMT_RGB24;
    }
    if (par->width <= 0 || par->height <= 0) return badImageDescription;
    return noErr;
}

// The timecode text of the movie's timecode track, or empty.
std::string TimecodeText(Movie movie, AVRational videoRate) {
    for (auto& t : movie->tracks) {
        Media m = t->media.get();
        if (!m || m->mediaType != fourcc::kTimeCodeMedia || !m->source || m->source->samples.empty() ||
            m->descriptions.empty())
            continue;
        std::vector<uint8_t> b;
        if (!ReadSampleBytes(*m->source, m->source->samples.front(), &b) || b.size() < 4) continue;
        int32_t frame = int32_t(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
        TimeCodeDef def = m->descriptions.front().timeCodeDef;
        def.flags |= m->descriptions.front().timeCodeFlags & tcDropFrame;
        if (def.numFrames == 0) continue;
        TimeCodeRecord rec;
        if (TCFrameNumberToTimeCode(m, frame, &def, &rec)) continue;
        // Drop-frame counting exists only for the 29.97 and 59.94 families
        // (30000/1001, 60000/1001, 2997/100, ...); the muxer writes no
        // timecode track at all for a drop-frame timecode at other rates, so
        // there the same digits are written as non-drop.
        const int fps = videoRate.den > 0 ? (videoRate.num + videoRate.den / 2) / videoRate.den : 0;
        const bool dropOk = fps > 0 && fps % 30 == 0 && videoRate.num % videoRate.den != 0;
        TimeCodeDef shown = def;
        if (!dropOk) shown.flags &= ~tcDropFrame;
        std::string text;
        TCTimeCodeToString(m, &shown, &rec, &text);
        if (!dropOk) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%02d", rec.hours, rec.minutes & 0x7f, rec.seconds,
                          rec.frames);
            text = buf;
        }
        return text;
    }
    return std::string();
}
}  // namespace

OSErr WriteMovieFile(Movie movie, const std::string& path) {
    OutputCloser out;
    if (avformat_alloc_output_context2(&out.oc, nullptr, "mov", path.c_str()) < 0 || !out.oc) return memFullErr;
    out.oc->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;  // keep our DV sample-entry codes
    std::vector<OutStream> streams;
    TimeScale videoScale = 0;
    AVStream* firstVideo = nullptr;
    AVRational videoRate{0, 1};
    for (auto& t : movie->tracks) {
        Media m = t->media.get();
        if (!m || !m->source || m->source->samples.empty() || m->descriptions.empty()) continue;
        if (m->mediaType != fourcc::kVideoMedia && m->mediaType != fourcc::kSoundMedia) continue;
        AVStream* st = avformat_new_stream(out.oc, nullptr);
        if (!st) return memFullErr;
        st->time_base = AVRational{1, m->timeScale};
        const SampleDescription& d = m->descriptions.front();
        if (m->mediaType == fourcc::kVideoMedia) {
            OSErr e = VideoParameters(m, st->codecpar);
            if (e) return e;
            const SampleEntry& s0 = m->source->samples.front();
            av_reduce(&videoRate.num, &videoRate.den, m->timeScale, s0.duration, INT32_MAX);
            if (!firstVideo) {
                firstVideo = st;
                videoScale = m->timeScale;
                st->avg_frame_rate = videoRate;
                st->r_frame_rate = videoRate;
            } else {
                AVRational r;
                av_reduce(&r.num, &r.den, m->timeScale, s0.duration, INT32_MAX);
                st->avg_frame_rate = r;
            }
        } else {
            AVCodecParameters* par = st->codecpar;
            int bits = d.sampleSize > 0 ? d.sampleSize : 16;
            par->codec_type = AVMEDIA_TYPE_AUDIO;
            par->codec_id = PcmCodecForFormat(d.dataFormat, bits);
            if (par->codec_id == AV_CODEC_ID_NONE) return badDataFormat;
            av_channel_layout_default(&par->ch_layout, d.numChannels > 0 ? d.numChannels : 1);
            par->sample_rate = m->timeScale;
            par->bits_per_coded_sample = bits;
            par->block_align = BytesPerSoundFrame(d);
        }
        streams.push_back({m, st, 0});
    }
    if (streams.empty()) return noErr;  // nothing was added: the file stays empty
    if (firstVideo) {
        std::string tc = TimecodeText(movie, videoRate);
        if (!tc.empty()) av_dict_set(&firstVideo->metadata, "timecode", tc.c_str(), 0);
    }
    AVDictionary* opts = nullptr;
    if (videoScale > 0) av_dict_set_int(&opts, "video_track_timescale", videoScale, 0);
    if (movie->timeScale > 0) av_dict_set_int(&opts, "movie_timescale", movie->timeScale, 0);
    if (avio_open(&out.oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
        av_dict_free(&opts);
        return wrPermErr;
    }
    int r = avformat_write_header(out.oc, &opts);
    av_dict_free(&opts);
    if (r < 0) return badDataFormat;

    AVPacket* pkt = av_packet_alloc();
    if (!pkt) return memFullErr;
    std::vector<uint8_t> bytes;
    OSErr result = noErr;
    for (;;) {
        // The stream whose next sample starts first.
        OutStream* pick = nullptr;
        for (OutStream& o : streams) {
            if (o.next >= o.media->source->samples.size()) continue;
            if (!pick) {
                pick = &o;
                continue;
            }
            const SampleEntry& a = o.media->source->samples[o.next];
            const SampleEntry& b = pick->media->source->samples[pick->next];
            if ((__int128)a.time * pick->media->timeScale < (__int128)b.time * o.media->timeScale) pick = &o;
        }
        if (!pick) break;
        const SampleEntry& e = pick->media->source->samples[pick->next++];
        if (!ReadSampleBytes(*pick->media->source, e, &bytes)) {
            result = ioErr;
            break;
        }
        if (av_new_packet(pkt, int(bytes.size())) < 0) {
            result = memFullErr;
            break;
        }
        if (!bytes.empty()) std::memcpy(pkt->data, bytes.data(), bytes.size());
        pkt->stream_index = pick->st->index;
        pkt->pts = pkt->dts = e.time;
        pkt->duration = e.duration * e.count;
        if (e.sync) pkt->flags |= AV_PKT_FLAG_KEY;
        r = av_write_frame(out.oc, pkt);
        av_packet_unref(pkt);
        if (r < 0) {
            result = ioErr;
            break;
        }
    }
    av_packet_free(&pkt);
    if (av_write_trailer(out.oc) < 0 && result == noErr) result = ioErr;
    return result;
}

}  // namespace qt
