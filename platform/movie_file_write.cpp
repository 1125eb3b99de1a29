// Movie services: writing a movie built with CreateMovieFile as a QuickTime
// file.  The muxer needs every track before it writes, so the samples are
// spooled while the movie is built: into the movie file itself, at the
// place where the muxer puts them (nothing is copied), or, when the movie
// file cannot take them, into an unnamed file beside it (copied here).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/media_internal.h"

namespace qt {

bool WriteAllAt(int fd, const uint8_t* p, int64_t n, int64_t at) {
    while (n > 0) {
        ssize_t w = pwrite(fd, p, size_t(n), off_t(at));
        if (w <= 0) return false;
        p += w;
        at += w;
        n -= w;
    }
    return true;
}

int BytesPerSoundFrame(const SampleDescription& d) {
    int bits = d.sampleSize > 0 ? d.sampleSize : 16;
    int ch = d.numChannels > 0 ? d.numChannels : 1;
    return ch * ((bits + 7) / 8);
}

namespace {
struct OutStream {
    Media media = nullptr;
    AVStream* st = nullptr;
    size_t next = 0;
};

struct OutputCloser {
    AVFormatContext* oc = nullptr;
    bool customIo = false;
    ~OutputCloser() {
        if (oc) {
            if (oc->pb && customIo) {
                av_freep(&oc->pb->buffer);
                avio_context_free(&oc->pb);
            } else if (oc->pb) {
                avio_closep(&oc->pb);
            }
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

// The streams of the movie's tracks that hold samples, in oc; the muxer's
// options in opts.
OSErr SetUpStreams(Movie movie, AVFormatContext* oc, std::vector<OutStream>* streams, AVDictionary** opts) {
    oc->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;  // keep our DV sample-entry codes
    TimeScale videoScale = 0;
    AVStream* firstVideo = nullptr;
    AVRational videoRate{0, 1};
    for (auto& t : movie->tracks) {
        Media m = t->media.get();
        if (!m || !m->source || m->source->samples.empty() || m->descriptions.empty()) continue;
        if (m->mediaType != fourcc::kVideoMedia && m->mediaType != fourcc::kSoundMedia) continue;
        AVStream* st = avformat_new_stream(oc, nullptr);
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
        streams->push_back({m, st, 0});
    }
    if (streams->empty()) return noErr;
    if (firstVideo) {
        std::string tc = TimecodeText(movie, videoRate);
        if (!tc.empty()) av_dict_set(&firstVideo->metadata, "timecode", tc.c_str(), 0);
    }
    if (videoScale > 0) av_dict_set_int(opts, "video_track_timescale", videoScale, 0);
    if (movie->timeScale > 0) av_dict_set_int(opts, "movie_timescale", movie->timeScale, 0);
    return noErr;
}

// ---------------------------------------------------------------- output
// Where the muxer's bytes go.  In place, the movie file already holds the
// samples from kInFileDataStart on; the muxer's own layout puts them right
// after its header.  Its header (up to the samples) is kept in memory, the
// bytes of the samples are not written again, and what follows them (the
// movie atom) is kept in memory too.  At the end the header goes before the
// samples with a "free" atom filling the room between, and the movie atom,
// its sample offsets moved by that room, after them.
struct MuxOutput {
    int fd = -1;
    bool inPlace = false;
    int64_t pos = 0;             // where the muxer writes next
    int64_t size = 0;            // the largest position written
    int64_t dataStart = -1;      // in place: where the muxer's samples begin (-1: not yet known)
    int64_t dataBytes = 0;       // in place: bytes of all samples
    std::vector<uint8_t> head;   // in place: the muxer's bytes before its samples
    std::vector<uint8_t> tail;   // in place: the muxer's bytes after its samples
    bool failed = false;

    static void Put(std::vector<uint8_t>* v, int64_t at, const uint8_t* p, int64_t n) {
        if (int64_t(v->size()) < at + n) v->resize(size_t(at + n), 0);
        std::memcpy(v->data() + at, p, size_t(n));
    }
    int Write(const uint8_t* buf, int n) {
        if (n < 0) return AVERROR(EINVAL);
        int64_t at = pos, left = n;
        const uint8_t* p = buf;
        while (left > 0 && !failed) {
            if (!inPlace) {
                int64_t done = 0;
                while (done < left) {
                    ssize_t w = pwrite(fd, p + done, size_t(left - done), off_t(at + done));
                    if (w <= 0) {
                        failed = true;
                        break;
                    }
                    done += w;
                }
                break;
            }
            if (dataStart < 0 || at < dataStart) {
                // The header: before the samples (their start is learnt
                // once the header is written).
                const int64_t end = dataStart < 0 ? at + left : std::min(at + left, dataStart);
                Put(&head, at, p, end - at);
                p += end - at;
                left -= end - at;
                at = end;
            } else if (at < dataStart + dataBytes) {
                // The samples are in the file already.
                const int64_t end = std::min(at + left, dataStart + dataBytes);
                p += end - at;
                left -= end - at;
                at = end;
            } else {
                Put(&tail, at - dataStart - dataBytes, p, left);
                at += left;
                left = 0;
            }
        }
        pos += n;
        size = std::max(size, pos);
        return failed ? AVERROR(EIO) : n;
    }
    int64_t Seek(int64_t offset, int whence) {
        if (whence & AVSEEK_SIZE) return size;
        whence &= ~AVSEEK_FORCE;
        const int64_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? pos + offset
                         : whence == SEEK_END ? size + offset : -1;
        if (to < 0) return AVERROR(EINVAL);
        pos = to;
        return pos;
    }
};

int WriteToOutput(void* opaque, uint8_t* buf, int n) { return static_cast<MuxOutput*>(opaque)->Write(buf, n); }
int64_t SeekInOutput(void* opaque, int64_t offset, int whence) {
    return static_cast<MuxOutput*>(opaque)->Seek(offset, whence);
}

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Adds `shift` to every chunk offset (stco, co64) of the atoms in
// [p, p + n); false when an atom is malformed or an offset overflows.
bool ShiftChunkOffsets(uint8_t* p, int64_t n, int64_t shift) {
    int64_t at = 0;
    while (at + 8 <= n) {
        uint64_t size = Be32(p + at);
        const uint32_t type = Be32(p + at + 4);
        int64_t header = 8;
        if (size == 1) {
            if (at + 16 > n) return false;
            size = uint64_t(Be32(p + at + 8)) << 32 | Be32(p + at + 12);
            header = 16;
        } else if (size == 0) {
            size = uint64_t(n - at);
        }
        if (size < uint64_t(header) || size > uint64_t(n - at)) return false;
        uint8_t* body = p + at + header;
        const int64_t bodySize = int64_t(size) - header;
        if (type == FourCC("moov") || type == FourCC("trak") || type == FourCC("mdia") ||
            type == FourCC("minf") || type == FourCC("stbl")) {
            if (!ShiftChunkOffsets(body, bodySize, shift)) return false;
        } else if (type == FourCC("stco") || type == FourCC("co64")) {
            const int entrySize = type == FourCC("stco") ? 4 : 8;
            if (bodySize < 8) return false;
            const uint32_t count = Be32(body + 4);
            if (8 + int64_t(count) * entrySize > bodySize) return false;
            for (uint32_t i = 0; i < count; ++i) {
                uint8_t* e = body + 8 + int64_t(i) * entrySize;
                if (entrySize == 4) {
                    const uint64_t v = uint64_t(Be32(e)) + uint64_t(shift);
                    if (v > UINT32_MAX) return false;
                    PutBe32(e, uint32_t(v));
                } else {
                    const uint64_t v = (uint64_t(Be32(e)) << 32 | Be32(e + 4)) + uint64_t(shift);
                    PutBe32(e, uint32_t(v >> 32));
                    PutBe32(e + 4, uint32_t(v));
                }
            }
        }
        at += int64_t(size);
    }
    return at == n;
}

constexpr OSErr kNotInPlace = 1;   // the layout could not be kept: write a copy

// Muxes the movie into out.  In place, a layout that the muxer does not
// keep gives kNotInPlace before anything is written to the file.
OSErr Mux(Movie movie, MuxOutput* out) {
    OutputCloser closer;
    if (avformat_alloc_output_context2(&closer.oc, nullptr, "mov", nullptr) < 0 || !closer.oc) return memFullErr;
    std::vector<OutStream> streams;
    AVDictionary* opts = nullptr;
    OSErr e = SetUpStreams(movie, closer.oc, &streams, &opts);
    if (e || streams.empty()) {
        av_dict_free(&opts);
        return e;
    }
    constexpr int kBufferBytes = 1 << 16;
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kBufferBytes));
    if (!buffer) {
        av_dict_free(&opts);
        return memFullErr;
    }
    closer.oc->pb = avio_alloc_context(buffer, kBufferBytes, 1, out, nullptr, WriteToOutput, SeekInOutput);
    if (!closer.oc->pb) {
        av_free(buffer);
        av_dict_free(&opts);
        return memFullErr;
    }
    closer.customIo = true;
    closer.oc->pb->seekable = AVIO_SEEKABLE_NORMAL;
    int r = avformat_write_header(closer.oc, &opts);
    av_dict_free(&opts);
    if (r < 0) return badDataFormat;
    avio_flush(closer.oc->pb);

    // Every sample, in the order of the spool in place (the order they lie
    // in the file), else by time.
    std::vector<std::pair<OutStream*, const SampleEntry*>> order;
    if (out->inPlace) {
        out->dataStart = avio_tell(closer.oc->pb);
        // The muxer's header must be a 20-byte "ftyp" and fit before the
        // samples, leaving room for a "free" atom.
        if (out->head.size() < 20 || Be32(out->head.data()) != 20 || Be32(out->head.data() + 4) != FourCC("ftyp") ||
            kInFileDataStart - out->dataStart < 8)
            return kNotInPlace;
        for (OutStream& o : streams)
            for (const SampleEntry& s : o.media->source->samples) order.emplace_back(&o, &s);
        std::sort(order.begin(), order.end(),
                  [](const auto& a, const auto& b) { return a.second->offset < b.second->offset; });
        // Samples of media that are not written as streams (a timecode
        // sample, spooled last) lie after the others.
        for (const auto& o : order)
            out->dataBytes = std::max(out->dataBytes, o.second->offset + o.second->size - movie->spoolBase);
    } else {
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
            order.emplace_back(pick, &pick->media->source->samples[pick->next++]);
        }
    }

