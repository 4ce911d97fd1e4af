#include "WinMain.h"

#include "Exceptions.h"
#include "Forms.h"
#include "LibrarySearch.h"
#include "SingleInstance.h"
#include "Unit1.h"

extern "C" int QX_ENTRY_CALL WinMain(HINSTANCE, HINSTANCE, char*, int)
{
    RestrictLibrarySearch();
    // Owned for the whole run; another copy that starts meanwhile ends at once.
    TNamedMutex mutex("WQV_SETUP", ProgramName);
    if (!mutex.Owned())
        return 1;
    try {
        Application->Initialize();
        // The Linux program ends here when the publisher's updater is refused, or none is picked.
        if (!Application->Terminated) {
            Application->CreateForm(Form1);
            Application->Run();
        }
    } catch (Exception& exception) {
        Application->ShowException(&exception);
    }
    mutex.Release();
    return 0;
}
