#pragma once
// A named mutex between the processes of one user, standing in for a named Win32 mutex: a lock file
// held with flock. The kernel lets go of the lock when the process ends, in whatever way it ends.
//
// The file lies in $XDG_RUNTIME_DIR when that is a directory of ours that nobody else may write to,
// else in a private directory of ours under the temporary directory (TMPDIR, default /tmp):
// qxupdate-<uid>, mode 0700. A directory that is not ours, or a symbolic link in its place, makes
// the mutex unobtainable.

#include "AnsiString.h"

class TNamedMutex {
public:
    // Tries to own the mutex named name (a plain file name) without waiting.
    explicit TNamedMutex(const AnsiString& name);
    ~TNamedMutex();
    TNamedMutex(const TNamedMutex&) = delete;
    TNamedMutex& operator=(const TNamedMutex&) = delete;

    // True when this process got the mutex and has not released it.
    bool Owned() const { return fd_ >= 0; }
    void Release();

private:
    int fd_ = -1;
};
