/*
 * Runs Ac3FrameFinder's byte-driven search, whose state lasts across calls so a frame may span
 * payloads. NextByte serves the replay buffer again_ before the caller's data. Outside a frame a
 * 16-bit shift register looks for the sync word. Inside one, the third byte gives the frame size,
 * the rest is copied in bulk, and the CRC result decides between returning the frame, checking the
 * two bytes after it, or handing the gathered bytes to SearchAgain for a new search.
 */
#include "mpeg/ac3_frame_finder.h"

#include <algorithm>
#include <cstring>

#include "mpeg/ac3_crc.h"

namespace mpeg {

void Ac3FrameFinder::Reset()
{
    sync_ = 0;
    inFrame_ = false;
    checkingNext_ = false;
    info_ = {};
    need_ = 0;
    have_ = 0;
    againPos_ = againLen_ = 0;
}

int Ac3FrameFinder::NextByte(const uint8_t* data, size_t size, size_t& pos)
{
    // Replay bytes come first, so bytes taken from a false frame are searched in their original
    // order before any new input.
    if (againPos_ < againLen_)
        return again_[againPos_++];
    if (pos < size)
        return data[pos++];
    return -1;
}

void Ac3FrameFinder::SearchAgain()
{
    const int rest = againLen_ - againPos_;
    // The bytes still to search again come from the gathered ones, so both
    // together never exceed one frame.
    int keep = have_;
    if (keep + rest > static_cast<int>(sizeof again_))
        keep = static_cast<int>(sizeof again_) - rest;
    // The unreplayed bytes move up to make room for the gathered ones in front; memmove because
    // the two ranges can overlap.
    std::memmove(again_ + keep, again_ + againPos_, static_cast<size_t>(rest));
    // The false sync word is not replayed, since frame_ holds only the bytes after it, so the
    // search resumes at the byte that followed it.
    std::memcpy(again_, frame_, static_cast<size_t>(keep));
    againPos_ = 0;
    againLen_ = keep + rest;
    inFrame_ = false;
    checkingNext_ = false;
    have_ = 0;
    sync_ = 0;
}

Ac3FrameFinder::Result Ac3FrameFinder::Next(const uint8_t* data, size_t size, size_t& pos)
{
    for (;;) {
        const int b = NextByte(data, size, pos);
        if (b < 0)
            return Result::kNeedMore;
        if (!inFrame_) {
            sync_ = static_cast<uint16_t>((sync_ << 8) | b);
            if (sync_ == 0x0B77) {
                inFrame_ = true;
                checkingNext_ = false;
                have_ = 0;
            }
            continue;
        }
        frame_[have_++] = static_cast<uint8_t>(b);
        if (have_ > 3) {
            // Inside a frame of known size: the rest of it at once, from the
            // bytes to search again first.
            int want = std::max(need_ + (checkingNext_ ? 2 : 0) - have_, 0);
            const int again = std::min(want, againLen_ - againPos_);
            std::memcpy(frame_ + have_, again_ + againPos_, static_cast<size_t>(again));
            have_ += again;
            againPos_ += again;
            want -= again;
            const size_t n = std::min(static_cast<size_t>(want), size - pos);
            if (n > 0) {
                std::memcpy(frame_ + have_, data + pos, n);
                have_ += static_cast<int>(n);
                pos += n;
            }
        }
        // The bulk copy above begins only at have_ > 3, so need_ is already set from this third
        // byte when it runs.
        if (have_ == 3) {
            if (!Ac3ParseSyncInfo(frame_[2], info_)) {
                SearchAgain();
                continue;
            }
            // frameWords counts 16-bit words including the sync word; 768 words gives 1534 bytes
            // still to gather.
            need_ = info_.frameWords * 2 - 2;
        }
        if (have_ < 3 || have_ < need_ + (checkingNext_ ? 2 : 0))
            continue;
        if (!checkingNext_) {
            // A zero result from Ac3Crc16 over the need_ bytes counts as a pass; frame_ is left
            // alone until the next call.
            if (Ac3Crc16(frame_, static_cast<size_t>(need_)) == 0) {
                inFrame_ = false;
                sync_ = 0;
                return Result::kFrame;
            }
            checkingNext_ = true;
            continue;
        }
        // inFrame_ stays true and the two bytes just read serve as the next frame's sync word,
        // while need_ and info_ still describe the lost frame for the caller.
        if (frame_[need_] == 0x0B && frame_[need_ + 1] == 0x77) {
            // A real frame, damaged: the next one has begun.
            checkingNext_ = false;
            have_ = 0;
            return Result::kLost;
        }
        SearchAgain();
    }
}

} // namespace mpeg
