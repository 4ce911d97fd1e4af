#include "Terminal.h"

#include <unistd.h>

bool IsTerminal(FILE* stream)
{
    return isatty(fileno(stream)) == 1;
}
