/*
 * Builds the shared tables, checks processor features and caches the worker count, taken from this
 * process's CPU affinity, in an atomic where 0 means not yet counted.
 */
#include "hdcodec/codec_setup.h"

#include <sched.h>

#include <algorithm>
#include <atomic>

#include "hdcodec/ac_vlc.h"
#include "hdcodec/codec_report.h"
#include "hdcodec/hd_tables.h"

namespace hdcodec {

namespace {

std::atomic<int> g_workers{0};

int CountUsableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // When the affinity cannot be read, one processor is assumed.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return CPU_COUNT(&set);
}

} // namespace

int WorkerCountForCpus(int cpus)
{
    // 16 processors give 8 workers; 0 gives 1.
    return std::clamp(cpus, 1, kMaxWorkers);
}

void CodecInit()
{
    DifBlockOffsetTable(1);
    VlcPrefixTable();
    if (!__builtin_cpu_supports("mmx") || !__builtin_cpu_supports("sse") || !__builtin_cpu_supports("sse2"))
        CodecReport("Your processor is not Pentium 4/Athlon 64 compatible\nBrindell will not function properly");
    g_workers.store(WorkerCountForCpus(CountUsableCpus()));
}

int WorkerCount()
{
    int n = g_workers.load();
    if (n == 0) {
        n = WorkerCountForCpus(CountUsableCpus());
        g_workers.store(n);
    }
    return n;
}

} // namespace hdcodec
