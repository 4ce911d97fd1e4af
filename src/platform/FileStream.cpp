#include "FileStream.h"

#include "Exceptions.h"
#include "FileReplacement.h"
#include "SystemError.h"

TFileStream::TFileStream(const AnsiString& fileName, TFileMode)
    : file_(std::make_unique<FileReplacement>())
{
    if (std::optional<SystemError> error = file_->Claim(fileName))
        Refuse(*error);
    // The target is ours now: what runs cut short before us left beside it goes.
    file_->RemoveLeftovers();
    if (std::optional<SystemError> error = file_->Create())
        Refuse(*error);
}

TFileStream::~TFileStream() = default;

// Only fmCreate exists: the stream is written, never read.
int32_t TFileStream::Read(void*, int32_t)
{
    return 0;
}

int32_t TFileStream::Write(const void* buffer, int32_t count)
{
    // A partly written block counts as none: the new file is thrown away on any failure.
    if (count <= 0 || !file_->Write(buffer, static_cast<size_t>(count)))
        return 0;
    return count;
}

void TFileStream::Commit()
{
    if (!file_->Flush()) {
        file_->Abandon();
        throw EWriteError();
    }
    if (std::optional<SystemError> error = file_->PutInPlace())
        Refuse(*error);
}

void TFileStream::Refuse(const SystemError& error)
{
    file_->Abandon();
    throw EFCreateError(FormatMessage("ファイル \"%s\" を作成できません。%s", {file_->FullPath(), SystemErrorText(error)}));
}

namespace {

// Whether a unit continues the character before it: a UTF-8 trail byte, or the second half of a
// UTF-16 surrogate pair.
bool ContinuesCharacter(char unit)
{
    return (static_cast<unsigned char>(unit) & 0xC0) == 0x80;
}

bool ContinuesCharacter(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

template <typename Char>
std::basic_string<Char> PrefixOf(std::basic_string_view<Char> targetName, std::string_view mark)
{
    // The dot before the name, the one after it, the mark and the suffix.
    const size_t room = 255 - 2 - mark.size() - ReplacementSuffixLength;
    if (targetName.size() > room) {
        size_t cut = room;
        while (cut > 0 && ContinuesCharacter(targetName[cut]))
            --cut;
        targetName = targetName.substr(0, cut);
    }
    std::basic_string<Char> prefix(1, Char('.'));
    prefix.append(targetName);
    prefix += Char('.');
    prefix.append(mark.begin(), mark.end());
    return prefix;
}

template <typename Char>
bool IsLetterOrDigit(Char c)
{
    return (c >= Char('0') && c <= Char('9')) || (c >= Char('A') && c <= Char('Z')) || (c >= Char('a') && c <= Char('z'));
}

template <typename Char>
bool IsNameOfReplacement(std::basic_string_view<Char> name, std::basic_string_view<Char> targetName,
                         std::string_view mark)
{
    const std::basic_string<Char> prefix = PrefixOf(targetName, mark);
    if (name.size() != prefix.size() + ReplacementSuffixLength || !name.starts_with(prefix))
        return false;
    for (Char c : name.substr(prefix.size()))
        if (!IsLetterOrDigit(c))
            return false;
    return true;
}

} // namespace

std::string ReplacementPrefix(std::string_view targetName, std::string_view mark)
{
    return PrefixOf(targetName, mark);
}

std::u16string ReplacementPrefix(std::u16string_view targetName, std::string_view mark)
{
    return PrefixOf(targetName, mark);
}

bool IsReplacementName(std::string_view name, std::string_view targetName, std::string_view mark)
{
    return IsNameOfReplacement(name, targetName, mark);
}

bool IsReplacementName(std::u16string_view name, std::u16string_view targetName, std::string_view mark)
{
    return IsNameOfReplacement(name, targetName, mark);
}
