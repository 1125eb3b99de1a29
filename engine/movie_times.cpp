/*
 * Thin wrappers over the media services' next-interesting-time queries, each starting its result
 * at -1 so that it stays -1 when the query writes nothing.
 */
#include "engine/movie_times.h"

qt::TimeValue NextVideoSampleTime(qt::Movie movie, qt::TimeValue time)
{
    const qt::OSType eyes = qt::fourcc::kVisualCharacteristic;
    qt::TimeValue next = -1;
    qt::GetMovieNextInterestingTime(movie, qt::nextTimeMediaSample, 1, &eyes, time, qt::kFixed1, &next, nullptr);
    return next;
}

qt::TimeValue NextMediaSampleTime(qt::Media media, qt::TimeValue time, qt::TimeValue* duration)
{
    qt::TimeValue next = -1, d = 0;
    qt::GetMediaNextInterestingTime(media, qt::nextTimeMediaSample, time, qt::kFixed1, &next, &d);
    if (duration)
        *duration = d;
    return next;
}

qt::TimeValue FirstVideoSampleTime(qt::Movie movie)
{
    const qt::OSType eyes = qt::fourcc::kVisualCharacteristic;
    qt::TimeValue first = -1;
    // This searches with rate -kFixed1 and the edge flag from time 0, unlike the forward search
    // after `time` in NextVideoSampleTime, so that it reaches the sample already showing at 0.
    qt::GetMovieNextInterestingTime(movie, qt::nextTimeMediaSample | qt::nextTimeEdgeOK, 1, &eyes, 0,
                                    -qt::kFixed1, &first, nullptr);
    return first;
}
