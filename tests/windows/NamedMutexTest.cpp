// The single-instance mutex: a named Win32 mutex made with CreateMutexA, owned only by the call that
// made it.

#include "SingleInstance.h"
#include "Win32.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

// Whether another thread could take the mutex named name at once; it lets go again if it could.
bool FreeForAnotherThread(const char* name)
{
    bool taken = false;
    std::thread([&] {
        HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name);
        if (mutex && WaitForSingleObject(mutex, 0) == WAIT_OBJECT_0) {
            taken = true;
            ReleaseMutex(mutex);
        }
        if (mutex)
            CloseHandle(mutex);
    }).join();
    return taken;
}

TEST(NamedMutex, IsOwnedByTheCallThatMadeItUntilReleased)
{
    TNamedMutex first("QX_TEST_FIRST", "qxupdate");
    EXPECT_TRUE(first.Owned());
    EXPECT_FALSE(TNamedMutex("QX_TEST_FIRST", "qxupdate").Owned());
    EXPECT_TRUE(TNamedMutex("QX_TEST_OTHER", "qxupdate").Owned());
    EXPECT_FALSE(FreeForAnotherThread("QX_TEST_FIRST"));

    first.Release();
    EXPECT_FALSE(first.Owned());
    // Released, not closed: the mutex stays for the life of the process, free for others to take.
    EXPECT_TRUE(FreeForAnotherThread("QX_TEST_FIRST"));
}

} // namespace
