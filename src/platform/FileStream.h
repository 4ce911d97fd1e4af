#pragma once
// A stream over a file named by its Windows path (code page 932).

#include "AnsiString.h"
#include "Stream.h"

#include <memory>

enum TFileMode {
    // Create the file, or replace one that exists; nobody else may have it open meanwhile.
    fmCreate,
};

class FileReplacement;
struct SystemError;

// fmCreate takes the file for itself at once: it is created when missing, refused when it is
// read-only or held by another program, and claimed, so that nobody else writes it meanwhile. What is
// written goes to a new file beside it; Commit() puts that file in its place, whole, with the
// permissions of the one it replaces. A stream freed without Commit() leaves the earlier file as it
// was, and no file where there was none, so a failed write never destroys the file's earlier content.
class TFileStream : public TStream {
public:
    // Raises EFCreateError "ファイル "<full path>" を作成できません。<reason>" when it cannot.
    TFileStream(const AnsiString& fileName, TFileMode mode);
    ~TFileStream() override;

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;

    // Raises EWriteError when the written bytes cannot be flushed to disk, EFCreateError when the
    // new file cannot take the place of the old one.
    void Commit();

private:
    [[noreturn]] void Refuse(const SystemError& error);

    std::unique_ptr<FileReplacement> file_;
};
