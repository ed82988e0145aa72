// SPDX-License-Identifier: MIT
// platform.h - what internstat needs from the operating system, in one
// place: POSIX here, the Windows C runtime and API under _WIN32.
//
// Bytes go through as they are on every system: files, standard input and
// standard output are in binary mode, so on Windows a Ctrl-Z byte does not
// end the input, a CR is not dropped and an LF does not become CRLF.
#ifndef ZEL_TOOLS_PLATFORM_H
#define ZEL_TOOLS_PLATFORM_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

// Puts standard input and standard output in binary mode (Windows); does
// nothing elsewhere.  Never fails.
void useBinaryStandardStreams();

// Opens `path` for reading, in binary mode and not inherited by child
// processes.  Returns the descriptor, or -1 with errno set.
int openForReading(const char *path);

// Closes a descriptor from openForReading; errors are ignored (nothing was
// written to it).
void closeFile(int fd);

// Opens `path` for writing, in binary mode and not inherited by child
// processes, without emptying it; a file that does not exist is created,
// and then `created` is set.  Returns the descriptor, or -1 with errno set.
int openForWriting(const char *path, bool &created);

// Empties the file open as `fd` for writing when it is a regular file;
// anything else (a terminal, a pipe, /dev/stderr) takes what is written
// as it comes.  Returns false with errno set on a failure.
bool emptyRegularFile(int fd);

// Closes a descriptor from openForWriting.  Returns false with errno set
// when the close reports that a write failed.
bool closeWritten(int fd);

// Removes the file `path`; a failure is ignored.
void removeFile(const char *path);

// Reads at most `capacity` bytes, retrying when a signal interrupts the
// read.  Returns the number read, 0 at the end, or -1 with errno set.
ssize_t readSome(int fd, char *buffer, size_t capacity);

// Writes at most `length` bytes, retrying when a signal interrupts the
// write.  Returns the number written, or -1 with errno set.
ssize_t writeSome(int fd, const char *bytes, size_t length);

// Whether `fd` is a terminal (false on any error).
bool isTerminal(int fd);

// Whether `a` and `b` are the same terminal, so that text written to one
// shows among the text written to the other.
bool sameTerminal(int a, int b);

// Whether `fd` is a regular file, and then its size in bytes.
bool regularFileSize(int fd, uint64_t &size);

// Whether text written to the terminal is read as UTF-8: the locale's
// character set (POSIX) or the console's output code page (Windows).
// Sets the program's character-type locale from the environment.
bool textIsUtf8();

// What ends input typed at a terminal, for a message.
const char *endOfInputKeys();

// The process's peak memory so far in bytes: resident set (POSIX; on Linux
// that of this program alone, not of the one it was started from), or the
// larger of the peak working set and peak committed memory (Windows).
// Returns 0 when the system does not say.
uint64_t peakProcessBytes();

}  // namespace platform

#endif
