// Movie services: exporting a movie to a new file (samples copied unchanged).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "platform/media_internal.h"

namespace qt {

namespace {
// The chooser and the default progress handler are shared by the whole process and are read or
// written only under lock.
struct ExportHook {
    std::mutex lock;
    ExportFileChooser chooser;
    MovieProgressProc progress;
};
ExportHook& Hook() {
    static ExportHook h;  // installed by the application or the test driver
    return h;
}

// On every return path Remux leaves this holder to close the input, close the output's IO if it
// was opened, free the output context and free the packet.
struct Contexts {
    AVFormatContext* in = nullptr;
    AVFormatContext* out = nullptr;
    AVPacket* pkt = nullptr;
    ~Contexts() {
        avformat_close_input(&in);
        if (out) {
            if (out->pb) avio_closep(&out->pb);
            avformat_free_context(out);
        }
        av_packet_free(&pkt);
    }
};

// Without a progress proc every report succeeds. The operation argument is always 0.
OSErr Report(Movie movie, int16_t message, Fixed percent) {
    if (!movie->progress) return noErr;
    return movie->progress(movie, message, 0, percent);
}

OSErr Remux(Movie movie, Track onlyTrack, const std::string& src, const std::string& dst) {
    Contexts c;
    if (avformat_open_input(&c.in, src.c_str(), nullptr, nullptr) < 0) return couldNotResolveDataRef;
    if (avformat_find_stream_info(c.in, nullptr) < 0) return badDataFormat;
    // The output container is guessed from the destination's name, falling back to "mov".
    const AVOutputFormat* of = av_guess_format(nullptr, dst.c_str(), nullptr);
    if (!of) of = av_guess_format("mov", nullptr, nullptr);
    if (avformat_alloc_output_context2(&c.out, of, nullptr, dst.c_str()) < 0 || !c.out) return memFullErr;
    // The map takes each input stream to its output stream index; -1 marks a dropped stream. Only
    // audio and video are kept, attached pictures are skipped, and onlyTrack narrows the copy to
    // its own stream.
    std::vector<int> map(c.in->nb_streams, -1);
    for (unsigned i = 0; i < c.in->nb_streams; ++i) {
        AVStream* is = c.in->streams[i];
        AVMediaType type = is->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
        if (is->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        if (onlyTrack && onlyTrack->streamIndex != int(i)) continue;
        AVStream* os = avformat_new_stream(c.out, nullptr);
        if (!os || avcodec_parameters_copy(os->codecpar, is->codecpar) < 0) return memFullErr;
        // The tag is cleared so that the output muxer chooses one valid for its container.
        os->codecpar->codec_tag = 0;
        os->time_base = is->time_base;
        os->avg_frame_rate = is->avg_frame_rate;
        av_dict_copy(&os->metadata, is->metadata, 0);
        map[i] = os->index;
    }
    if (c.out->nb_streams == 0) return trackNotInMovie;
    if (avio_open(&c.out->pb, dst.c_str(), AVIO_FLAG_WRITE) < 0) return wrPermErr;
    if (avformat_write_header(c.out, nullptr) < 0) return badDataFormat;
    c.pkt = av_packet_alloc();
    if (!c.pkt) return memFullErr;
    const int64_t total = c.in->duration > 0 ? c.in->duration : 0;
    OSErr result = noErr;
    int64_t count = 0;
    while (av_read_frame(c.in, c.pkt) >= 0) {
        unsigned si = unsigned(c.pkt->stream_index);
        if (si >= map.size() || map[si] < 0) {
            av_packet_unref(c.pkt);
            continue;
        }
        AVStream* is = c.in->streams[si];
        AVStream* os = c.out->streams[map[si]];
        // The progress time is taken from the dts in microsecond units, before the packet is
        // rescaled to the output time base.
        int64_t t = c.pkt->dts != AV_NOPTS_VALUE ? av_rescale_q(c.pkt->dts, is->time_base, AV_TIME_BASE_Q) : 0;
        av_packet_rescale_ts(c.pkt, is->time_base, os->time_base);
        c.pkt->stream_index = map[si];
        c.pkt->pos = -1;
        int r = av_interleaved_write_frame(c.out, c.pkt);
        av_packet_unref(c.pkt);
        if (r < 0) {
            result = ioErr;
            break;
        }
        // Progress is reported every 16 packets. For example, t at half of total gives kFixed1/2,
        // capped at kFixed1. Any result other than noErr from the progress proc cancels the copy.
        if ((++count & 15) == 0 && total > 0) {
            Fixed pct = Fixed(std::min<int64_t>(kFixed1, av_rescale(std::max<int64_t>(t, 0), kFixed1, total)));
            if (Report(movie, movieProgressUpdatePercent, pct) != noErr) {
                result = userCanceledErr;
                break;
            }
        }
    }
    // The trailer is written even after a failed copy, but its own failure is reported only when
    // nothing failed before it.
    if (av_write_trailer(c.out) < 0 && result == noErr) result = ioErr;
    return result;
}
}  // namespace

void SetExportFileChooser(ExportFileChooser chooser) {
    ExportHook& h = Hook();
    std::lock_guard<std::mutex> g(h.lock);
    h.chooser = std::move(chooser);
}

void SetDefaultMovieProgressHandler(MovieProgressProc handler) {
    ExportHook& h = Hook();
    std::lock_guard<std::mutex> g(h.lock);
    h.progress = std::move(handler);
}

MovieProgressProc DefaultMovieProgressProc() {
    // The handler is looked up on each call, so one installed later is still used. It is copied
    // under lock and called outside it, so a handler can replace itself without deadlocking on the
    // non-recursive mutex.
    return [](Movie movie, int16_t message, int16_t operation, Fixed percent) -> OSErr {
        MovieProgressProc handler;
        {
            ExportHook& h = Hook();
            std::lock_guard<std::mutex> g(h.lock);
            handler = h.progress;
        }
        return handler ? handler(movie, message, operation, percent) : noErr;
    };
}

void SetMovieProgressProc(Movie movie, MovieProgressProc proc) {
    if (movie) movie->progress = std::move(proc);
}

OSErr ConvertMovieToFile(Movie movie, Track onlyTrack, const FSSpec* outputFile, OSType, OSType, int16_t,
                         int16_t* resId, int32_t flags, ComponentInstance) {
    if (!movie) return Fail(invalidMovie);
    if (resId) *resId = 0;
    // The single track, if given, must belong to this movie.
    if (onlyTrack && onlyTrack->movie != movie) return Fail(invalidTrack);
    if (movie->path.empty() || movie->writable) return Fail(unimpErr);  // only movies read from a file
    std::string dst;
    // The given spec is used when movieFileSpecValid is set or the settings-dialog flag is clear;
    // otherwise the chooser supplies the path.
    if (outputFile && (flags & movieFileSpecValid || !(flags & showUserSettingsDialog)))
        dst = outputFile->path;
    if (dst.empty()) {
        ExportFileChooser chooser;
        {
            ExportHook& h = Hook();
            std::lock_guard<std::mutex> g(h.lock);
            chooser = h.chooser;
        }
        std::optional<std::string> answer = chooser ? chooser(movie) : std::nullopt;
        // A missing chooser, no answer or an empty path all count as the user cancelling.
        if (!answer || answer->empty()) return Fail(userCanceledErr);
        dst = *answer;
    }
    // Exporting onto the source file is refused, because Remux reads the source while it writes.
    if (dst == movie->path) return Fail(paramErr);
    struct stat sb;
    if (stat(dst.c_str(), &sb) == 0) {
        // An existing destination is replaced only when the delete flag is set.
        if (!(flags & createMovieFileDeleteCurFileFlag)) return Fail(dupFNErr);
        if (unlink(dst.c_str()) != 0) return Fail(wrPermErr);
    }
    OSErr e = Report(movie, movieProgressOpen, 0);
    if (e == noErr) {
        e = Remux(movie, onlyTrack, movie->path, dst);
        if (e == noErr) e = Report(movie, movieProgressUpdatePercent, kFixed1);
        // Once the open report has succeeded, the close report is always sent, and its result is
        // ignored.
        Report(movie, movieProgressClose, kFixed1);
    } else {
        e = userCanceledErr;
    }
    // On any failure, including a cancel, the partly written destination is removed.
    if (e != noErr) unlink(dst.c_str());
    return Fail(e);
}

}  // namespace qt
