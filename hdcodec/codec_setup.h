// Set-up of the HD codec: builds the layout tables, checks the processor and
// counts the decode workers.
#pragma once

namespace hdcodec {

inline constexpr int kMaxWorkers = 8;

// Builds the tables (once per process), warns when the processor lacks
// MMX, SSE or SSE2, and recounts the workers.  Safe to call again.
void CodecInit();

// The number of decode workers: the processors this process may run on,
// 1 to kMaxWorkers.  Counted by CodecInit (or on first use).
int WorkerCount();

// The worker count for a number of usable processors: clamped to 1..8.
int WorkerCountForCpus(int cpus);

} // namespace hdcodec
