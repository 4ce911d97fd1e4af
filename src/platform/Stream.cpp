#include "Stream.h"

#include "Exceptions.h"

#include <algorithm>
#include <cstring>
#include <utility>

void TStream::ReadBuffer(void* buffer, int32_t count)
{
    if (count > 0 && Read(buffer, count) != count)
        throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, int32_t count)
{
    if (count > 0 && Write(buffer, count) != count)
        throw EWriteError();
}

TCustomMemoryStream::TCustomMemoryStream(const uint8_t* data, int32_t size)
    : data_(data)
    , size_(size)
{
}

int32_t TCustomMemoryStream::Read(void* buffer, int32_t count)
{
    int32_t n = std::clamp(size_ - position_, 0, std::max(count, 0));
    if (n > 0)
        std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int32_t TCustomMemoryStream::Write(const void*, int32_t)
{
    return 0;
}

int32_t TMemoryStream::Read(void* buffer, int32_t count)
{
    int32_t n = std::clamp(static_cast<int32_t>(bytes_.size()) - position_, 0, std::max(count, 0));
    if (n > 0)
        std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count)
{
    if (count <= 0)
        return 0;
    size_t end = static_cast<size_t>(position_) + static_cast<size_t>(count);
    if (end > bytes_.size())
        bytes_.resize(end);
    std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(count));
    position_ += count;
    return count;
}

TWriteOnlyStream::TWriteOnlyStream(Take take)
    : take_(std::move(take))
{
}

int32_t TWriteOnlyStream::Read(void*, int32_t)
{
    return 0;
}

int32_t TWriteOnlyStream::Write(const void* buffer, int32_t count)
{
    return count > 0 ? take_(buffer, count) : 0;
}
