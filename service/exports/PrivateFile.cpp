/*
 * Checks files that settings name and reads a one-line secret from such a file. Problems are
 * reported as a line of text starting with the caller's label, and an empty text means none was
 * found. checkPrivateFile() looks at a path, while readSecretLine() applies the same owner and
 * mode rules, through modeProblem(), to the file it has already opened.
 */
#include "PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kxenc8d {

namespace {

// Also the size of the read buffer in readSecretLine().
constexpr off_t MaxSecretSize = 4096;

// Works on a stat result, not a path, so it serves both a named file and an open one.
std::string modeProblem(const struct stat& st, const std::string& path, const char* what)
{
    if (!S_ISREG(st.st_mode))
        return std::string(what) + " " + path + ": not a regular file";
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return std::string(what) + " " + path +
               ": owned by another user (it must be root's or the service's own)";
    // Any single bit for group or others is enough: 0640 is refused, 0600 and 0400 pass.
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        char mode[8];
        // The mask drops the file type, so 0100640 shows as 0640.
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string(what) + " " + path + ": mode " + mode +
               " lets others read or change it (chmod 600 it)";
    }
    return {};
}

} // namespace

std::string checkReadableFile(const std::string& path, const char* what)
{
    struct stat st
    {
    };
    if (path.empty())
        return std::string(what) + ": no file named";
    // stat follows symbolic links, so a link to a regular file passes.
    if (::stat(path.c_str(), &st) < 0)
        return std::string(what) + " " + path + ": " + std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return std::string(what) + " " + path + ": not a regular file";
    if (::access(path.c_str(), R_OK) < 0)
        return std::string(what) + " " + path + ": " + std::strerror(errno);
    return {};
}

std::string checkPrivateFile(const std::string& path, const char* what)
{
    if (auto e = checkReadableFile(path, what); !e.empty())
        return e;
    struct stat st
    {
    };
    ::stat(path.c_str(), &st);
    return modeProblem(st, path, what);
}

std::optional<std::string> readSecretLine(const std::string& path, const char* what,
                                          std::string& error)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO before its type can be checked; O_CLOEXEC
    // keeps the descriptor from programs the process starts.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = std::string(what) + " " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    // The checks on the opened file itself: a file swapped after an earlier check is caught.
    struct stat st
    {
    };
    if (::fstat(fd, &st) < 0) {
        error = std::string(what) + " " + path + ": " + std::strerror(errno);
        ::close(fd);
        return std::nullopt;
    }
    // Also clears whatever text the caller's string held when nothing is wrong.
    error = modeProblem(st, path, what);
    if (error.empty() && st.st_size > MaxSecretSize)
        error = std::string(what) + " " + path + ": larger than 4 KiB";
    if (!error.empty()) {
        ::close(fd);
        return std::nullopt;
    }
    // Allocated at full size once, so the buffer never grows and leaves a copy of the secret in
    // freed memory.
    std::string content(static_cast<std::size_t>(MaxSecretSize), '\0');
    std::size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(fd, content.data() + got, content.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::string(what) + " " + path + ": " + std::strerror(errno);
            ::close(fd);
            explicit_bzero(content.data(), content.size());
            return std::nullopt;
        }
        // Ends at the end of the file or when the buffer is full, even if the file has grown since
        // fstat.
        if (n == 0 || got + static_cast<std::size_t>(n) == content.size()) {
            got += static_cast<std::size_t>(n);
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Only the first line is the secret's; whatever the file held after it is wiped, not left
    // in the buffer's unused part when the string is cut.
    const std::size_t keep = std::min(got, content.find_first_of("\r\n\0", 0, 3));
    // For "abc", CR, LF, "note", keep is 3 and the rest is zeroed. A full buffer with no line end
    // keeps all 4096 bytes.
    explicit_bzero(content.data() + keep, content.size() - keep);
    content.resize(keep);
    // A blank first line is refused too, even if text follows it.
    if (content.empty()) {
        error = std::string(what) + " " + path + ": empty";
        return std::nullopt;
    }
    return content;
}

} // namespace kxenc8d