    AVPacket* pkt = av_packet_alloc();
    if (!pkt) return memFullErr;
    std::vector<uint8_t> bytes;
    OSErr result = noErr;
    for (const auto& [stream, entry] : order) {
        const SampleEntry& s = *entry;
        if (out->inPlace) {
            // The bytes are in the file already: the muxer must put them
            // where they are.
            if (avio_tell(closer.oc->pb) != out->dataStart + (s.offset - movie->spoolBase)) {
                result = kNotInPlace;
                break;
            }
            if (av_new_packet(pkt, int(s.size)) < 0) {
                result = memFullErr;
                break;
            }
            if (s.size > 0) std::memset(pkt->data, 0, size_t(s.size));
        } else {
            if (!ReadSampleBytes(*stream->media->source, s, &bytes)) {
                result = ioErr;
                break;
            }
            if (av_new_packet(pkt, int(bytes.size())) < 0) {
                result = memFullErr;
                break;
            }
            if (!bytes.empty()) std::memcpy(pkt->data, bytes.data(), bytes.size());
        }
        pkt->stream_index = stream->st->index;
        pkt->pts = pkt->dts = s.time;
        pkt->duration = s.duration * s.count;
        if (s.sync) pkt->flags |= AV_PKT_FLAG_KEY;
        r = av_write_frame(closer.oc, pkt);
        av_packet_unref(pkt);
        if (r < 0) {
            result = ioErr;
            break;
        }
    }
    av_packet_free(&pkt);
    if (result == noErr && out->inPlace && avio_tell(closer.oc->pb) != out->dataStart + out->dataBytes)
        result = kNotInPlace;
    if (result != noErr) return result;
    if (av_write_trailer(closer.oc) < 0) return ioErr;
    avio_flush(closer.oc->pb);
    return out->failed ? ioErr : noErr;
}

// Puts the header and the movie atom that Mux kept in memory around the
// samples in the movie file.
OSErr FinishInPlace(Movie movie, MuxOutput* out) {
    const int64_t room = kInFileDataStart - out->dataStart;   // the "free" atom
    // The "mdat" atom ("wide" and a 32-bit "mdat", or one 64-bit "mdat")
    // may hold more than the samples (the muxer's own timecode sample): the
    // atoms after it begin further into the tail.
    if (int64_t(out->head.size()) < out->dataStart) out->head.resize(size_t(out->dataStart), 0);
    const uint8_t* h = out->head.data();
    int64_t mdatPos = 20, mdatSize = 0;
    if (out->dataStart >= 36 && Be32(h + 24) == FourCC("wide") && Be32(h + 32) == FourCC("mdat")) {
        mdatPos = 28;
        mdatSize = Be32(h + 28);
    } else if (out->dataStart >= 36 && Be32(h + 20) == 1 && Be32(h + 24) == FourCC("mdat")) {
        mdatSize = int64_t(uint64_t(Be32(h + 28)) << 32 | Be32(h + 32));
    }
    const int64_t moovAt = mdatPos + mdatSize - (out->dataStart + out->dataBytes);
    if (mdatSize <= 0 || moovAt < 0 || moovAt > int64_t(out->tail.size()) ||
        !ShiftChunkOffsets(out->tail.data() + moovAt, int64_t(out->tail.size()) - moovAt, room))
        return kNotInPlace;
    std::vector<uint8_t> head(size_t(kInFileDataStart), 0);
    std::memcpy(head.data(), out->head.data(), 20);
    PutBe32(head.data() + 20, uint32_t(room));
    PutBe32(head.data() + 24, FourCC("free"));
    const int64_t rest = out->dataStart - 20;   // "wide", the "mdat" header and what the muxer put before the samples
    std::memcpy(head.data() + 20 + room, out->head.data() + 20, size_t(rest));
    const int64_t end = kInFileDataStart + out->dataBytes;
    if (!WriteAllAt(movie->spoolFd, head.data(), int64_t(head.size()), 0) ||
        !WriteAllAt(movie->spoolFd, out->tail.data(), int64_t(out->tail.size()), end) ||
        ftruncate(movie->spoolFd, off_t(end + int64_t(out->tail.size()))) != 0)
        return ioErr;
    return noErr;
}

// A copy of the movie made in an unnamed file beside it, then copied over
// the movie file (the samples spooled in it are read before it is
// overwritten).
OSErr WriteCopy(Movie movie, int fd) {
    std::string dir = movie->spoolFolder;
    if (dir.empty()) {
        const size_t slash = movie->path.find_last_of('/');
        dir = slash == std::string::npos ? "." : slash == 0 ? "/" : movie->path.substr(0, slash);
    }
    int tmp = -1;
#ifdef O_TMPFILE
    tmp = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (tmp < 0) {
        std::string tmpl = dir + "/.movieXXXXXX";
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        tmp = mkstemp(name.data());
        if (tmp >= 0) unlink(name.data());
    }
    if (tmp < 0) return wrPermErr;
    MuxOutput copy;
    copy.fd = tmp;
    OSErr e = Mux(movie, &copy);
    if (e == noErr) {
        std::vector<uint8_t> block(size_t(1) << 20);
        int64_t at = 0;
        for (;;) {
            const ssize_t n = pread(tmp, block.data(), block.size(), off_t(at));
            if (n < 0) {
                e = ioErr;
                break;
            }
            if (n == 0) break;
            if (!WriteAllAt(fd, block.data(), n, at)) {
                e = ioErr;
                break;
            }
            at += n;
        }
        if (e == noErr && ftruncate(fd, off_t(at)) != 0) e = ioErr;
    }
    close(tmp);
    return e;
}
}  // namespace

OSErr WriteMovieFile(Movie movie, const std::string& path) {
    if (movie->spoolInFile) {
        MuxOutput out;
        out.fd = movie->spoolFd;
        out.inPlace = true;
        OSErr e = Mux(movie, &out);
        if (e == noErr) e = FinishInPlace(movie, &out);
        if (e != kNotInPlace) return e;
        return WriteCopy(movie, movie->spoolFd);
    }
    bool any = false;
    for (auto& t : movie->tracks)
        any = any || (t->media && t->media->source && !t->media->source->samples.empty());
    if (!any) return noErr;  // nothing was added: the file stays as it is
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return wrPermErr;
    MuxOutput out;
    out.fd = fd;
    const OSErr e = Mux(movie, &out);
    close(fd);
    return e;
}

}  // namespace qt
