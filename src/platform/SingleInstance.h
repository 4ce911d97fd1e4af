#pragma once
// A named mutex between the processes of one user, owned by one process at a time and let go by the
// system when that process ends, in whatever way it ends.

#include "AnsiString.h"

#include <memory>

class TNamedMutex {
public:
    // Tries to own the mutex named name (a plain file name) without waiting. programName names the
    // program's own place for it, where the system has none.
    TNamedMutex(const AnsiString& name, const char* programName);
    ~TNamedMutex();
    TNamedMutex(const TNamedMutex&) = delete;
    TNamedMutex& operator=(const TNamedMutex&) = delete;

    // True when this process got the mutex and has not released it.
    bool Owned() const { return held_ != nullptr; }
    void Release();

private:
    // The backend's hold on the mutex.
    struct Hold;
    std::unique_ptr<Hold> held_;
};
