// Threads with a chosen stack size (the processing worker needs 8 MB).
#pragma once

#include <cstddef>
#include <functional>

// Starts fn on a detached thread with the given stack size; false when the
// thread could not be created.
bool StartDetachedThread(std::function<void()> fn, size_t stackBytes);
