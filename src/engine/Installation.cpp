#include "Installation.h"

#include "DecodePayload.h"
#include "FileStream.h"
#include "Resources.h"

bool ExtractPayload(const AnsiString& resourceName, const AnsiString& fileName)
{
    TResourceStream source(HInstance, resourceName, RT_RCDATA);
    TFileStream target(fileName, fmCreate);
    DecodePayload(source, target);
    target.Commit();
    return true;
}
