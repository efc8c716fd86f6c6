/*
 * Reads the start of a named file, or tells whether a name may be written to, turning away
 * anything that is not a regular file. Each platform has its own version of both functions, built
 * on a kind_error that maps the file mode to 0, EISDIR or ENXIO. The Windows version looks at the
 * name before opening it; the POSIX one opens first and then examines the descriptor, so the check
 * and the read concern the same file.
 */
#include "platform_file.h"

#include <cerrno>

#ifdef _WIN32
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>

namespace {

int kind_error(unsigned short mode) {
    if ((mode & _S_IFMT) == _S_IFREG)
        return 0;
    return (mode & _S_IFMT) == _S_IFDIR ? EISDIR : ENXIO;
}

}  // namespace

long read_file_start(const std::string& name, unsigned char* buffer, size_t size, int* error) {
    struct _stat64 facts;
    if (_stat64(name.c_str(), &facts) != 0) {
        *error = errno;
        return -1;
    }
    if ((*error = kind_error(facts.st_mode)) != 0)
        return -1;
    FILE* file = std::fopen(name.c_str(), "rb");
    if (!file) {
        *error = errno;
        return -1;
    }
    const size_t read = std::fread(buffer, 1, size, file);
    std::fclose(file);
    return static_cast<long>(read);
}

int check_new_or_regular_file(const std::string& name) {
    struct _stat64 facts;
    if (_stat64(name.c_str(), &facts) != 0)
        return 0;
    return kind_error(facts.st_mode);
}

#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int kind_error(mode_t mode) {
    if (S_ISREG(mode))
        return 0;
    return S_ISDIR(mode) ? EISDIR : ENXIO;
}

}  // namespace

long read_file_start(const std::string& name, unsigned char* buffer, size_t size, int* error) {
    // O_NONBLOCK lets a FIFO without a writer open at once, so that fstat can then refuse it.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    struct stat facts;
    const int refused = ::fstat(fd, &facts) != 0 ? errno : kind_error(facts.st_mode);
    if (refused != 0) {
        ::close(fd);
        *error = refused;
        return -1;
    }
    size_t total = 0;
    // One read may return less than asked, so this repeats until the buffer is full or the file
    // ends.
    while (total < size) {
        const ssize_t got = ::read(fd, buffer + total, size - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += static_cast<size_t>(got);
    }
    ::close(fd);
    return static_cast<long>(total);
}

int check_new_or_regular_file(const std::string& name) {
    struct stat facts;
    if (::stat(name.c_str(), &facts) != 0)
        return 0;
    return kind_error(facts.st_mode);
}
#endif
