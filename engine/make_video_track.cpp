// CMovieEngine::MakeVideoTrack: the video track of a QuickTime output around
// the frame loop that the options choose, and the timecode track beside it.
#include <memory>

#include "engine/cadence_rates.h"
#include "engine/frame_sink.h"
#include "engine/movie_engine.h"
#include "engine/output_video_track.h"
#include "engine/process_options.h"
#include "engine/run_control.h"
#include "engine/source_info.h"
#include "engine/timecode_track.h"
#include "engine/user_interface.h"

int CMovieEngine::MakeVideoTrack(qt::Movie outMovie, int width, int height)
{
    const ProcessOptions& o = Options();
    const RunSettings& run = RunValues();
    qt::Track track = nullptr;
    qt::Media media = nullptr;
    std::unique_ptr<MediaFrameSink> sink;
    if (outMovie) {
        media = NewVideoTrackMedia(outMovie, o.ResizeOn ? o.ResizeWidth : width, o.ResizeOn ? o.ResizeHeight : height,
                                   run.OutputTimeScale, &track);
        if (!media)
            return 0;
        sink = std::make_unique<MediaFrameSink>(media, run.OutputFrameDuration);
        loopSink_ = sink.get();
    }

    int result = 0;
    if (CadenceModeOf(o) != CadenceMode::None)
        result = Process24PFrames(height, width);
    else if (o.FilmMotion24P)
        result = ProcessFrameGroups(height, width);
    else
        result = ProcessFrames(height, width);

    if (outMovie) {
        loopSink_ = nullptr;
        // After a stop or a failure too: the movie keeps what was written.
        const bool failed = !result || RunFlags().RunFailed;
        if (!EndVideoTrackMedia(track, media, failed))
            result = 0;
        if (result && sourceTimecode_.Found)
            AddTimecodeTrack(outMovie, qt::fourcc::kVideoMedia, sourceTimecode_, run.OutputTimeScale,
                             run.OutputFrameDuration);
    }
    return result;
}
