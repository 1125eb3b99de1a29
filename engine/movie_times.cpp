#include "engine/movie_times.h"

qt::TimeValue NextVideoSampleTime(qt::Movie movie, qt::TimeValue time)
{
    const qt::OSType eyes = qt::fourcc::kVisualCharacteristic;
    qt::TimeValue next = -1;
    qt::GetMovieNextInterestingTime(movie, qt::nextTimeMediaSample, 1, &eyes, time, qt::kFixed1, &next, nullptr);
    return next;
}
