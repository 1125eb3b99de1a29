// The decode thread's progress report after each delivered picture.
#pragma once

class MpegStreamReader;

struct MpegProgressState {
    int picturesDecoded = 0;     // pictures decoded so far in this decode
    bool continueMode = false;   // the decode was started by play (continue mode)
    bool converting = false;     // a conversion runs
    int pulldownPassCount = 1;
};

// The percentage of the file read; moves the player's slider in continue
// mode and reports "Processing frame %d..." (or the pre-processing text of
// a two-pass removal) during a conversion.  Returns the percentage.
int MpegShowProgress(const MpegStreamReader& reader, const MpegProgressState& s);
