// Movie services: opening movie files for reading.  The demuxer is used once
// to learn the tracks and the sample tables; sample bytes are then read from
// the file directly (or from memory for small files the demuxer cannot index).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/media_internal.h"

namespace qt {

// The source owns its descriptor and closes it here, only when it is non-negative.
// OpenMovieForReading hands it the descriptor it opened, and each raw sound track gets its own
// duplicate.
FileSampleSource::~FileSampleSource()
{
    if (fd_ >= 0)
        close(fd_);
}

// Loops because pread may return fewer bytes than asked. An error or end of file (n == 0) before
// `size` bytes have arrived gives false. pread leaves the file position alone, so sources sharing
// a descriptor do not disturb each other. A size of 0 returns true without reading.
bool FileSampleSource::Read(int64_t offset, void* dst, int64_t size)
{
    auto* p = static_cast<uint8_t*>(dst);
    while (size > 0) {
        ssize_t n = pread(fd_, p, size_t(size), off_t(offset));
        if (n <= 0)
            return false;
        p += n;
        offset += n;
        size -= n;
    }
    return true;
}

namespace {


// Serves sample bytes from a vector filled while scanning packets, for files whose samples have no
// usable place in the file.
class MemorySource : public SampleSource {
public:
    std::vector<uint8_t> bytes;
    bool Read(int64_t offset, void* dst, int64_t size) override {
        // The whole range must lie inside `bytes`. With 10 bytes, offset 8 and size 2 succeed,
        // while offset 8 and size 3 fail.
        if (offset < 0 || size < 0 || uint64_t(offset + size) > bytes.size()) return false;
        std::memcpy(dst, bytes.data() + offset, size_t(size));
        return true;
    }
};

// Closes the demuxer context when OpenMovieForReading leaves, so every early error return releases
// it too.
struct FormatCloser {
    AVFormatContext* fmt = nullptr;
    ~FormatCloser() { avformat_close_input(&fmt); }
};

// An enum field of the stream parameters, which a decoder may have filled
// with a value of the stream that is none of the enum's: read as the int it
// is, and `unknown` unless it lies below `count`.
template <class E>
int KnownOr(const E& field, int count, int unknown) {
    static_assert(sizeof(E) == sizeof(int));
    int v = 0;
    // Example: with count 3, a stored 2 stays 2, while a stored 5 or -1 gives `unknown`.
    std::memcpy(&v, &field, sizeof v);
    return v >= 0 && v < count ? v : unknown;
}

// Substring match, so a demuxer name listing several formats, such as "mov,mp4", counts as "mov".
// A null name gives false.
bool Contains(const char* name, const char* what) { return name && std::strstr(name, what); }

// The container kind chooses how sample tables are built, whether AVI chunk headers are skipped
// and whether QuickTime codec tags are kept.
enum class Container { Mov, Avi, RawDv, Other };

// Sample table of one stream from the demuxer's index.  AVI index positions
// point at the chunk header.
void TableFromIndex(AVStream* st, Container kind, int fd, int64_t fileSize,
                    std::vector<SampleEntry>* out) {
    int n = avformat_index_get_entries_count(st);
    const AVRational tb = st->time_base;
    int64_t ts0 = 0;
    // The time of the first sample left out (a cut or damaged file): where
    // the last whole sample ends.
    TimeValue cutAt = -1;
    for (int i = 0; i < n; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(st, i);
        if (!e) break;
        // Times are taken relative to the first entry and multiplied by the time base numerator,
        // so one unit is 1/den second. With time base 1001/30000 and timestamps 5 and 6, the times
        // become 0 and 1001.
        if (i == 0) ts0 = e->timestamp;
        SampleEntry s;
        s.offset = e->pos;
        s.size = e->size;
        s.time = (e->timestamp - ts0) * tb.num;
        s.sync = (e->flags & AVINDEX_KEYFRAME) != 0;
        // AVI chunks start with a 4-byte id and a 4-byte little-endian length. The offset skips
        // that header only when the stored length matches the index size; otherwise the index
        // position is kept.
        if (kind == Container::Avi) {
            uint8_t hdr[8];
            if (pread(fd, hdr, 8, off_t(e->pos)) == 8) {
                uint32_t len = uint32_t(hdr[4]) | uint32_t(hdr[5]) << 8 | uint32_t(hdr[6]) << 16 |
                               uint32_t(hdr[7]) << 24;
                if (int64_t(len) == e->size) s.offset = e->pos + 8;
            }
        }
        // The first entry reaching past the end of the file stops the table. Any later entries are
        // dropped even if they fit.
        if (s.offset < 0 || s.size < 0 || s.offset + s.size > fileSize) {  // whole samples only
            cutAt = s.time;
            break;
        }
        out->push_back(s);
    }
    // Durations from the next sample; the last from the stream's duration,
    // or, when the samples after it are left out, from the next one's time.
    for (size_t i = 0; i + 1 < out->size(); ++i)
        (*out)[i].duration = std::max<TimeValue>(0, (*out)[i + 1].time - (*out)[i].time);
    // Example for the last sample: times 0, 1001 and 2002 with a stream duration of 4 ticks of
    // 1001 give 4004 - 2002 = 2002.
    if (!out->empty()) {
        SampleEntry& last = out->back();
        TimeValue d = 0;
        if (cutAt >= 0)
            d = cutAt - last.time;
        else if (st->duration > 0 && st->duration != AV_NOPTS_VALUE)
            d = st->duration * tb.num - last.time;
        // With no usable end, the last sample repeats the previous duration, or takes one tick
        // when it is alone.
        if (d <= 0) d = out->size() > 1 ? (*out)[out->size() - 2].duration : tb.num;
        // Never below 1, so every kept sample advances time.
        last.duration = std::max<TimeValue>(1, d);
    }
}

// Sound chunks: counts in sample frames, times accumulated.
void SoundChunks(std::vector<SampleEntry>* table, int bytesPerFrame) {
    // Expects a positive bytes-per-frame. Each chunk's byte size becomes a frame count, the size
    // is trimmed to whole frames, and times become the running frame total. Chunks smaller than
    // one frame are dropped. With 4 bytes per frame, a 4098-byte chunk gives count 1024 and size
    // 4096.
    TimeValue t = 0;
    std::vector<SampleEntry> out;
    for (SampleEntry e : *table) {
        e.count = e.size / bytesPerFrame;
        if (e.count <= 0) continue;
        e.size = e.count * bytesPerFrame;
        e.time = t;
        e.duration = 1;
        e.sync = true;
        t += e.count;
        out.push_back(e);
    }
    table->swap(out);
}

}  // namespace

// ---------------------------------------------------------------- streamed sound
StreamedSound::StreamedSound(std::string path, int streamIndex, int channels, int rate)
    : path_(std::move(path)), stream_(streamIndex), channels_(channels), rate_(rate) {}

// Releases the demuxer, decoder, converter, layout, packet and frame that Restart and FitConverter
// set up.
StreamedSound::~StreamedSound() {
    avformat_close_input(&fmt_);
    avcodec_free_context(&dec_);
    swr_free(&swr_);
    av_channel_layout_uninit(&swrLayout_);
    av_packet_free(&pkt_);
    av_frame_free(&frame_);
}

// Opens a separate demuxer and decoder on the first call, then positions decoding at `time`,
// counted in frames at rate_. A freshly opened stream asked for time 0 is already at its start and
// returns at once. Otherwise the decoder is flushed, so nothing decoded before the seek leaks into
// the buffer.
OSErr StreamedSound::Restart(int64_t time) {
    buf_.clear();
    eof_ = false;
    if (!fmt_) {
        if (avformat_open_input(&fmt_, path_.c_str(), nullptr, nullptr) < 0) return couldNotResolveDataRef;
        if (avformat_find_stream_info(fmt_, nullptr) < 0 || stream_ >= int(fmt_->nb_streams))
            return badDataFormat;
        AVStream* st = fmt_->streams[stream_];
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec) return noCodecErr;
        dec_ = avcodec_alloc_context3(codec);
        pkt_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (!dec_ || !pkt_ || !frame_) return memFullErr;
        if (avcodec_parameters_to_context(dec_, st->codecpar) < 0 || avcodec_open2(dec_, codec, nullptr) < 0)
            return noCodecErr;
        bufStart_ = 0;
        startKnown_ = true;
        if (time == 0) return noErr;
    }
    AVStream* st = fmt_->streams[stream_];
    avcodec_flush_buffers(dec_);
    if (time == 0) {
        avformat_seek_file(fmt_, -1, INT64_MIN, 0, 0, 0);
        bufStart_ = 0;
        startKnown_ = true;
        return noErr;
    }
    // Frames are rescaled to the stream time base. At rate 48000 with time base 1/1000, time 96000
    // becomes 2000.
    int64_t ts = av_rescale_q(time, AVRational{1, rate_}, st->time_base);
    // A backward seek lands at or before the target, and bufStart_ stays unknown until the first
    // decoded frame. If the seek fails, decoding restarts from the top at 0.
    if (av_seek_frame(fmt_, stream_, ts, AVSEEK_FLAG_BACKWARD) < 0) {
        avformat_seek_file(fmt_, -1, INT64_MIN, 0, 0, 0);
        bufStart_ = 0;
        startKnown_ = true;
        return noErr;
    }
    startKnown_ = false;
    return noErr;
}

