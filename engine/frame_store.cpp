/*
 * The process's frame buffers are allocated once, 64-byte aligned. AllocFrameStore fills Frames()
 * in order, and any failure resets the whole store, so a later run starts from nothing. The motion
 * maps, extras and grain table are zeroed by handing their whole pages back to the system.
 */
#include "engine/frame_store.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/user_interface.h"

void AlignedFree::operator()(void* p) const
{
    std::free(p);
}

void ZeroBytes(uint8_t* p, size_t bytes)
{
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t start = uintptr_t(p), end = start + bytes;
    // first rounds start up to a page and last rounds end down. For example, with 4096-byte pages,
    // start 5000 and 20000 bytes give end 25000, first 8192 and last 24576.
    const uintptr_t first = (start + page - 1) & ~(page - 1), last = end & ~(page - 1);
    if (page == 0 || (page & (page - 1)) != 0 || last <= first ||
        madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) {
        std::memset(p, 0, bytes);
        return;
    }
    // Only the partial pages at the two ends are cleared by hand.
    std::memset(p, 0, first - start);
    std::memset(reinterpret_cast<void*>(last), 0, end - last);
}

namespace {
bool g_failNext = false;

uint8_t* AllocAligned(size_t bytes, bool zero)
{
    if (g_failNext)
        return nullptr;
    // The size is rounded up to a multiple of 64, as aligned_alloc requires.
    void* p = std::aligned_alloc(64, (bytes + 63) & ~size_t(63));
    if (p && zero)
        ZeroBytes(static_cast<uint8_t*>(p), bytes);
    return static_cast<uint8_t*>(p);
}
} // namespace

FrameStore& Frames()
{
    static FrameStore store;
    return store;
}

void FailNextFrameStoreAllocation()
{
    g_failNext = true;
}

int AllocFrameStore()
{
    FrameStore& fs = Frames();
    if (fs.Allocated)
        return 1;
    bool ok = true;
    for (auto& p : fs.Pictures)
        ok = ok && (p.reset(AllocAligned(kPictureBytes, false)), p != nullptr);
    for (auto& m : fs.MotionMaps)
        ok = ok && (m.reset(AllocAligned(kMotionMapBytes, true)), m != nullptr);
    if (ok) {
        fs.GrainTable.reset(reinterpret_cast<int32_t*>(AllocAligned(kGrainTableEntries * 4, true)));
        ok = fs.GrainTable != nullptr;
    }
    for (AlignedBuffer* b : {&fs.Scratch, &fs.Scratch2, &fs.OutputImage})
        ok = ok && (b->reset(AllocAligned(kPictureBytes, false)), *b != nullptr);
    for (auto& e : fs.Extra)
        ok = ok && (e.reset(AllocAligned(kMotionMapBytes, true)), e != nullptr);
    // The test flag is cleared after each attempt, so it fails one AllocFrameStore call only.
    g_failNext = false;
    if (!ok) {
        fs = FrameStore{};
        ShowError("Cannot allocate enough memory to store frames");
        return 0;
    }
    fs.Mmx = 1; // every x86-64 processor has MMX and SSE2
    fs.Allocated = true;
    return 1;
}
