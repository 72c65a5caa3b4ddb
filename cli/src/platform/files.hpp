// The output file of read and record, on the C runtime's file descriptors
// of each system: what differs between POSIX and Windows is opening,
// cutting back and writing to a console.
#ifndef VORLAN_CLI_PLATFORM_FILES_HPP
#define VORLAN_CLI_PLATFORM_FILES_HPP

#include <cstddef>
#include <filesystem>
#include <string>

namespace vorlan::cli::platform {

constexpr int kStdoutFd = 1;

// Creates the file or empties it, for writing bytes as they are (no line
// end conversion). Returns the descriptor, or -1 with errno set.
int createOrTruncate(const std::string& path);

// A folder kept open, so that files are made in the folder it was when
// opened, whatever its path is changed to later (POSIX; on Windows only
// the path is kept).
struct Folder {
    int fd = -1;
    std::filesystem::path path;
};
// fd -1 (errno set) when the folder cannot be opened.
Folder openFolder(const std::filesystem::path& path);
void closeFolder(const Folder& folder);
// Creates name (UTF-8, a plain file name) in folder as a new file for
// writing, in one step that fails with EEXIST when the name is taken, by a
// file or a symbolic link (or a reparse point), even one that leads
// nowhere: nothing existing is opened, followed or emptied. privateFile:
// readable only by this user (mode 0600). Returns the descriptor, or -1
// with errno set.
int createNewIn(const Folder& folder, const std::string& name, bool privateFile);

// A path that opens the very file fd is open on, whatever name it has
// now: /proc/self/fd/N on Linux, for a library that opens files by path
// only (HDF5). Empty where there is none (Windows).
std::string pathOfOpenFile(int fd);

// Whether path could be created or written, found without creating,
// opening or changing anything: 0, or the errno an open would likely give.
int writeProblem(const std::string& path);

// The path that text names: the tool's text is UTF-8 on Windows (its
// arguments come from the UTF-16 command line), which std::filesystem
// would read in the C runtime's locale; on POSIX the bytes are the name.
std::filesystem::path pathFromText(const std::string& text);
// The tool's text (UTF-8 on Windows) of a path, for opening it again with
// the functions above and for messages; path::string() would give the
// ANSI code page's bytes there.
std::string textFromPath(const std::filesystem::path& path);

// Whether the last part of path is one of Windows' device names (CON, PRN,
// AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$, CONOUT$), with or without
// an extension: "nul.csv" is the device NUL in every folder. Never on POSIX.
bool isReservedDeviceName(const std::string& path);

// Whether path names an existing terminal or other device, which opening
// does not change and which is better opened at once.
bool isDevice(const std::string& path);

bool isRegularFile(int fd);
bool isTerminal(int fd);
// The descriptor's position, -1 when it has none.
long long position(int fd);
// Cuts a regular file to size bytes; false when that fails.
bool cutTo(int fd, long long size);
// Writes some of data; returns how many bytes, or -1 with errno set. A
// console gets the text as characters (it is UTF-8). A pipe whose reader
// is gone gives -1 with EPIPE, never a SIGPIPE that would end the tool.
long long writeSome(int fd, const char* data, std::size_t size);
// 0, or the errno of a failed close.
int closeFile(int fd);

// Why path cannot be written, given the errno of the failure, and what to
// try: " (<the errno's text>); check ...", or on Windows for a file that
// another program holds open (Excel keeps a CSV it shows open, and the C
// runtime reports that as a lack of permission) ": another program ...".
std::string writeFailure(const std::string& path, int error);

// Whether this process may open the file for reading and writing.
bool mayReadAndWrite(const std::filesystem::path& path);

// Whether the card library reaches cards through hidraw nodes whose file
// permissions can keep it out (Linux). On Windows the HID driver opens
// them; and under wine the Linux folders are visible but mean nothing for
// the Windows library.
extern const bool kCardsBehindFilePermissions;

}  // namespace vorlan::cli::platform

#endif
