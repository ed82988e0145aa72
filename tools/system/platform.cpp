// SPDX-License-Identifier: MIT
// platform.cpp - see platform.h.
#include "system/platform.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
// windows.h before psapi.h, which needs its types.
#include <windows.h>
#include <psapi.h>
#else
#include <langinfo.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef _WIN32

// Wraps the system's file, terminal, locale and memory calls, once for Windows and once for POSIX,
// the choice made at compile time. Output goes through openForWriting, emptyRegularFile, writeSome
// and closeWritten in that order: opening keeps the old contents, so emptying must precede the
// first write. Failures come back as -1 or false with errno holding the reason, so callers must
// read errno before making another call.
void useBinaryStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

int openForReading(const char *path) { return _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT); }

void closeFile(int fd) { _close(fd); }

int openForWriting(const char *path, bool &created) {
    constexpr int kFlags = _O_WRONLY | _O_BINARY | _O_NOINHERIT;
    // _O_EXCL makes the creation fail if the name exists, so `created` is true only for a file
    // this call made. Without _S_IWRITE the new file would be marked read-only.
    int fd = _open(path, kFlags | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = _open(path, kFlags);
    return fd;
}

bool emptyRegularFile(int fd) {
    struct _stat64 info{};
    if (_fstat64(fd, &info) != 0) return false;
    // Anything but a regular file succeeds without being touched.
    return (info.st_mode & _S_IFMT) != _S_IFREG || _chsize_s(fd, 0) == 0;
}

bool closeWritten(int fd) { return _close(fd) == 0; }

void removeFile(const char *path) { _unlink(path); }

// The C runtime counts in unsigned int; a larger request is cut.
ssize_t readSome(int fd, char *buffer, size_t capacity) {
    // _read returns an int, so the count has to stay within its range. Uncut, a request of 4 GiB
    // would become 0 in the cast, and the 0 read would look like the end of the input.
    constexpr size_t kMost = size_t{1} << 30;
    return _read(fd, buffer, static_cast<unsigned>(capacity < kMost ? capacity : kMost));
}

ssize_t writeSome(int fd, const char *bytes, size_t length) {
    // A 3 GiB write is thus at most 1 GiB per call; the caller goes on from the number returned.
    constexpr size_t kMost = size_t{1} << 30;
    return _write(fd, bytes, static_cast<unsigned>(length < kMost ? length : kMost));
}

bool isTerminal(int fd) { return _isatty(fd) != 0; }

// Windows has one console per process.
bool sameTerminal(int a, int b) { return isTerminal(a) && isTerminal(b); }

bool regularFileSize(int fd, uint64_t &size) {
    struct _stat64 info{};
    if (_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

bool textIsUtf8() {
    std::setlocale(LC_CTYPE, "");
    return GetConsoleOutputCP() == CP_UTF8;
}

const char *endOfInputKeys() { return "Ctrl-Z, then Enter"; }

uint64_t peakProcessBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    // The structure's size must be filled in before the call.
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    const size_t peak =
        counters.PeakWorkingSetSize > counters.PeakPagefileUsage ? counters.PeakWorkingSetSize : counters.PeakPagefileUsage;
    return static_cast<uint64_t>(peak);
}

#else

void useBinaryStandardStreams() {}

int openForReading(const char *path) {
    int flags = O_RDONLY;
#ifdef O_CLOEXEC
    flags |= O_CLOEXEC;
#endif
    int fd;
    // Opening a FIFO, for one, can wait and be interrupted by a signal; errno is looked at only
    // after a failure.
    do fd = open(path, flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

void closeFile(int fd) { close(fd); }

int openForWriting(const char *path, bool &created) {
    int flags = O_WRONLY;
#ifdef O_CLOEXEC
    flags |= O_CLOEXEC;
#endif
    // Created only if it is not there, so that an existing file is left as
    // it is until it is written; a name that vanishes in between, or a
    // link to no file, is created through.
    int fd;
    // O_EXCL lets the system test and create in one step, so two processes cannot both believe
    // they made the file. The umask narrows 0666.
    do fd = open(path, flags | O_CREAT | O_EXCL, 0666);
    while (fd < 0 && errno == EINTR);
    created = fd >= 0;
    // Only an existing name leads on; other errors, such as a missing directory, are final.
    if (fd >= 0 || errno != EEXIST) return fd;
    do fd = open(path, flags);
    while (fd < 0 && errno == EINTR);
    // A link to no file takes this path: O_EXCL reports EEXIST for the link itself, then the plain
    // open follows it and reports ENOENT.
    if (fd >= 0 || errno != ENOENT) return fd;
    // Without O_EXCL, so that the link is followed and its target created.
    do fd = open(path, flags | O_CREAT, 0666);
    while (fd < 0 && errno == EINTR);
    created = fd >= 0;
    return fd;
}

bool emptyRegularFile(int fd) {
    struct stat info{};
    if (fstat(fd, &info) != 0) return false;
    // ftruncate leaves the file position alone. Called after some writes, it would make the next
    // write leave a gap of zeros at the start.
    return !S_ISREG(info.st_mode) || ftruncate(fd, 0) == 0;
}

// Not retried on EINTR: Linux has already freed the descriptor by then, and a second close could
// hit one that another thread just opened.
bool closeWritten(int fd) { return close(fd) == 0; }

void removeFile(const char *path) { unlink(path); }

ssize_t readSome(int fd, char *buffer, size_t capacity) {
    ssize_t got;
    do got = read(fd, buffer, capacity);
    while (got < 0 && errno == EINTR);
    return got;
}

// A pipe or a full disk can take fewer bytes than asked, so the caller has to loop on the rest.
ssize_t writeSome(int fd, const char *bytes, size_t length) {
    ssize_t wrote;
    do wrote = write(fd, bytes, length);
    while (wrote < 0 && errno == EINTR);
    return wrote;
}

bool isTerminal(int fd) { return isatty(fd) == 1; }

bool sameTerminal(int a, int b) {
    struct stat first{}, second{};
    // st_rdev is the number of the device itself: two descriptors on /dev/pts/3 match, while
    // /dev/pts/3 and /dev/pts/4 differ.
    return isTerminal(a) && isTerminal(b) && fstat(a, &first) == 0 && fstat(b, &second) == 0 &&
           first.st_rdev == second.st_rdev;
}

bool regularFileSize(int fd, uint64_t &size) {
    struct stat info{};
    // `size` is left as it was when the answer is false.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

bool textIsUtf8() {
    // Must come before nl_langinfo, which describes the locale in force; a program starts in the
    // "C" locale. Setting LC_CTYPE alone leaves the decimal point in printed numbers unchanged.
    std::setlocale(LC_CTYPE, "");
    const char *codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

const char *endOfInputKeys() { return "Ctrl-D"; }

uint64_t peakProcessBytes() {
#ifdef __linux__
    // Linux keeps in ru_maxrss the peak of the image that exec replaced, so
    // a tool started by a large process would report that process's memory;
    // VmHWM is the peak of this image alone.
    if (std::FILE *status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned long long kib = 0;
        bool found = false;
        // Lines that do not begin with VmHWM convert nothing, and the loop goes on. "VmHWM: 5120
        // kB" gives 5120, returned as 5242880 bytes.
        while (!found && std::fgets(line, sizeof line, status) != nullptr)
            found = std::sscanf(line, "VmHWM: %llu kB", &kib) == 1;
        std::fclose(status);
        if (found) return static_cast<uint64_t>(kib) * 1024;
    }
#endif
    // Also reached on Linux when /proc is not mounted or has no such line.
    struct rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
#ifdef __APPLE__
    return static_cast<uint64_t>(usage.ru_maxrss);  // bytes
#else
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // KiB
#endif
}

#endif

}  // namespace platform
