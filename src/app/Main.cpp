#include "Forms.h"
#include "WinMain.h"

int main(int argc, char** argv)
{
    // Qt takes its own options from the command line; the updater takes nothing from it.
    SetProcessArguments(argc, argv);
    return WinMain(HInstance, nullptr, nullptr, 0);
}
