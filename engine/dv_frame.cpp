/*
 * Maps exact frame sizes to DV layouts and codec modes, and carries a frame's audio DIF blocks and
 * source control across a re-compression. DvSaveAudioBlocks copies the blocks into a store slot
 * and reads the source control. DvRestoreAudioBlocks copies them back and patches every
 * source-control pack.
 */
#include "engine/dv_frame.h"

#include <cstring>

#include "engine/process_options.h"

DvLayout DvLayoutFor(size_t frameBytes)
{
    DvLayout l;
    // Any size other than these four keeps the default layout, whose zero sequence count makes
    // Valid() false.
    switch (frameBytes) {
    case kDv25Frame525: l = {10, 1, false}; break;
    case kDv25Frame625: l = {12, 1, true}; break;
    case kDv50Frame525: l = {10, 2, false}; break;
    case kDv50Frame625: l = {12, 2, true}; break;
    default: break;
    }
    return l;
}

int DvCodecModeFor(size_t frameBytes)
{
    const DvLayout l = DvLayoutFor(frameBytes);
    if (!l.Valid())
        return 0;
    if (l.Channels == 1)
        return l.Lines625 ? 6 : 5;
    return l.Lines625 ? 7 : 8;
}

namespace {

size_t AudioBlockOffset(int sequence, int block)
{
    return size_t(sequence) * kDvSequenceBytes + kDvFirstAudioBlock + size_t(block) * kDvAudioBlockStride;
}

void AdjustToOptions(DvSourceControl& sc, bool lines625, const ProcessOptions& o)
{
    // Options that make 24P win over the interlaced 24P ones, and those win over deinterlacing.
    // For 625 lines only deinterlacing counts, and squeezing always clears display select.
    if (!lines625) {
        if (o.Convert60iTo24P || o.Remove32Pulldown || o.Remove2332Pulldown)
            sc.InterlaceFlag = 0;
        else if (o.FilmMotion24P || o.Convert24PTo60i32 || o.Convert24PTo60i2332)
            sc.InterlaceFlag = 1;
        else if (o.DeInterlace)
            sc.InterlaceFlag = 0;
    } else if (o.DeInterlace) {
        sc.InterlaceFlag = 0;
    }
    if (o.SqueezeLetterbox)
        sc.DisplaySelect = 0;
}

} // namespace

bool DvReadSourceControl(DvSourceControl& sc, std::span<const uint8_t> frame, const ProcessOptions& opt)
{
    const DvLayout l = DvLayoutFor(frame.size());
    if (!l.Valid())
        return false;
    // Only sequence 1 is read, at 12000 + 248 = 12248 bytes.
    const uint8_t* pack = frame.data() + kDvSequenceBytes + kDvSourceControlOdd;
    if (pack[0] != kDvSourceControlHeader)
        return false;
    // InterlaceFlag stays 0 or 0x10 unless AdjustToOptions sets it to 0 or 1; the writer treats
    // any non-zero value as the bit.
    sc.InterlaceFlag = pack[3] & 0x10;
    sc.DisplaySelect = pack[2] & 7;
    AdjustToOptions(sc, l.Lines625, opt);
    return true;
}

int DvWriteSourceControl(const DvSourceControl& sc, std::span<uint8_t> frame)
{
    const DvLayout l = DvLayoutFor(frame.size());
    int patched = 0;
    // A frame of no DV size gives TotalSequences() 0, so nothing is patched. DV50 sequences 10
    // onward keep alternating their offsets by index.
    for (int s = 0; s < l.TotalSequences(); s++) {
        uint8_t* pack = frame.data() + size_t(s) * kDvSequenceBytes +
                        (s % 2 ? kDvSourceControlOdd : kDvSourceControlEven);
        if (pack[0] != kDvSourceControlHeader)
            continue;
        pack[2] = uint8_t((pack[2] & 0xF8) | (sc.DisplaySelect ? 2 : 0));
        pack[3] = uint8_t((pack[3] & ~0x10) | (sc.InterlaceFlag ? 0x10 : 0));
        patched++;
    }
    return patched;
}

bool DvAudioBlockStore::Save(int slot, std::span<const uint8_t> frame)
{
    const DvLayout l = DvLayoutFor(frame.size());
    if (slot < 0 || slot >= kSlots || !l.Valid())
        return false;
    Slot& dst = slots_[size_t(slot)];
    uint8_t* out = dst.Blocks.data();
    // Each sequence takes 720 bytes of the slot: a 525-line DV25 frame fills 7200 bytes, a
    // 625-line DV50 frame all 17280.
    for (int s = 0; s < l.TotalSequences(); s++)
        for (int b = 0; b < kDvAudioBlocksPerSequence; b++, out += kDvBlockBytes)
            std::memcpy(out, frame.data() + AudioBlockOffset(s, b), kDvBlockBytes);
    dst.FrameBytes = frame.size();
    return true;
}

bool DvAudioBlockStore::Restore(int slot, std::span<uint8_t> frame) const
{
    if (slot < 0 || slot >= kSlots)
        return false;
    const Slot& src = slots_[size_t(slot)];
    if (src.FrameBytes == 0 || src.FrameBytes != frame.size())
        return false;
    const DvLayout l = DvLayoutFor(frame.size());
    const uint8_t* in = src.Blocks.data();
    for (int s = 0; s < l.TotalSequences(); s++)
        for (int b = 0; b < kDvAudioBlocksPerSequence; b++, in += kDvBlockBytes)
            std::memcpy(frame.data() + AudioBlockOffset(s, b), in, kDvBlockBytes);
    return true;
}

bool DvSaveAudioBlocks(DvAudioBlockStore& store, int slot, std::span<const uint8_t> frame,
                       DvSourceControl& sc, const ProcessOptions& opt)
{
    if (!store.Save(slot, frame))
        return false;
    // The result is not checked: a frame without the pack still counts as saved, with sc left as
    // it was.
    DvReadSourceControl(sc, frame, opt);
    return true;
}

bool DvRestoreAudioBlocks(const DvAudioBlockStore& store, int slot, std::span<uint8_t> frame,
                          const DvSourceControl& sc)
{
    const bool restored = store.Restore(slot, frame);
    // This runs even when the slot was empty or did not match the frame.
    DvWriteSourceControl(sc, frame);
    return restored;
}
