// DV25 and DV50 DIF frames: the layout as the engine sees it, and the parts
// of a frame that survive a re-compression (the audio DIF blocks and the
// video source-control pack).
//
// A DIF block is 80 bytes; a DIF sequence 150 blocks (12000 bytes): header,
// two subcode blocks, three VAUX blocks, then nine groups of one audio block
// and fifteen video blocks.  A DV25 frame is one DIF channel of 10 (525-line)
// or 12 (625-line) sequences; a DV50 frame two such channels, the first first.
// The line system is always taken from the frame size, never from anything
// written inside the frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

struct ProcessOptions;

constexpr size_t kDvBlockBytes = 80;
constexpr size_t kDvSequenceBytes = 12000;
constexpr int kDvAudioBlocksPerSequence = 9;
constexpr size_t kDvFirstAudioBlock = 480;      // within a sequence
constexpr size_t kDvAudioBlockStride = 1280;    // one audio block and fifteen video blocks

constexpr size_t kDv25Frame525 = 120000;
constexpr size_t kDv25Frame625 = 144000;
constexpr size_t kDv50Frame525 = 240000;
constexpr size_t kDv50Frame625 = 288000;

struct DvLayout {
    int Sequences = 0;     // per DIF channel: 10 or 12; 0 for a size that is no DV frame
    int Channels = 0;      // DIF channels: 1 (DV25) or 2 (DV50)
    bool Lines625 = false;

    bool Valid() const { return Sequences != 0; }
    int TotalSequences() const { return Sequences * Channels; }
};

// The layout of a frame of `frameBytes` bytes; not Valid() for any size other
// than 120000, 144000, 240000 or 288000.
DvLayout DvLayoutFor(size_t frameBytes);
// The codec mode of DV frames of that size: 5 (DV25, 525 lines), 6 (DV25,
// 625 lines), 7 (DV50, 625 lines), 8 (DV50, 525 lines); 0 for any other size.
int DvCodecModeFor(size_t frameBytes);

// The display-select mode and interlace flag to write into output frames.
struct DvSourceControl {
    int DisplaySelect = 0;   // 0..7 as read; written as 2 (16:9) when non-zero
    int InterlaceFlag = 0;   // 0x10 as read, 0 or 1 after adjustment; written as a bit
};

constexpr uint8_t kDvSourceControlHeader = 0x61;
constexpr size_t kDvSourceControlOdd = 248;     // in odd sequences (VAUX block 0, second pack)
constexpr size_t kDvSourceControlEven = 453;    // in even sequences (VAUX block 2, pack 10)

// Reads the source-control pack of sequence 1; when it is there, takes its
// display select and interlace flag and adjusts them to the options: the
// pulldown removals and 60i-to-24P make progressive pictures, 24P film motion
// and the 24P-to-60i conversions interlaced ones (525 lines), deinterlacing
// progressive ones, and squeezing to letterbox gives 4:3.  A frame without
// the pack (or of no DV size) leaves `sc` unchanged and returns false.
bool DvReadSourceControl(DvSourceControl& sc, std::span<const uint8_t> frame, const ProcessOptions& opt);

// Patches every source-control pack of the frame (both DIF channels of a DV50
// frame): display select 2 or 0, the interlace bit, all other bits kept.
// Returns the number of packs patched.
int DvWriteSourceControl(const DvSourceControl& sc, std::span<uint8_t> frame);

// The audio DIF blocks of up to five frames (one group of frames), each slot
// with the layout of the frame it was saved from.
class DvAudioBlockStore {
public:
    static constexpr int kSlots = 5;
    static constexpr size_t kSlotBytes = kDvAudioBlocksPerSequence * 24 * kDvBlockBytes;

    // Copies the audio blocks (IDs included) of every sequence of the frame
    // into the slot.  False for a bad slot or a frame of no DV size.
    bool Save(int slot, std::span<const uint8_t> frame);
    // Copies the slot back over the audio blocks of the frame.  False (and
    // the frame untouched) for a bad or empty slot, or a frame whose size is
    // not the size the slot was saved from.
    bool Restore(int slot, std::span<uint8_t> frame) const;

private:
    struct Slot {
        size_t FrameBytes = 0;   // 0 while empty
        std::array<uint8_t, kSlotBytes> Blocks{};
    };
    std::array<Slot, kSlots> slots_{};
};

// Saves the audio blocks of the frame into the slot, then reads its source
// control.  False when the blocks could not be saved.
bool DvSaveAudioBlocks(DvAudioBlockStore& store, int slot, std::span<const uint8_t> frame,
                       DvSourceControl& sc, const ProcessOptions& opt);
// Restores the slot's audio blocks into the frame, then writes the source
// control.  False when the blocks could not be restored.
bool DvRestoreAudioBlocks(const DvAudioBlockStore& store, int slot, std::span<uint8_t> frame,
                          const DvSourceControl& sc);
