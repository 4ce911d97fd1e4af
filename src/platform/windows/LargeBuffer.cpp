#include "LargeBuffer.h"

// Windows grants large pages only to accounts holding the right to lock pages in memory, which players
// do not have, so the buffer comes from new[].
LargeBuffer::LargeBuffer(size_t size)
    : data_(new uint8_t[size]), size_(size)
{
}

LargeBuffer::~LargeBuffer()
{
    delete[] data_;
}
