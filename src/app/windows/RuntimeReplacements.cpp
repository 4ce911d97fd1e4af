// Parts of the C++ runtime that qxupdate.exe defines itself, so that the linker takes these in place of
// the standard library's and leaves out what the library's own would bring: a player downloads the
// program whole with every update. The library's objects are linked whole on Windows (their unwind
// tables hold on to every function), so one reference pulls in all that an object calls.

#include <cstdlib>
#include <exception>
#include <new>

// What std::terminate calls while the program has set no handler. The library's prints the uncaught
// exception's type, demangled, to standard error, which a window program does not have; it brings the
// demangler and the C runtime's printf with its floating point (about 80 KB). Ending the program is
// what the player sees of it either way.
void __gnu_cxx::__verbose_terminate_handler()
{
    std::abort();
}

namespace {

// A misuse of a container or string that the standard library reports (a length past its maximum, a
// position past its end), with the library's own text; the window shows it as any failure.
class LibraryError : public std::exception {
public:
    explicit LibraryError(const char* text)
        : text_(text)
    {
    }

    const char* what() const noexcept override { return text_; }

private:
    const char* text_;
};

} // namespace

// The standard library's containers and strings raise their failures through these. The library's own
// throw std::length_error and its kin, whose text is a reference-counted string of the older ABI: they
// bring a second string implementation with the rest of the exception classes (about 85 KB). Memory
// that cannot be had stays std::bad_alloc, which the window reports as such; the rest become
// LibraryError, a std::exception with the same text (for a formatted one, its format).
namespace std {

void __throw_bad_alloc()
{
    throw bad_alloc();
}

void __throw_bad_array_new_length()
{
    throw bad_array_new_length();
}

void __throw_length_error(const char* text)
{
    throw LibraryError(text);
}

void __throw_logic_error(const char* text)
{
    throw LibraryError(text);
}

void __throw_invalid_argument(const char* text)
{
    throw LibraryError(text);
}

void __throw_out_of_range(const char* text)
{
    throw LibraryError(text);
}

void __throw_out_of_range_fmt(const char* format, ...)
{
    throw LibraryError(format);
}

} // namespace std
