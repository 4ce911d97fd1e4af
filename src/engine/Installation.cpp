#include "Installation.h"

#include "FileStream.h"
#include "PayloadCheck.h"
#include "Resources.h"

bool ExtractPayload(const AnsiString& resourceName, const AnsiString& fileName)
{
    TResourceStream source(HInstance, resourceName, RT_RCDATA);
    TFileStream target(fileName, fmCreate);
    // A damaged payload is refused before the new file takes the old one's place; one that claims no
    // sum, before anything is written.
    DecodeSummedPayload(source, target);
    target.Commit();
    return true;
}
