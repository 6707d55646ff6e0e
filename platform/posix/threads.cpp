// threads.cpp - the POSIX stand-in for the thread calls: CreateThread over
// pthread_create with the stack size asked for, WaitForSingleObject over
// pthread_join.
#include "win32.h"

#include <limits.h>
#include <pthread.h>

#include <cstdlib>

namespace {

// Runs a Windows-style thread routine on a pthread. CreateThread allocates a record, Run reads it
// on the new thread, and its address is the handle that WaitForSingleObject joins through. A
// handle can be waited on once, since a pthread can be joined only once.
struct Thread {
    pthread_t id;
    LPTHREAD_START_ROUTINE start;
    LPVOID parameter;
};

void* Run(void* thread) {
    const Thread* t = static_cast<const Thread*>(thread);
    // The routine's DWORD result is dropped.
    t->start(t->parameter);
    return nullptr;
}

}  // namespace

HANDLE WINAPI CreateThread(LPVOID, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD,
                           LPDWORD) {
    Thread* thread = new Thread{pthread_t(), start, parameter};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    const SIZE_T least = PTHREAD_STACK_MIN;
    // A stack size that cannot be set fails the call; no thread is started with a different one.
    const bool sized =
        stackSize == 0 || pthread_attr_setstacksize(&attributes, stackSize < least ? least : stackSize) == 0;
    const bool started = sized && pthread_create(&thread->id, &attributes, Run, thread) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) {
        // Run never started, so nothing else holds the record.
        delete thread;
        return nullptr;
    }
    return thread;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD) {
    Thread* thread = static_cast<Thread*>(handle);
    pthread_join(thread->id, nullptr);
    return WAIT_OBJECT_0;
}
