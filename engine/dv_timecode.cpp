#include "engine/dv_timecode.h"

#include "engine/dv_frame.h"
#include "engine/process_options.h"

namespace {

// A two-digit BCD field: the tens in the bits of tensMask above bit 4, the
// units in bits 0 to 3; -1 when a digit is out of range or the value is not
// below limit.
int Bcd(uint8_t byte, int tensMask, int limit)
{
    const int tens = (byte >> 4) & tensMask;
    const int units = byte & 0x0F;
    if (units > 9)
        return -1;
    const int v = tens * 10 + units;
    return v < limit ? v : -1;
}

} // namespace

bool DvReadTimecode(DvTimecode& tc, std::span<const uint8_t> frame, int sourceFrameRate,
                    const ProcessOptions& opt)
{
    const DvLayout l = DvLayoutFor(frame.size());
    if (!l.Valid() || l.Lines625)
        return false;
    const uint8_t* pack = frame.data() + kDvTimecodePack;
    if (pack[0] != kDvTimecodeHeader)
        return false;
    const int frames = Bcd(pack[1], 3, 30);
    const int seconds = Bcd(pack[2], 7, 60);
    const int minutes = Bcd(pack[3], 7, 60);
    const int hours = Bcd(pack[4], 3, 24);
    if (frames < 0 || seconds < 0 || minutes < 0 || hours < 0)
        return false;
    tc.DropFrame = (pack[1] & 0x40) != 0;
    tc.Hours = uint8_t(hours);
    tc.Minutes = uint8_t(minutes);
    tc.Seconds = uint8_t(seconds);
    tc.Frames = uint8_t(frames);
    if (sourceFrameRate == 30 && (opt.Remove2332Pulldown || opt.Remove32Pulldown || opt.Convert60iTo24P))
        tc.Frames = uint8_t(frames * 24 / 30);
    tc.Found = true;
    return true;
}