// Appends one decoded frame's converted samples to buf_, or sets eof_. When the decoder wants
// input, packets of other streams are skipped. At the end of the demuxer a null packet drains the
// decoder, after which receive reports end of file. Errors other than EAGAIN give codecBadDataErr.
OSErr StreamedSound::DecodeMore() {
    for (;;) {
        int r = avcodec_receive_frame(dec_, frame_);
        if (r == 0) {
            // The first frame after a seek fixes the buffer's start from its timestamp in frames
            // at rate_. A missing timestamp counts as 0.
            if (!startKnown_) {
                int64_t pts = frame_->best_effort_timestamp;
                bufStart_ = pts == AV_NOPTS_VALUE
                                ? 0
                                : av_rescale_q(pts, fmt_->streams[stream_]->time_base, AVRational{1, rate_});
                startKnown_ = true;
            }
            if (!FitConverter()) {
                av_frame_unref(frame_);
                return codecErr;
            }
            int maxOut = swr_get_out_samples(swr_, frame_->nb_samples);
            // swr_get_out_samples bounds the output. When it fails, the input count plus 256 is
            // allowed instead.
            if (maxOut < 0) maxOut = frame_->nb_samples + 256;
            Convert(const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples, maxOut);
            av_frame_unref(frame_);
            return noErr;
        }
        if (r == AVERROR_EOF) {
            eof_ = true;
            return noErr;
        }
        if (r != AVERROR(EAGAIN)) return codecBadDataErr;
        // Feed the next packet of the stream.
        for (;;) {
            int rr = av_read_frame(fmt_, pkt_);
            if (rr < 0) {
                avcodec_send_packet(dec_, nullptr);
                break;
            }
            if (pkt_->stream_index == stream_) {
                avcodec_send_packet(dec_, pkt_);  // damaged packets are dropped by the decoder
                av_packet_unref(pkt_);
                break;
            }
            av_packet_unref(pkt_);
        }
    }
}

