// Critical sections: recursive mutexes, as Windows critical sections are.
#pragma once

#include <mutex>

// A thread that enters twice must leave twice before others get in; a TryEnter that returns true
// counts as an entry.
class KwCriticalSection {
  public:
    void Enter() { m_.lock(); }
    void Leave() { m_.unlock(); }
    bool TryEnter() { return m_.try_lock(); }

  private:
    std::recursive_mutex m_;
};

class KwAutoLock {
  public:
    explicit KwAutoLock(KwCriticalSection& cs) : cs_(cs) { cs_.Enter(); }
    ~KwAutoLock() { cs_.Leave(); }
    KwAutoLock(const KwAutoLock&) = delete;
    KwAutoLock& operator=(const KwAutoLock&) = delete;

  private:
    // Held by reference, so the section must outlive this lock.
    KwCriticalSection& cs_;
};
