// Fuzz entry: the file sniffer, then the movie object's open of the same
// bytes (as an AVI when they begin so, else as a raw DV file: the media
// services read whatever the file holds), and what a conversion and the
// previews do first with the movie: the first sample and its description,
// the walk over every video sample that gives the frame duration and the
// output timing, the first frames read and decoded in turn, the pictures of
// the movie controller (and of the AVI player, through the installable
// decompressors), and the first steps of the sound copy.
#include "fuzz/movie_open_fuzz.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/avi_preview.h"
#include "engine/file_sniffer.h"
#include "engine/frame_geometry.h"
#include "engine/frame_source.h"
#include "engine/frame_store.h"
#include "engine/movie_engine.h"
#include "engine/movie_preview_pictures.h"
#include "engine/movie_times.h"
#include "engine/output_timing.h"
#include "engine/process_options.h"
#include "engine/sound_copy.h"
#include "fuzz/fuzz_input_file.h"

namespace {

// The conversion's first look at the video media (the general route's set-up
// and measurement).
void ReadVideo(qt::Movie movie)
{
    qt::Track video = qt::GetMovieIndTrackType(movie, 1, qt::fourcc::kVisualCharacteristic,
                                               qt::movieTrackCharacteristic);
    qt::Media media = qt::GetTrackMedia(video);
    if (!video || !media)
        return;
    const qt::TimeValue first = FirstVideoSampleTime(movie);
    qt::TimeValue firstMedia = first >= 0 ? std::max<qt::TimeValue>(0, qt::TrackTimeToMediaTime(first, video)) : 0;
    static std::vector<uint8_t> sample;
    int64_t size = 0;
    qt::ImageDescription desc;
    if (qt::GetMediaSample(media, &sample, int64_t(kPictureBytes), &size, firstMedia, nullptr, nullptr, &desc,
                           nullptr, 1, nullptr, nullptr) != qt::noErr)
        return;

    qt::TimeValue duration = 0, t = -1;
    qt::GetMediaNextInterestingTime(media, qt::nextTimeMediaSample | qt::nextTimeEdgeOK, firstMedia, qt::kFixed1,
                                    &t, &duration);
    if (t >= 0)
        firstMedia = t;
    SampleDurations durations;
    while (t >= 0) {
        durations.Add(duration);
        t = NextMediaSampleTime(media, t, &duration);
    }
    const int64_t frames = durations.Samples;
    const int64_t frameDuration = FrameDurationOf(durations);
    const qt::TimeScale scale = qt::GetMediaTimeScale(media);
    if (frameDuration > 0 && scale > 0)
        OutputTimingFor(Options(), scale, int32_t(frameDuration), frames);
    (void)qt::GetMovieDuration(movie);

    if (!FrameSizeInRange(desc.width, desc.height) || desc.depth > 24)
        return;
    MediaFrameSource source(media, firstMedia, frames);
    qt::Rect r{0, 0, desc.height, desc.width};
    qt::GWorldPtr gw = nullptr;
    if (qt::NewGWorld(&gw, 32, &r, nullptr, nullptr, 0) != qt::noErr)
        return;
    qt::PixMapHandle pm = qt::GetGWorldPixMap(gw);
    sample.resize(kPictureBytes);
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < 5; i++) {
            const uint32_t n = source.ReadFrame(sample.data(), uint32_t(sample.size()));
            if (n == 0)
                break;
            qt::ImageDescription d = source.Description();
            qt::FDecompressImage(sample.data(), n, &d, pm, nullptr, qt::codecMaxQuality);
        }
        source.Rewind();
    }
    qt::DisposeGWorld(gw);
}

void ReadPreview(std::unique_ptr<PreviewPictureSource> pictures)
{
    if (!pictures)
        return;
    const int64_t count = pictures->FrameCount();
    MainPicture picture;
    for (int64_t n : {int64_t(0), int64_t(1), count - 1, count})
        pictures->Frame(n, true, &picture);
}

void ReadSound(qt::Movie movie)
{
    qt::Track sound = qt::GetMovieIndTrackType(movie, 1, qt::fourcc::kAudioCharacteristic,
                                               qt::movieTrackCharacteristic);
    if (!sound)
        return;
    qt::Track second = qt::GetMovieIndTrackType(movie, 2, qt::fourcc::kAudioCharacteristic,
                                                qt::movieTrackCharacteristic);
    ResetRunSound();
    SoundCopy& copy = RunSoundCopy();
    if (!copy.Prepare(sound, second))
        return;
    for (int64_t samples : {1601, 1602, 1, 48000})
        if (!copy.CopyFrame(samples))
            break;
    ResetRunSound();
}

} // namespace

int FuzzMovieOpen(const uint8_t* data, size_t size)
{
    const char* path = WriteFuzzInput(data, size);
    if (!path)
        return 0;
    static const bool started = qt::InitializeQTML(0) == qt::noErr;
    (void)started;
    SniffMovieFile(path);

    // An AVI goes by its own name (our reader, DV through the media
    // services); anything else as a raw DV file.
    const bool avi = size >= 4 && std::memcmp(data, "RIFF", 4) == 0;
    const std::string movie = std::string(FuzzInputFolder()) + (avi ? "/movie.avi" : "/movie.dv");
    std::error_code ec;
    std::filesystem::copy_file(path, movie, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        return 0;
    CMovieEngine engine;
    if (engine.Open(movie) && engine.GetMovie()) {
        ReadVideo(engine.GetMovie());
        ReadSound(engine.GetMovie());
        ReadPreview(OpenMoviePreviewPictures(movie));
    }
    if (avi)
        ReadPreview(OpenAviPreviewPictures(movie));
    engine.Close();
    return 0;
}

#ifdef PLEXOR_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzMovieOpen(data, size);
}
#endif