// Keeps the converter while the frame's format, rate and layout stay the same. On a change,
// samples the old converter still holds are flushed into buf_ before it is freed, so none are
// lost. Output is always interleaved signed 16-bit at rate_ with channels_ channels in the default
// layout.
bool StreamedSound::FitConverter() {
    if (swr_ && frame_->format == swrFormat_ && frame_->sample_rate == swrRate_ &&
        av_channel_layout_compare(&frame_->ch_layout, &swrLayout_) == 0)
        return true;
    if (swr_) {
        const int held = swr_get_out_samples(swr_, 0);
        if (held > 0) Convert(nullptr, 0, held);
        swr_free(&swr_);
    }
    av_channel_layout_uninit(&swrLayout_);
    // -1 marks that no converter is configured. The check above fails until setup succeeds.
    swrFormat_ = -1;
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, channels_);
    if (swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_S16, rate_, &frame_->ch_layout,
                            AVSampleFormat(frame_->format), frame_->sample_rate, 0, nullptr) < 0 ||
        swr_init(swr_) < 0 || av_channel_layout_copy(&swrLayout_, &frame_->ch_layout) < 0) {
        swr_free(&swr_);
        return false;
    }
    swrFormat_ = frame_->format;
    swrRate_ = frame_->sample_rate;
    return true;
}

