/*
 * Converts the tool's UTF-8 paths to UTF-16 and works on files through the C runtime's wide
 * functions, or through Win32 where those do not fit. Callers see C runtime descriptors
 * throughout: cutTo and isRegularFile reach for the handle beneath one, and createNewIn wraps a
 * new handle in one after turning Win32 errors into errno values. A Folder holds nothing open
 * here, so createNewIn joins its path anew on each call.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/console_text.hpp"
#include "platform/files.hpp"
#include "windows_device_names.hpp"

namespace vorlan::cli::platform {

const bool kCardsBehindFilePermissions = false;

std::filesystem::path pathFromText(const std::string& text) {
    // The conversion call treats a length of 0 as an error, so empty text is answered before it.
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    // Called twice: without a buffer it returns the length needed, then it fills the string. As
    // the size is given, no closing zero is counted: a two-byte letter followed by ".csv" is 6
    // bytes and becomes 5 UTF-16 units. With flags 0, malformed bytes are replaced instead of
    // refused.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return {wide};
}

std::string textFromPath(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

int createOrTruncate(const std::string& path) {
    // _O_BINARY keeps "\n" from becoming "\r\n"; _O_NOINHERIT keeps the descriptor out of child
    // processes.
    return _wopen(pathFromText(path).c_str(),
                  _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

Folder openFolder(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload does not throw. Whatever makes the answer false, a missing path or a
    // plain file, is reported as ENOENT.
    if (!std::filesystem::is_directory(path, error)) {
        errno = ENOENT;
        return {-1, path};
    }
    // 0 only marks success for the check in createNewIn. It is no descriptor of the folder and
    // must not be read from or closed.
    return {0, path};
}

void closeFolder(const Folder&) {}

std::string pathOfOpenFile(int) {
    return {};
}

int createNewIn(const Folder& folder, const std::string& name, bool) {
    if (folder.fd < 0) {
        errno = EBADF;
        return -1;
    }
    std::wstring wide;
    // Unlike pathFromText, this refuses malformed UTF-8, as a replaced character would create a
    // file under another name than the one asked for. An empty name gives 0 too and ends as
    // EINVAL.
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                                         static_cast<int>(name.size()), nullptr, 0);
    if (size <= 0) {
        errno = EINVAL;
        return -1;
    }
    wide.resize(static_cast<std::size_t>(size));
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()),
                        wide.data(), size);
    const std::wstring path = (folder.path / wide).wstring();
    // CREATE_NEW fails on any existing entry, a reparse point (a link)
    // too; FILE_FLAG_OPEN_REPARSE_POINT keeps one from being followed.
    HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // The Win32 code is read before another call can overwrite it. EEXIST lets a caller tell a
        // taken name from a real failure; codes not listed become EIO.
        switch (GetLastError()) {
            case ERROR_FILE_EXISTS:
            case ERROR_ALREADY_EXISTS:
                errno = EEXIST;
                break;
            case ERROR_ACCESS_DENIED:
                errno = EACCES;
                break;
            case ERROR_PATH_NOT_FOUND:
            case ERROR_FILE_NOT_FOUND:
                errno = ENOENT;
                break;
            case ERROR_DISK_FULL:
                errno = ENOSPC;
                break;
            default:
                errno = EIO;
                break;
        }
        return -1;
    }
    // On success the descriptor owns the handle, and closeFile closes both. On failure the handle
    // is still owned here and has to be closed.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        errno = EMFILE;
    }
    return fd;
}

int writeProblem(const std::string& path) {
    if (path.empty()) {
        return ENOENT;
    }
    std::error_code error;
    const std::filesystem::path file = pathFromText(path);
    const auto status = std::filesystem::status(file, error);
    if (std::filesystem::exists(status)) {
        if (std::filesystem::is_directory(status)) {
            return EISDIR;
        }
        // Mode 2 asks for writing. _waccess looks at the read-only attribute, not at the access
        // control list, so an open may still be refused after a 0.
        return _waccess(file.c_str(), 2) == 0 ? 0 : errno;
    }
    // A new file: its folder must exist. Whether it takes new files shows
    // only by creating one, which the first write does.
    std::filesystem::path folder = file.parent_path();
    // A bare file name goes to the current folder, which needs no check.
    if (folder.empty()) {
        return 0;
    }
    const auto folderStatus = std::filesystem::status(folder, error);
    if (!std::filesystem::exists(folderStatus)) {
        return ENOENT;
    }
    return std::filesystem::is_directory(folderStatus) ? 0 : ENOTDIR;
}

bool isReservedDeviceName(const std::string& path) {
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // taken. For "C:nul.csv" the colon is at 1 and "nul.csv" is left.
    return namesWindowsDevice(std::string_view(path).substr(path.find_last_of("/\\:") + 1));
}

// Opens with access 0, which is enough to ask for the type but not to read or write, and with
// OPEN_EXISTING, so a missing path is not created and counts as no device.
bool isDevice(const std::string& path) {
    // CON, NUL and the like, and named pipes.
    const HANDLE probe =
        CreateFileW(pathFromText(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        return false;
    }
    const DWORD type = GetFileType(probe);
    CloseHandle(probe);
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

bool isRegularFile(int fd) {
    // Consoles, NUL and pipes have other types, so only what lies on a disk passes.
    return GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) == FILE_TYPE_DISK;
}

bool isTerminal(int fd) {
    return isConsole(fd);
}

long long position(int fd) {
    return _lseeki64(fd, 0, SEEK_CUR);
}

bool cutTo(int fd, long long size) {
    // Through the handle: the C runtime's _chsize counts in 32 bits, and a
    // recording grows past 2 GiB.
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    LARGE_INTEGER at{};
    at.QuadPart = size;
    // SetEndOfFile cuts at the handle's current position, so the pointer has to move first. It
    // stays there: after a cut to 600 bytes the next write goes on at 600.
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(file) != 0;
}

long long writeSome(int fd, const char* data, std::size_t size) {
    if (isConsole(fd)) {
        // A console write counts as whole or failed; there is no partial count to go on from.
        if (!writeToConsole(fd, std::string_view(data, size))) {
            errno = EIO;
            return -1;
        }
        return static_cast<long long>(size);
    }
    // The C runtime writes at most INT_MAX bytes a call.
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1U << 30));
    // May return less than size: 1U << 30 is 1 GiB, so 3 GiB take at least three calls, each going
    // on from the count returned.
    return _write(fd, data, chunk);
}

int closeFile(int fd) {
    return _close(fd) == 0 ? 0 : errno;
}

std::string writeFailure(const std::string& path, int error) {
    if (error == EACCES) {
        // The C runtime gives EACCES for a file another program has open
        // without sharing it; opening it once more tells which it was.
        const HANDLE probe = CreateFileW(pathFromText(path).c_str(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
        // The probe shares reading, writing and deleting, so a violation comes from how the other
        // program holds the file. The code is fetched before CloseHandle could change it.
        const DWORD why = probe == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        if (probe != INVALID_HANDLE_VALUE) {
            CloseHandle(probe);
        }
        if (why == ERROR_SHARING_VIOLATION || why == ERROR_LOCK_VIOLATION) {
            return ": another program holds the file open (Excel keeps a CSV it shows open); "
                   "close it there, or write to another file";
        }
    }
    return std::string(" (") + std::strerror(error) +
           "); check the path, its permissions and free space";
}

bool mayReadAndWrite(const std::filesystem::path& path) {
    // Mode 6 is 4 for reading plus 2 for writing.
    return _waccess(path.c_str(), 6) == 0;
}

}  // namespace vorlan::cli::platform
