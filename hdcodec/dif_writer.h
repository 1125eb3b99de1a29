// Writing the blocks of a DVCPRO HD DIF frame: the ID and header of a video
// DIF block and of each of its DCT blocks, the header, subcode, video
// auxiliary and audio blocks of a DIF sequence, empty video blocks, and the
// encoder's timecode.
#pragma once

#include <cstdint>

namespace hdcodec {

// The ID code of channel 0..3 in bits 3..2 of byte 1 of every DIF block.
inline constexpr int kChannelCodes[4] = {1, 3, 0, 2};
inline constexpr int ChannelCode(int c) { return kChannelCodes[c & 3]; }

// Starts the video DIF block of layout key c << 12 | i << 8 | m << 5 | j:
// its ID (sequence, channel code, block number) and STA 0 with the QNO (its
// low 4 bits).  Returns the block.
uint8_t* WriteVideoBlockId(int key, uint8_t* frame, int mode, int qno);

// The 12-bit header of DCT block b of a video block (DC clamped to
// -255..255, 9-bit two's complement; DCT mode; class) followed by the end
// of block code, the rest of the block's area zero.
void WriteBlockDc(uint8_t* video, int b, int dc, int dctMode, int blockClass);

// A video block with nothing coded: ID of DIF sequence q, channel c and
// video block number v, QNO 0, every DCT block DC 0 and end of block.
void WriteEmptyVideoBlock(uint8_t* video, int c, int q, int v);

struct Timecode {
    int frameUnits = 0, frameTens = 0;
    int secondUnits = 0, secondTens = 0;
    int minuteUnits = 0, minuteTens = 0;
    int hourUnits = 0, hourTens = 0;
    bool dropFrame = false;

    // One frame on, counting 25 frames a second in modes 3 and 4, and in
    // modes 1 and 2 24 when rate is 24, else 30.
    void Advance(int mode, int rate);
    // All digits 0 (the drop-frame flag stays).
    void Reset();
    void Set(int hours, int minutes, int seconds, int frames, bool drop);
    // The 5-byte timecode pack.
    void Pack(uint8_t* out) const;
};

// The 15 non-video blocks of DIF sequence q of channel c (header, two
// subcode blocks with the timecode and binary group packs, three video
// auxiliary blocks with the VS and VSC packs, nine audio blocks with the AS
// and ASC packs and silence); channelBase is where the channel's sequences
// begin.
void WriteNonVideoBlocks(uint8_t* channelBase, int c, int q, int mode, const Timecode& tc);

// Writes tc into every timecode pack of the subcode blocks of a whole frame,
// keeping the pack's other bits; drop sets the drop-frame bit.
void PatchSubcodeTimecode(const Timecode& tc, int mode, bool drop, uint8_t* frame);

} // namespace hdcodec
