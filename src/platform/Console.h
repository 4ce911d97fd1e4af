#pragma once
// The command line and the console of a command-line tool, the same on every system: arguments and
// text are UTF-8. On a Windows console text is written as UTF-16 (WriteConsoleW), so a name in any
// language shows right whatever the console's code page; redirected, it goes out as UTF-8 bytes. The
// standard streams carry bytes as they are (no newline translation).

#include <string>
#include <vector>

// The program's arguments, without its own name: on Windows from the UTF-16 command line.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Writes text to standard output. Raises std::runtime_error "cannot write standard output: reason"
// when standard output refuses it: here, or where it is buffered, at FlushOutput().
void WriteOutput(const std::string& text);
void FlushOutput();
// Writes a message to standard error, where a failure has nowhere to be told.
void WriteError(const std::string& text);

// A line that shows how far a job has come, redrawn in place on standard error, and only where
// standard error is a terminal or a console that someone watches: elsewhere it writes nothing.
class StatusLine {
public:
    StatusLine();
    // Clears the line it has shown.
    ~StatusLine();
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    // Replaces the line with text, which holds no line break.
    void Show(const std::string& text);

private:
    bool enabled_;
    // The length of the line shown, in characters; 0 for none.
    size_t shown_ = 0;
};
