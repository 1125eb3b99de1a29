/*
 * Adds a hidden timecode track beside a movie's video track. It checks the frames per second,
 * sizes the new track to the video track's width and the display font's line height, and describes
 * the timecode from the given scale and frame duration. Inside a media edit it stores one 4-byte
 * sample that holds the start's frame number and lasts the whole movie. It then inserts the media
 * and has the video track reference the new track. The result of the first failing step is
 * returned.
 */
#include "engine/timecode_track.h"

#include <algorithm>

#include "engine/output_timing.h"

qt::OSErr AddTimecodeTrack(qt::Movie movie, qt::OSType trackType, const DvTimecode& start, int32_t timeScale,
                           int32_t frameDuration)
{
    const int framesPerSecond = TimecodeFramesPerSecond(timeScale, frameDuration);
    // numFrames is a single byte, so a rate above 255 cannot be stored.
    if (framesPerSecond <= 0 || framesPerSecond > 255)
        return qt::paramErr;
    qt::Track video = qt::GetMovieIndTrackType(movie, 1, trackType, qt::movieTrackMediaType);
    if (!video)
        return qt::trackNotInMovie;
    qt::Fixed width = 0, height = 0;
    qt::GetTrackDimensions(video, &width, &height);
    // The height of 20 is temporary; it is reset below from the font's metrics.
    qt::Track track = qt::NewMovieTrack(movie, width, qt::Fixed(20) << 16, 0);
    if (!track)
        return qt::GetMoviesError();
    // The media uses the movie's time scale, so the movie duration taken below can serve directly
    // as the sample's duration.
    qt::Media media = qt::NewTrackMedia(track, qt::fourcc::kTimeCodeMedia, qt::GetMovieTimeScale(movie), nullptr, 0);
    if (!media)
        return qt::GetMoviesError();
    qt::MediaHandler handler = qt::GetMediaHandler(media);

    qt::TimeCodeDescription desc;
    desc.descSize = 38;
    desc.dataFormat = qt::fourcc::kTimeCodeMedia;
    desc.timeCodeFlags = (start.DropFrame ? qt::tcDropFrame : 0) | qt::tcNegTimesOK;
    desc.timeCodeDef.flags = desc.timeCodeFlags;
    desc.timeCodeDef.fTimeScale = timeScale;
    desc.timeCodeDef.frameDuration = frameDuration;
    desc.timeCodeDef.numFrames = static_cast<uint8_t>(framesPerSecond);

    // Shown in the default font, hidden: the track is for the record.
    qt::TCTextOptions text;
    qt::TCGetDisplayOptions(handler, &text);
    int16_t font = 0;
    qt::GetFNum("", &font);
    text.txFont = font;
    qt::TCSetDisplayOptions(handler, &text);
    qt::TextFont(text.txFont);
    qt::TextFace(text.txFace);
    qt::TextSize(text.txSize);
    qt::FontInfo metrics;
    qt::GetFontInfo(&metrics);
    qt::SetTrackDimensions(track, width, qt::Fixed(metrics.ascent + metrics.descent + 2) << 16);
    qt::SetTrackEnabled(track, false);
    qt::TCSetTimeCodeFlags(handler, 0, qt::tcdfShowTimeCode);

    qt::OSErr err = qt::BeginMediaEdits(media);
    if (err != qt::noErr)
        return err;
    qt::UserData name = nullptr;
    if (qt::NewUserData(&name) == qt::noErr) {
        qt::AddUserDataText(name, "", qt::FourCC("name"), 1, 0);
        qt::TCSetSourceRef(handler, &desc, name);
        qt::DisposeUserData(name);
    }
    qt::TimeCodeRecord record;
    record.hours = start.Hours;
    record.minutes = start.Minutes;
    record.seconds = start.Seconds;
    record.frames = start.Frames;
    int32_t frame = 0;
    // A timecode sample holds a frame count, not the hours-minutes-seconds record.
    err = qt::TCTimeCodeToFrameNumber(handler, &desc.timeCodeDef, &record, &frame);
    if (err == qt::noErr) {
        // The frame number is stored big-endian: 108000 gives the bytes 00 01 A5 E0.
        const uint8_t sample[4] = {uint8_t(uint32_t(frame) >> 24), uint8_t(uint32_t(frame) >> 16),
                                   uint8_t(uint32_t(frame) >> 8), uint8_t(frame)};
        // The duration is at least 1, so an empty movie still gets a valid sample.
        const qt::TimeValue duration = std::max<qt::TimeValue>(1, qt::GetMovieDuration(movie));
        err = qt::AddMediaSample(media, sample, 0, 4, duration, &desc, 1, 0, nullptr);
    }
    // The edit is ended even after a failure, but its own result counts only when nothing failed
    // before it.
    const qt::OSErr ended = qt::EndMediaEdits(media);
    if (err == qt::noErr)
        err = ended;
    if (err == qt::noErr)
        err = qt::InsertMediaIntoTrack(track, 0, 0, qt::GetMediaDuration(media), qt::kFixed1);
    if (err == qt::noErr)
        err = qt::AddTrackReference(video, track, qt::fourcc::kTimeCodeMedia, nullptr);
    return err;
}
