/*
 * Writes the bytes of a DIF frame: video block IDs and the header of each DCT block, empty video
 * blocks, the fifteen non-video blocks of each DIF sequence, and the timecode. WriteVideoBlockId
 * finds a video block through DifBlockOffsetTable and returns the pointer that WriteBlockDc then
 * fills one DCT block at a time; WriteEmptyVideoBlock does both for a block with nothing coded.
 * Timecode keeps each digit in its own counter: Advance carries from frames to seconds, minutes
 * and hours, and Pack writes the digits as tens/units nibbles. WriteNonVideoBlocks puts that pack
 * into the subcode blocks, and PatchSubcodeTimecode rewrites those packs in a finished frame,
 * finding them by their first byte.
 */
#include "hdcodec/dif_writer.h"

#include <algorithm>
#include <cstring>

#include "hdcodec/hd_tables.h"

namespace hdcodec {

namespace {

// Byte 1 of every DIF block ID: the DIF sequence, the channel code, 3.
inline uint8_t IdByte1(int q, int c)
{
    // q fills bits 7..4 (so it must be below 16), the channel code bits 3..2, and the low two bits
    // are 1; e.g. q = 2, c = 0 (code 1) gives 0x20 | 0x04 | 3 = 0x27.
    return static_cast<uint8_t>(q << 4 | ChannelCode(c) << 2 | 3);
}

// Modes 3 and up set the 50 Hz flag in the header, the VS and AS packs, and count 25 frames a
// second in Timecode::Advance.
inline bool FiftyHz(int mode) { return mode >= 3; }

void VsPack(int mode, uint8_t* p)
{
    const int stype = Is720Mode(mode) ? 0x18 : 0x14;
    // Byte 3 ORs 0xC0, the 50 Hz flag at bit 5 and a type value that differs between 720-line
    // modes and the others.
    const uint8_t pack[5] = {0x60, 0xFF, 0xFF, static_cast<uint8_t>(0xC0 | (FiftyHz(mode) ? 1 : 0) << 5 | stype), 0x7F};
    std::memcpy(p, pack, 5);
}

void VscPack(uint8_t* p)
{
    const uint8_t pack[5] = {0x61, 0x3F, 0xCA, 0xFC, 0xFF};
    std::memcpy(p, pack, 5);
}

void AsPack(int mode, uint8_t* p)
{
    const bool dsf = FiftyHz(mode);
    const uint8_t pack[5] = {0x50, static_cast<uint8_t>(dsf ? 0x58 : 0x54), 0x10, static_cast<uint8_t>(dsf ? 0xE3 : 0xC3),
                             0xC0};
    std::memcpy(p, pack, 5);
}

void AscPack(uint8_t* p)
{
    const uint8_t pack[5] = {0x51, 0x3C, 0xCF, 0xF8, 0xFF};
    std::memcpy(p, pack, 5);
}

} // namespace

uint8_t* WriteVideoBlockId(int key, uint8_t* frame, int mode, int qno)
{
    // The table entry gives the block's byte offset in the frame, its DIF sequence and its block
    // number; key >> 12 is the channel field of the layout key.
    const DifBlockRef ref = DifBlockOffsetTable(mode)[key];
    uint8_t* v = frame + ref.offset;
    v[0] = 0x9F;
    v[1] = IdByte1(ref.sequence, key >> 12);
    v[2] = static_cast<uint8_t>(ref.block);
    // The high nibble of byte 3 is left 0, which is the STA 0 the header promises.
    v[3] = static_cast<uint8_t>(qno & 15);
    return v;
}

void WriteBlockDc(uint8_t* video, int b, int dc, int dctMode, int blockClass)
{
    uint8_t* area = video + BlockByteOffset(b);
    // Clamping first keeps the value inside 9-bit two's complement: dc = -1 gives 0x1FF, so
    // area[0] = 0xFF and bit 7 of area[1] is 1; dc = 300 becomes 255, giving area[0] = 0x7F and
    // bit 7 set.
    const int d = std::clamp(dc, -255, 255) & 0x1FF;
    area[0] = static_cast<uint8_t>(d >> 1);
    // After the 9 DC bits, 1 mode bit and 2 class bits, the low nibble 0x6 is the end of block
    // code the header describes.
    area[1] = static_cast<uint8_t>((d & 1) << 7 | (dctMode & 1) << 6 | (blockClass & 3) << 4 | 0x6);
    std::memset(area + 2, 0, BlockBytes(b) - 2);
}

void WriteEmptyVideoBlock(uint8_t* video, int c, int q, int v)
{
    video[0] = 0x9F;
    video[1] = IdByte1(q, c);
    video[2] = static_cast<uint8_t>(v);
    video[3] = 0;
    for (int b = 0; b < 8; ++b)
        WriteBlockDc(video, b, 0, 0, 0);
}

namespace {

// One more on a two-digit count; true when it reaches `limit`, which makes
// it 0 again.
bool CountOne(int& units, int& tens, int limit)
{
    // Units wrap from 9 to 0 and carry into tens, and the whole value is then tested against
    // limit; e.g. frames 24 at 25 fps become 25, which reaches the limit, so both digits return to
    // 0 and true carries into the seconds.
    if (++units > 9) {
        units = 0;
        ++tens;
    }
    if (tens * 10 + units < limit)
        return false;
    units = tens = 0;
    return true;
}

} // namespace

void Timecode::Advance(int mode, int rate)
{
    // In modes below 3 any rate other than 24 counts 30 frames.
    const int fps = FiftyHz(mode) ? 25 : rate == 24 ? 24 : 30;
    // The && chain stops at the first counter that does not wrap, so a carry only moves up on a
    // wrap; hours wrap to 0 at 24.
    if (CountOne(frameUnits, frameTens, fps) && CountOne(secondUnits, secondTens, 60) &&
        CountOne(minuteUnits, minuteTens, 60))
        CountOne(hourUnits, hourTens, 24);
}

void Timecode::Reset()
{
    frameUnits = frameTens = secondUnits = secondTens = minuteUnits = minuteTens = hourUnits = hourTens = 0;
}

void Timecode::Set(int hours, int minutes, int seconds, int frames, bool drop)
{
    // Nothing is range-checked: each value is split into tens and units as given.
    hourTens = hours / 10;
    hourUnits = hours % 10;
    minuteTens = minutes / 10;
    minuteUnits = minutes % 10;
    secondTens = seconds / 10;
    secondUnits = seconds % 10;
    frameTens = frames / 10;
    frameUnits = frames % 10;
    dropFrame = drop;
}

void Timecode::Pack(uint8_t* out) const
{
    out[0] = 0x13;
    // Frames up to 29 keep frameTens below 4, so the drop-frame bit 0x40 never overlaps the tens
    // digit.
    out[1] = static_cast<uint8_t>((frameTens << 4 | frameUnits) + (dropFrame ? 0x40 : 0));
    out[2] = static_cast<uint8_t>(secondTens << 4 | secondUnits);
    out[3] = static_cast<uint8_t>(minuteTens << 4 | minuteUnits);
    out[4] = static_cast<uint8_t>(hourTens << 4 | hourUnits);
}

void WriteNonVideoBlocks(uint8_t* channelBase, int c, int q, int mode, const Timecode& tc)
{
    uint8_t* seq = channelBase + kDifSequenceBytes * q;
    const int dsf = FiftyHz(mode) ? 1 : 0;
    // fr is 1 for the first six sequences in mode 3 and for the first five in the other modes; it
    // goes into bit 7 of every SSYB's first byte.
    const int fr = q < (mode == 3 ? 6 : 5) ? 1 : 0;
    const uint8_t id1 = IdByte1(q, c);
    // Odd sequences carry the VS/VSC packs in the first video auxiliary block and AS/ASC in audio
    // blocks 0 and 1; even sequences use packs 9 and 10 of the third auxiliary block and audio
    // blocks 3 and 4.
    const bool odd = q % 2 == 1;

    uint8_t* header = seq;
    std::memset(header, 0xFF, kDifBlockBytes);
    header[0] = 0x1F;
    header[1] = id1;
    header[2] = 0;
    header[3] = static_cast<uint8_t>(dsf << 7 | 0x3F);
    header[4] = 0xF9;
    header[5] = header[6] = header[7] = 0x79;

    for (int s = 0; s < 2; ++s) {
        uint8_t* sub = seq + kDifBlockBytes * (1 + s);
        std::memset(sub, 0xFF, kDifBlockBytes);
        sub[0] = 0x3F;
        sub[1] = id1;
        sub[2] = static_cast<uint8_t>(s);
        for (int k = 0; k < 6; ++k) {
            // n numbers the twelve SSYBs of both subcode blocks 0..11; each SSYB is 8 bytes
            // starting at byte 3.
            const int n = k + 6 * s;
            uint8_t* ssyb = sub + 3 + 8 * k;
            ssyb[0] = static_cast<uint8_t>(fr << 7 | ((n == 0 || n == 6 || n == 11) ? 0x1F : 0x7F));
            ssyb[1] = static_cast<uint8_t>(0xF0 | n);
            ssyb[2] = 0xFF;
            // SSYBs 4 and 10 hold the binary group pack, every other one the timecode pack.
            if (n == 4 || n == 10) {
                const uint8_t binaryGroup[5] = {0x14, 0, 0, 0, 0};
                std::memcpy(ssyb + 3, binaryGroup, 5);
            } else {
                tc.Pack(ssyb + 3);
            }
        }
    }

    for (int a = 0; a < 3; ++a) {
        uint8_t* vaux = seq + kDifBlockBytes * (3 + a);
        std::memset(vaux, 0xFF, kDifBlockBytes);
        vaux[0] = 0x5F;
        vaux[1] = id1;
        vaux[2] = static_cast<uint8_t>(a);
        // The VS and VSC packs: packs 0 and 1 of the first block in odd
        // sequences, packs 9 and 10 of the third in even ones.
        const int first = odd ? (a == 0 ? 0 : -1) : (a == 2 ? 9 : -1);
        if (first >= 0) {
            VsPack(mode, vaux + 3 + 5 * first);
            VscPack(vaux + 3 + 5 * (first + 1));
        }
    }

    for (int a = 0; a < 9; ++a) {
        // Audio block a sits 1280 bytes after the previous one, starting 480 bytes into the
        // sequence; the bytes between audio blocks are not touched here.
        uint8_t* audio = seq + 480 + 1280 * a;
        audio[0] = 0x7F;
        audio[1] = id1;
        audio[2] = static_cast<uint8_t>(a);
        // Bytes 3..7 are the block's pack, left 0xFF unless it is one of the two blocks given an
        // AS or ASC pack.
        std::memset(audio + 3, 0xFF, 5);
        if (a == (odd ? 0 : 3))
            AsPack(mode, audio + 3);
        else if (a == (odd ? 1 : 4))
            AscPack(audio + 3);
        std::memset(audio + 8, 0, kDifBlockBytes - 8);
    }
}

void PatchSubcodeTimecode(const Timecode& tc, int mode, bool drop, uint8_t* frame)
{
    const int sequences = ModeFrameBytes[mode] / kDifSequenceBytes;
    for (int q = 0; q < sequences; ++q)
        for (int s = 0; s < 2; ++s) {
            uint8_t* sub = frame + kDifSequenceBytes * q + kDifBlockBytes * (1 + s);
            for (int k = 0; k < 6; ++k) {
                uint8_t* p = sub + 3 + 8 * k + 3;
                // A timecode pack is recognised by its first byte 0x13, the value Pack writes;
                // binary group packs and any others are skipped.
                if (p[0] != 0x13)
                    continue;
                // Bit 7 of bytes 1..3 and the top two bits of byte 4 are kept; the drop argument,
                // not tc.dropFrame, decides bit 6 of byte 1.
                p[1] = static_cast<uint8_t>((p[1] & 0x80) | (drop ? 0x40 : 0) | tc.frameTens << 4 | tc.frameUnits);
                p[2] = static_cast<uint8_t>((p[2] & 0x80) | tc.secondTens << 4 | tc.secondUnits);
                p[3] = static_cast<uint8_t>((p[3] & 0x80) | tc.minuteTens << 4 | tc.minuteUnits);
                p[4] = static_cast<uint8_t>((p[4] & 0xC0) | tc.hourTens << 4 | tc.hourUnits);
            }
        }
}

} // namespace hdcodec
