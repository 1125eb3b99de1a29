// The frame buffers of a run, allocated once, at the first run, for the
// largest picture (1920 x 1200 at 4 bytes per pixel), and kept until the
// process ends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

constexpr int kMaxFrameWidth = 1920;
constexpr int kMaxFrameHeight = 1200;
constexpr size_t kPictureBytes = 9216000;   // 1920 x 1200 x 4
constexpr size_t kMotionMapBytes = 4608000; // 1920 x 1200 x 2
constexpr size_t kGrainTableEntries = 1048576;
constexpr int kPictureCount = 9;
constexpr int kMotionMapCount = 7;

struct AlignedFree {
    void operator()(void* p) const;
};
using AlignedBuffer = std::unique_ptr<uint8_t[], AlignedFree>;

struct FrameStore {
    std::array<AlignedBuffer, kPictureCount> Pictures;     // 9 x 9,216,000
    std::array<AlignedBuffer, kMotionMapCount> MotionMaps; // 7 x 4,608,000, zeroed
    std::unique_ptr<int32_t[], AlignedFree> GrainTable;    // 1,048,576 values
    AlignedBuffer Scratch;
    AlignedBuffer Scratch2;
    AlignedBuffer OutputImage;
    std::array<AlignedBuffer, 2> Extra;                    // 2 x 4,608,000, zeroed
    bool Allocated = false;
    uint8_t Mmx = 0;
};

// The process's frame store (empty until AllocFrameStore succeeds).
FrameStore& Frames();

// Returns 1 when the store is (already) allocated; otherwise shows "Cannot
// allocate enough memory to store frames" and returns 0, so the next run
// tries again.
int AllocFrameStore();

// Zeroes `bytes` at p, which must be heap memory of the process: its whole
// pages are handed back to the system, which gives them again as zeroes
// when they are first used, so that buffers a run does not use take no
// memory.
void ZeroBytes(uint8_t* p, size_t bytes);

// Tests only: make the next allocation fail.
void FailNextFrameStoreAllocation();
