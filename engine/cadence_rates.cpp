/*
 * Maps the process options to one cadence mode and derives the output's frame rate, frame count
 * and sound rate from that mode. CadenceModeOf tests the flags in a fixed order, and every other
 * function goes through it, so all of them agree on one mode even when several flags are set.
 */
#include "engine/cadence_rates.h"

#include <limits>

#include "engine/process_options.h"

CadenceMode CadenceModeOf(const ProcessOptions& o)
{
    if (o.Remove2332Pulldown)
        return CadenceMode::Remove2332;
    if (o.Remove32Pulldown)
        return CadenceMode::Remove32;
    if (o.Convert60iTo24P)
        return CadenceMode::To24P;
    if (o.Convert24PTo60i32)
        return CadenceMode::Add32;
    if (o.Convert24PTo60i2332)
        return CadenceMode::Add2332;
    return CadenceMode::None;
}

bool CadenceRemoves(CadenceMode m)
{
    return m == CadenceMode::Remove2332 || m == CadenceMode::Remove32 || m == CadenceMode::To24P;
}

bool CadenceAdds(CadenceMode m)
{
    return m == CadenceMode::Add32 || m == CadenceMode::Add2332;
}

FrameRateRatio CadenceOutputRate(const ProcessOptions& o, FrameRateRatio source)
{
    const CadenceMode m = CadenceModeOf(o);
    if (CadenceRemoves(m))
        return o.Output23976Exact ? FrameRateRatio{2997, 125} : FrameRateRatio{2400, 100};
    if (CadenceAdds(m))
        return FrameRateRatio{2997, 100};
    return source;
}

int64_t CadenceOutputFrames(const ProcessOptions& o, int64_t sourceFrames)
{
    if (sourceFrames <= 0)
        return 0;
    const CadenceMode m = CadenceModeOf(o);
    // Groups begun: 12 source frames make (12 + 4) / 5 = 3 groups and so 12 frames out; 10 frames
    // make 2 groups and 8 frames out.
    if (CadenceRemoves(m))
        return 4 * ((sourceFrames + 4) / 5);
    // 10 source frames make (10 + 3) / 4 = 3 groups and so 15 frames out.
    if (CadenceAdds(m))
        return 5 * ((sourceFrames + 3) / 4);
    return sourceFrames;
}

int CadenceSoundRate(const ProcessOptions& o, int sourceSoundRate, FrameRateRatio source,
                     FrameRateRatio output)
{
    const CadenceMode m = CadenceModeOf(o);
    if (m == CadenceMode::None || sourceSoundRate <= 0 || source.Rate == 0 || source.Scale == 0 ||
        output.Rate == 0 || output.Scale == 0)
        return sourceSoundRate;
    // Frames per second in / out = 5/4 for a removal, 4/5 for an addition.
    const unsigned __int128 framesIn = CadenceAdds(m) ? 4 : 5;
    const unsigned __int128 framesOut = CadenceAdds(m) ? 5 : 4;
    const unsigned __int128 num =
        static_cast<unsigned __int128>(sourceSoundRate) * output.Rate * source.Scale * framesIn;
    const unsigned __int128 den = static_cast<unsigned __int128>(output.Scale) * source.Rate * framesOut;
    // Adding den before halving rounds num / den half up to the nearest integer. The 128-bit
    // products hold four factors of up to 32 bits each without overflow.
    const unsigned __int128 rate = (2 * num + den) / (2 * den);
    // A result of 0, or one beyond int, falls back to the source rate.
    if (rate == 0 || rate > static_cast<unsigned __int128>(std::numeric_limits<int>::max()))
        return sourceSoundRate;
    return static_cast<int>(rate);
}
