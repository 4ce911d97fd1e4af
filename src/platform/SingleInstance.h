#pragma once
// A named mutex between the processes of one user, owned by one process at a time and let go by the
// system when that process ends, in whatever way it ends. On Windows it is a named Win32 mutex; on
// Linux a lock file held with flock, in $XDG_RUNTIME_DIR when that is a directory of ours that nobody
// else may write to, else in a private directory of the program's under the temporary directory
// (TMPDIR, default /tmp): <programName>-<uid>, mode 0700. A directory that is not ours, or a symbolic
// link in its place, makes the mutex unobtainable there; such a failure, unlike another owner, is
// told in one line on standard error.

#include "AnsiString.h"

#include <memory>

class TNamedMutex {
public:
    // Tries to own the mutex named name (a plain file name) without waiting.
    TNamedMutex(const AnsiString& name, const char* programName);
    ~TNamedMutex();
    TNamedMutex(const TNamedMutex&) = delete;
    TNamedMutex& operator=(const TNamedMutex&) = delete;

    // True when this process got the mutex and has not released it.
    bool Owned() const { return held_ != nullptr; }
    void Release();

private:
    // The backend's hold on the mutex: a lock file, a mutex handle.
    struct Hold;
    std::unique_ptr<Hold> held_;
};
