#pragma once
// The payload decoder. The payload's layout and token forms are described in doc/payload_format.md.

#include "Exceptions.h"
#include "Stream.h"

// A payload whose header or packed stream is malformed: a negative packed size, a match that reaches
// before the first byte produced, or a token that needs bytes behind the packed stream.
class EPayloadError : public Exception {
public:
    EPayloadError();
};

// Reads one payload from source (header, then the whole packed stream in one read) and writes the
// unpacked bytes to destination: in blocks of 1 MiB while decoding and the remainder at the end.
// Raises EReadError when the source is short, EWriteError when the destination refuses bytes,
// EPayloadError for a malformed payload and std::bad_alloc when the buffers cannot be had.
// Neither stream is seeked; nothing is written before the packed stream has been read in full.
void DecodePayload(TStream& source, TStream& destination);
