// A second thread with a lock and a wake-up, on POSIX threads directly: the
// extractor program is linked statically against a C library whose threads
// the C++ runtime's own thread classes cannot use.
#pragma once
#include <pthread.h>

#include "thread_placement.h"
#include "thread_signals.h"

namespace zavex {

class Lock;

class Mutex {
public:
    Mutex() { pthread_mutex_init(&mutex_, nullptr); }
    ~Mutex() { pthread_mutex_destroy(&mutex_); }
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

private:
    friend class Lock;
    friend class Condition;
    pthread_mutex_t mutex_;
};

// Holds the mutex for its lifetime, or between relock() and unlock().
class Lock {
public:
    explicit Lock(Mutex& m) : m_(m) { relock(); }
    ~Lock() {
        if (held_) unlock();
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void relock() {
        pthread_mutex_lock(&m_.mutex_);
        held_ = true;
    }
    void unlock() {
        held_ = false;
        pthread_mutex_unlock(&m_.mutex_);
    }

private:
    friend class Condition;
    Mutex& m_;
    bool held_ = false;
};

class Condition {
public:
    Condition() { pthread_cond_init(&cond_, nullptr); }
    ~Condition() { pthread_cond_destroy(&cond_); }
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    // Waits (with `lock` held) until `ready()` is true.
    template <typename Ready>
    void wait(Lock& lock, Ready ready) {
        while (!ready()) pthread_cond_wait(&cond_, &lock.m_.mutex_);
    }
    void notify_all() { pthread_cond_broadcast(&cond_); }

private:
    pthread_cond_t cond_;
};

// Runs `body` on a thread of its own from start() until join().
template <typename Body>
class WorkerThread {
public:
    explicit WorkerThread(Body& body) : body_(body) {}
    ~WorkerThread() { join(); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    // False when the system has no thread to give. The thread never takes
    // an interrupt: that is the main thread's. It starts on another
    // processor than the calling thread's, where there is one.
    bool start() {
        const InterruptsBlockedForNewThreads blocked;
        placement_.prepare();
        started_ = pthread_create(&thread_, nullptr, &WorkerThread::run, this) == 0;
        if (started_) placement_.place(thread_);
        return started_;
    }
    void join() {
        if (started_) pthread_join(thread_, nullptr);
        started_ = false;
    }

private:
    static void* run(void* self) {
        auto* worker = static_cast<WorkerThread*>(self);
        worker->placement_.started();
        worker->body_();
        return nullptr;
    }
    Body& body_;
    ThreadPlacement placement_;
    pthread_t thread_{};
    bool started_ = false;
};

}  // namespace zavex
