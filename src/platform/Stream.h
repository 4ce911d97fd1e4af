#pragma once
// Byte streams with the read/write contract the engine relies on: ReadBuffer and WriteBuffer move
// exactly count bytes or raise EReadError / EWriteError. A count of 0 (or less) does nothing.

#include <cstdint>
#include <functional>
#include <vector>

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Move up to count bytes; return how many were moved.
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    virtual int32_t Write(const void* buffer, int32_t count) = 0;

    void ReadBuffer(void* buffer, int32_t count);
    void WriteBuffer(const void* buffer, int32_t count);
};

// A read-only stream over bytes that someone else owns (a linked-in resource, a test vector).
class TCustomMemoryStream : public TStream {
public:
    TCustomMemoryStream(const uint8_t* data, int32_t size);

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;

    int32_t Size() const { return size_; }
    int32_t Position() const { return position_; }

private:
    const uint8_t* data_;
    int32_t size_;
    int32_t position_ = 0;
};

// A growing stream in memory, readable and writable.
class TMemoryStream : public TStream {
public:
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;

    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    int32_t Position() const { return position_; }

private:
    std::vector<uint8_t> bytes_;
    int32_t position_ = 0;
};

// A write-only stream that hands each write of at least one byte to take, which returns how many of
// them it took: the way to pass a decoder's output on to something that is not a stream, or to look
// at it on its way to one.
class TWriteOnlyStream : public TStream {
public:
    using Take = std::function<int32_t(const void* buffer, int32_t count)>;

    explicit TWriteOnlyStream(Take take);

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;

private:
    Take take_;
};