// buf_ holds one element per channel sample. It is grown by the most the converter may write, then
// shrunk to what it did write. A null input with 0 samples flushes the converter.
void StreamedSound::Convert(const uint8_t** in, int inSamples, int maxOut) {
    size_t at = buf_.size();
    buf_.resize(at + size_t(maxOut) * size_t(channels_));
    uint8_t* outp[1] = {reinterpret_cast<uint8_t*>(buf_.data() + at)};
    int got = swr_convert(swr_, outp, maxOut, in, inSamples);
    buf_.resize(at + size_t(std::max(got, 0)) * size_t(channels_));
}

// Locks, so calls from several threads serialize. `time` and `maxSamples` count frames at rate_.
// It returns as many decoded frames from `time` on as are ready, which may be fewer at the end of
// the stream.
OSErr StreamedSound::Read(int64_t time, int64_t maxSamples, std::vector<uint8_t>* out, int64_t* got) {
    std::lock_guard<std::mutex> g(lock_);
    *got = 0;
    if (time < 0 || maxSamples <= 0) return paramErr;
    const int64_t have = int64_t(buf_.size()) / channels_;
    // Restarts when nothing is open, when `time` lies before the buffer, or when `time` lies more
    // than 4 seconds past the buffer's end. Shorter gaps are decoded through. At 44100 Hz with
    // 1000 frames buffered from 0, time 177401 restarts, while 100000 decodes on.
    if (!fmt_ || (startKnown_ && (time < bufStart_ || time > bufStart_ + have + int64_t(rate_) * 4))) {
        OSErr e = Restart(time);
        if (e) return e;
    }
    // Bounds the decode rounds at 1 << 20.
    for (int guard = 0; guard < 1 << 20; ++guard) {
        int64_t avail = int64_t(buf_.size()) / channels_;
        if (startKnown_ && (bufStart_ + avail >= time + maxSamples || eof_)) break;
        OSErr e = DecodeMore();
        if (e) return e;
        if (startKnown_ && bufStart_ > time) {  // the seek landed late: start over from the top
            OSErr re = Restart(0);
            if (re) return re;
        }
    }
    // Drop what lies before `time`, hand out what follows.
    int64_t avail = int64_t(buf_.size()) / channels_;
    // Example: bufStart_ 1000, time 1500 and 800 frames available give skip 500, leaving 300
    // frames.
    int64_t skip = std::clamp<int64_t>(time - bufStart_, 0, avail);
    buf_.erase(buf_.begin(), buf_.begin() + skip * channels_);
    bufStart_ += skip;
    avail -= skip;
    int64_t n = std::min(avail, maxSamples);
    // Output bytes are frames × channels × 2 for the 16-bit samples.
    out->resize(size_t(n) * size_t(channels_) * 2);
    if (n > 0) std::memcpy(out->data(), buf_.data(), out->size());
    *got = n;
    return noErr;
}

