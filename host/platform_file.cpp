#include "platform_file.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>

#include <cctype>

namespace {

bool same_letters(const std::string& text, const char* word) {
    size_t i = 0;
    for (; word[i]; ++i)
        if (i >= text.size() || std::toupper(static_cast<unsigned char>(text[i])) !=
                                    static_cast<unsigned char>(word[i]))
            return false;
    return i == text.size();
}

// CON, NUL, COM1 and the like name a device in every folder, with any
// extension ("NUL.wav") and trailing blanks or colon.
bool is_device_name(std::string part) {
    part = part.substr(0, part.find('.'));
    while (!part.empty() && (part.back() == ' ' || part.back() == ':'))
        part.pop_back();
    for (const char* word : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (same_letters(part, word))
            return true;
    if (part.size() == 4 && part[3] >= '1' && part[3] <= '9')
        return same_letters(part.substr(0, 3), "COM") || same_letters(part.substr(0, 3), "LPT");
    return false;
}

// Names of the device space, pipes and mail slots: "\\.\pipe\x",
// "\\?\GLOBALROOT\...", "\\server\pipe\x". Opening one can connect to
// another program or wait on a device, so it is refused by its form alone.
bool names_no_disk_file(std::string name) {
    for (char& c : name)
        if (c == '/')
            c = '\\';
    const size_t last = name.find_last_of("\\:");
    if (is_device_name(last == std::string::npos ? name : name.substr(last + 1)))
        return true;
    if (name.compare(0, 2, "\\\\") != 0)
        return false;
    std::string rest = name.substr(2);
    if (rest.compare(0, 2, ".\\") == 0 || rest.compare(0, 2, "?\\") == 0) {
        rest = rest.substr(2);
        // "\\?\C:\..." is a file; "\\?\UNC\server\share\..." is a UNC path.
        if (rest.size() >= 3 && std::isalpha(static_cast<unsigned char>(rest[0])) &&
            rest[1] == ':' && rest[2] == '\\')
            return false;
        if (!same_letters(rest.substr(0, 4), "UNC\\"))
            return true;
        rest = rest.substr(4);
    }
    // A UNC path: the share "pipe" or "mailslot" of any server is no disk.
    const size_t share = rest.find('\\');
    if (share == std::string::npos)
        return false;
    const std::string share_name = rest.substr(share + 1, rest.find('\\', share + 1) - share - 1);
    return same_letters(share_name, "PIPE") || same_letters(share_name, "MAILSLOT");
}

int error_number(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        default:
            return EIO;
    }
}

// Opens what the name names for reading, without waiting, and keeps it only
// when it is a file on a disk: else EISDIR for a folder and ENXIO for the
// rest. The same ANSI name as the stack's file code opens.
HANDLE open_disk_file(const std::string& name, int* error) {
    if (names_no_disk_file(name)) {
        *error = ENXIO;
        return INVALID_HANDLE_VALUE;
    }
    HANDLE file = CreateFileA(name.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = error_number(GetLastError());
        return file;
    }
    BY_HANDLE_FILE_INFORMATION facts;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &facts))
        *error = ENXIO;
    else if (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        *error = EISDIR;
    else
        return file;
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

long read_file_start(const std::string& name, unsigned char* buffer, size_t size, int* error) {
    HANDLE file = open_disk_file(name, error);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    size_t total = 0;
    while (total < size) {
        DWORD got = 0;
        if (!ReadFile(file, buffer + total, static_cast<DWORD>(size - total), &got, nullptr) ||
            got == 0)
            break;
        total += got;
    }
    CloseHandle(file);
    return static_cast<long>(total);
}

int check_new_or_regular_file(const std::string& name) {
    int error = 0;
    HANDLE file = open_disk_file(name, &error);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return 0;
    }
    return error == EISDIR || error == ENXIO ? error : 0;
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
