/*
 * Function-local statics hold the shared source facts, sound format, run settings and MPEG rate;
 * one helper rounds rational frame rates.
 */
#include "engine/source_info.h"

SourceInfo& Source()
{
    static SourceInfo s;
    return s;
}

SourceSoundFormat& SourceSound()
{
    static SourceSoundFormat s;
    return s;
}

RunSettings& RunValues()
{
    static RunSettings s;
    return s;
}

int IntegerFrameRate(int64_t num, int64_t den)
{
    if (den <= 0 || num <= 0)
        return 0;
    // This rounds half up: 30000/1001 gives 61001/2002, which is 30.
    return static_cast<int>((num * 2 + den) / (den * 2));
}

float& MpegFrameRate()
{
    static float rate = 0;
    return rate;
}
