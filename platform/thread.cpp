/*
 * Runs a callable on a detached POSIX thread with the requested stack size. The callable is moved
 * to the heap, and a trampoline takes ownership of it and deletes it after the call.
 */
#include "platform/thread.h"

#include <pthread.h>

#include <memory>

namespace {
void* Trampoline(void* arg)
{
    std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(arg));
    (*fn)();
    return nullptr;
}
} // namespace

bool StartDetachedThread(std::function<void()> fn, size_t stackBytes)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    pthread_attr_setstacksize(&attr, stackBytes);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto* arg = new std::function<void()>(std::move(fn));
    pthread_t t;
    int rc = pthread_create(&t, &attr, Trampoline, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // If creation fails, the trampoline never runs, so the callable is freed here instead.
        delete arg;
        return false;
    }
    return true;
}