// ---------------------------------------------------------------- opening
OSErr OpenMovieForReading(const std::string& path, Movie* out) {
    *out = nullptr;
    // On failure nothing has been opened, so fnfErr returns directly. From the next line on,
    // fileSource owns the descriptor and closes it on every return.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fnfErr;
    auto fileSource = std::make_shared<FileSampleSource>(fd);
    struct stat sb;
    // The file size bounds every sample table built below.
    if (fstat(fd, &sb) != 0) return ioErr;
    const int64_t fileSize = sb.st_size;

    FormatCloser fc;
    AVDictionary* opts = nullptr;
    // Asks the QuickTime demuxer to ignore edit lists, so its index lists the samples as stored.
    av_dict_set(&opts, "ignore_editlist", "1", 0);
    int r = avformat_open_input(&fc.fmt, path.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (r < 0) return noMovieFound;
    if (avformat_find_stream_info(fc.fmt, nullptr) < 0) return badDataFormat;
    // An empty name when no input format is known classifies the file as Other.
    const char* fmtName = fc.fmt->iformat ? fc.fmt->iformat->name : "";
    Container kind = Contains(fmtName, "mov") ? Container::Mov
                     : Contains(fmtName, "avi") ? Container::Avi
                     : std::strcmp(fmtName, "dv") == 0 ? Container::RawDv
                                                        : Container::Other;

    auto movie = std::make_unique<MovieObject>();
    movie->path = path;

    // Small files the demuxer does not index (still pictures, ...): keep the packets.
    std::shared_ptr<MemorySource> memory;
    std::vector<std::vector<SampleEntry>> scanned(fc.fmt->nb_streams);
    bool needScan = false;
    // A scan is needed when any video stream lies in an Other container or has an empty index. Raw
    // DV never needs one, since its frames are laid out at fixed size.
    for (unsigned i = 0; i < fc.fmt->nb_streams; ++i) {
        AVStream* st = fc.fmt->streams[i];
        // Only the QuickTime and AVI indexes list every sample with its place.
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            (kind == Container::Other || avformat_index_get_entries_count(st) == 0) && kind != Container::RawDv)
            needScan = true;
    }
    // Reads every packet once and copies video packet bytes into memory, offsets pointing into
    // that buffer. More than 512 MiB fails the open with badDataFormat. Once set, every video
    // stream uses the scanned table, indexed or not.
    if (needScan) {
        memory = std::make_shared<MemorySource>();
        AVPacket* pkt = av_packet_alloc();
        if (!pkt) return memFullErr;
        while (av_read_frame(fc.fmt, pkt) >= 0) {
            unsigned si = unsigned(pkt->stream_index);
            if (si < scanned.size() && fc.fmt->streams[si]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
                if (memory->bytes.size() + size_t(pkt->size) > (size_t(512) << 20)) {
                    av_packet_free(&pkt);
                    return badDataFormat;
                }
                SampleEntry e;
                e.offset = int64_t(memory->bytes.size());
                e.size = pkt->size;
                // The times follow from the durations (below).  A duration
                // longer than a sample table's 32 bits can hold counts as
                // one unit, as a missing one does.
                AVRational tb = fc.fmt->streams[si]->time_base;
                int64_t d = 0;
                // Durations are in time base numerator units. Missing, overflowing or over-32-bit
                // values become one tick (tb.num).
                e.duration = pkt->duration > 0 && !__builtin_mul_overflow(pkt->duration, int64_t(tb.num), &d) &&
                                     d <= INT32_MAX
                                 ? d
                                 : tb.num;
                e.sync = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
                memory->bytes.insert(memory->bytes.end(), pkt->data, pkt->data + pkt->size);
                scanned[si].push_back(e);
            }
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        for (auto& table : scanned) {  // times from 0, one after another
            TimeValue t = 0;
            for (SampleEntry& e : table) {
                e.time = t;
                t += e.duration;
            }
        }
    }

    for (unsigned i = 0; i < fc.fmt->nb_streams; ++i) {
        AVStream* st = fc.fmt->streams[i];
        AVCodecParameters* par = st->codecpar;
        // Attached pictures are skipped and get no track.
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        auto track = std::make_unique<TrackObject>();
        track->movie = movie.get();
        auto media = std::make_unique<MediaObject>();
        media->track = track.get();
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            media->mediaType = fourcc::kVideoMedia;
            std::shared_ptr<SampleSource> src;
            std::vector<SampleEntry> table;
            AVRational tb = st->time_base;
            // Raw DV frames have the fixed size of the profile read from the file's first bytes.
            // The table covers whole frames only: a frame size of 120000 in a 250000-byte file
            // gives 2 frames.
            if (kind == Container::RawDv) {
                uint8_t head[DV_PROFILE_BYTES];
                if (pread(fd, head, sizeof head, 0) != ssize_t(sizeof head)) continue;
                const AVDVProfile* p = av_dv_frame_profile(nullptr, head, sizeof head);
                if (!p) continue;
                tb = p->time_base;
                for (int64_t k = 0; (k + 1) * p->frame_size <= fileSize; ++k) {
                    SampleEntry e;
                    e.offset = k * p->frame_size;
                    e.size = p->frame_size;
                    e.time = k * tb.num;
                    e.duration = tb.num;
                    table.push_back(e);
                }
                src = fileSource;
            } else if (memory) {
                table = scanned[i];
                src = memory;
            } else {
                TableFromIndex(st, kind, fd, fileSize, &table);
                src = fileSource;
            }
            // Streams with no whole sample or with an unusable time base get no track.
            if (table.empty()) continue;  // nothing whole to show
            if (tb.den <= 0 || tb.num <= 0) continue;
            // Sample times and durations are in time base numerator units, so the denominator is
            // the media time scale.
            media->timeScale = tb.den;
            // One shared view of the table for this media.
            struct View : SampleSource {
                std::shared_ptr<SampleSource> base;
                bool Read(int64_t o, void* d, int64_t s) override { return base->Read(o, d, s); }
            };
            auto view = std::make_shared<View>();
            view->base = src;
            view->samples = std::move(table);
            media->source = view;

            auto cp = std::make_shared<CodecParameters>();
            cp->mediaType = AVMEDIA_TYPE_VIDEO;
            cp->codecId = par->codec_id;
            cp->width = par->width;
            cp->height = par->height;
            cp->pixFmt = par->format;
            cp->sampleAspect = par->sample_aspect_ratio;
            cp->bitsPerCodedSample = par->bits_per_coded_sample;
            // Enum fields outside the known values fall back to unknown or unspecified.
            cp->fieldOrder = KnownOr(par->field_order, AV_FIELD_BT + 1, AV_FIELD_UNKNOWN);
            cp->colorRange = KnownOr(par->color_range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED);
            cp->colorSpace = KnownOr(par->color_space, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED);
            cp->colorPrimaries = KnownOr(par->color_primaries, AVCOL_PRI_NB, AVCOL_PRI_UNSPECIFIED);
            cp->colorTrc = KnownOr(par->color_trc, AVCOL_TRC_NB, AVCOL_TRC_UNSPECIFIED);
            if (par->extradata_size > 0)
                cp->extradata.assign(par->extradata, par->extradata + par->extradata_size);
            // For DV, the profile of the first frame overrides the stream's size and pixel format,
            // and supplies the DSF flag.
            if (par->codec_id == AV_CODEC_ID_DVVIDEO) {
                std::vector<uint8_t> first;
                if (ReadSampleBytes(*view, view->samples[0], &first)) {
                    const AVDVProfile* p = av_dv_frame_profile(nullptr, first.data(), unsigned(first.size()));
                    if (p) {
                        cp->width = p->width;
                        cp->height = p->height;
                        cp->pixFmt = p->pix_fmt;
                        cp->dvProfileDsf = p->dsf;
                    }
                }
            }
            cp->source = view;
            cp->decoder = NewDecoderSession();
            OSType cType = 0;
            // A QuickTime codec tag is byte-reversed so its first character becomes the high byte
            // of the OSType.
            if (kind == Container::Mov && par->codec_tag) {
                uint32_t t = par->codec_tag;
                cType = (OSType(t & 0xff) << 24) | (OSType((t >> 8) & 0xff) << 16) |
                        (OSType((t >> 16) & 0xff) << 8) | OSType(t >> 24);
            }
            // Without a tag, the type is derived from the codec, size, pixel format and DSF flag.
            if (!cType) cType = CodecTypeFor(cp->codecId, cp->width, cp->height, cp->pixFmt, cp->dvProfileDsf);
            // A copy of the stream parameters carrying the corrected size and format, for the
            // description only.
            AVCodecParameters shown = *par;
            shown.width = cp->width;
            shown.height = cp->height;
            shown.format = cp->pixFmt;
            SampleDescription desc;
            DescribeVideo(&shown, cType, cp, &desc);
            media->descriptions.push_back(desc);
            // Track size is stored as 16.16 fixed point.
            track->width = Fixed(desc.width) << 16;
            track->height = Fixed(desc.height) << 16;
            // The movie box comes from the first video track only.
            if (movie->box.right == 0) {
                movie->box.right = desc.width;
                movie->box.bottom = desc.height;
            }
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            int channels = par->ch_layout.nb_channels;
            int rate = par->sample_rate;
            // Audio needs 1 to 64 channels and a positive rate, or it gets no track.
            if (channels <= 0 || channels > 64 || rate <= 0) continue;
            media->mediaType = fourcc::kSoundMedia;
            media->timeScale = rate;
            track->volume = 0x100;
            SampleDescription desc;
            desc.descSize = 36;
            desc.numChannels = int16_t(channels);
            // The description's sample rate is 16.16 fixed point.
            desc.sampleRate = uint32_t(uint64_t(rate) << 16);
            OSType fmt = SoundFormatFor(par->codec_id);
            int bits = av_get_bits_per_sample(par->codec_id);
            std::vector<SampleEntry> table;
            // Raw sample tables are built only for QuickTime and AVI with a known sound format and
            // a fixed bit depth. Their chunks become frame counts.
            if (fmt && bits > 0 && (kind == Container::Mov || kind == Container::Avi)) {
                TableFromIndex(st, kind, fd, fileSize, &table);
                SoundChunks(&table, channels * bits / 8);
            }
            if (!table.empty()) {
                desc.dataFormat = fmt;
                desc.sampleSize = int16_t(bits);
                // Raw sound reads through its own duplicate descriptor.
                auto view = std::make_shared<FileSampleSource>(dup(fd));
                view->samples = std::move(table);
                media->source = view;
            } else {
                // Decoded on the fly to 16-bit PCM.
                desc.dataFormat = FourCC("sowt");
                desc.sampleSize = 16;
                // Otherwise the stream is decoded on demand to 16-bit little-endian PCM. The media
                // source holds no bytes, and samples come from `streamed`.
                media->streamed = std::make_unique<StreamedSound>(path, int(i), channels, rate);
                int64_t dur = 0;
                // Duration in frames at the sample rate, from the stream duration or else the
                // container's microseconds. For example, 2,500,000 µs at 48000 Hz gives 120000.
                if (st->duration > 0 && st->duration != AV_NOPTS_VALUE)
                    dur = av_rescale_q(st->duration, st->time_base, AVRational{1, rate});
                else if (fc.fmt->duration > 0)
                    dur = av_rescale(fc.fmt->duration, rate, AV_TIME_BASE);
                media->streamedDuration = dur;
                media->source = std::make_shared<MemorySource>();
            }
            auto cp = std::make_shared<CodecParameters>();
            cp->mediaType = AVMEDIA_TYPE_AUDIO;
            cp->codecId = PcmCodecForFormat(desc.dataFormat, desc.sampleSize);
            desc.codec = cp;
            media->descriptions.push_back(desc);
        } else {
            continue;
        }
        track->media = std::move(media);
        track->inserted = true;
        track->streamIndex = int(i);
        movie->tracks.push_back(std::move(track));
    }
    // A file with no usable video or audio stream is not a movie.
    if (movie->tracks.empty()) return noMovieFound;
    // The movie's time scale is that of its first picture track.
    for (auto& t : movie->tracks)
        if (t->media->mediaType == fourcc::kVideoMedia) {
            movie->timeScale = t->media->timeScale;
            break;
        }
    *out = movie.release();
    return noErr;
}

}  // namespace qt
