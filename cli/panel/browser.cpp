#include "browser.hpp"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include "platform/files.hpp"

namespace vorlan::cli {

namespace {

// Escapes what HTML reads specially (the address holds none of it, but the
// page must not depend on that).
std::string htmlText(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// A path as a file: address, each byte outside the unreserved ones and
// '/' percent-encoded.
std::string fileAddress(const std::filesystem::path& path) {
    std::string text = path.generic_string();
#ifdef _WIN32
    text.insert(0, "/");  // file:///C:/...
#endif
    constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string out = "file://";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                           c == '~' || c == '/' || c == ':';
        if (plain) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xf]);
        }
    }
    return out;
}

#ifndef _WIN32

// $XDG_RUNTIME_DIR, when it is a folder of this user that nobody else may
// enter.
std::optional<std::filesystem::path> privateRuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') {
        return std::nullopt;
    }
    struct stat info {};
    if (::lstat(runtime, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0) {
        return std::nullopt;
    }
    return std::filesystem::path(runtime);
}

// A new folder of mode 0700 in the temporary folder.
std::optional<std::filesystem::path> madePrivateFolder() {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "vorlan-panel-XXXXXX");
    if (error) {
        pattern = "/tmp/vorlan-panel-XXXXXX";
    }
    if (::mkdtemp(pattern.data()) == nullptr) {
        return std::nullopt;
    }
    return std::filesystem::path(pattern);
}

#else

std::optional<std::filesystem::path> privateRuntimeFolder() {
    return std::nullopt;
}

// The user's own temporary folder, which other users may not read.
std::optional<std::filesystem::path> madePrivateFolder() {
    std::error_code error;
    const auto temp = std::filesystem::temp_directory_path(error);
    if (error) {
        return std::nullopt;
    }
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const auto folder = temp / ("vorlan-panel-" + std::to_string(GetCurrentProcessId()) + "-" +
                                    std::to_string(GetTickCount() + attempt));
        if (CreateDirectoryW(folder.wstring().c_str(), nullptr)) {
            return folder;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

#endif

}  // namespace

std::string openingPageText(const std::string& address) {
    const std::string shown = htmlText(address);
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"refresh\" content=\"0;url=" +
           shown +
           "\">\n<title>vorlan view</title></head>\n"
           "<body><p>Opening the panel: <a href=\"" +
           shown + "\">" + shown + "</a></p></body></html>\n";
}

OpeningPage::OpeningPage(std::filesystem::path file, std::filesystem::path madeFolder)
    : file_(std::move(file)), madeFolder_(std::move(madeFolder)) {}

OpeningPage::OpeningPage(OpeningPage&& other) noexcept
    : file_(std::move(other.file_)), madeFolder_(std::move(other.madeFolder_)) {
    other.file_.clear();
    other.madeFolder_.clear();
}

OpeningPage::~OpeningPage() {
    std::error_code error;
    if (!file_.empty()) {
        std::filesystem::remove(file_, error);
    }
    if (!madeFolder_.empty()) {
        std::filesystem::remove(madeFolder_, error);
    }
}

std::string OpeningPage::address() const {
    return fileAddress(file_);
}

std::optional<OpeningPage> OpeningPage::write(const std::string& address, unsigned port) {
    std::filesystem::path made;
    std::optional<std::filesystem::path> folder = privateRuntimeFolder();
    if (!folder) {
        folder = madePrivateFolder();
        if (!folder) {
            return std::nullopt;
        }
        made = *folder;
    }
    const std::string name = "vorlan-panel-" + std::to_string(port) + ".html";
    OpeningPage page(*folder / name, made);
    const platform::Folder handle = platform::openFolder(*folder);
    int fd = platform::createNewIn(handle, name, true);
    if (fd < 0 && errno == EEXIST && made.empty()) {
        // Left by a panel on this port that ended without cleaning up; the
        // folder is the user's own, so nobody else put it there.
        std::error_code error;
        std::filesystem::remove(page.file_, error);
        fd = platform::createNewIn(handle, name, true);
    }
    platform::closeFolder(handle);
    if (fd < 0) {
        page.file_.clear();
        return std::nullopt;
    }
    const std::string text = openingPageText(address);
    std::size_t done = 0;
    while (done < text.size()) {
        const long long wrote = platform::writeSome(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            platform::closeFile(fd);
            return std::nullopt;
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (platform::closeFile(fd) != 0) {
        return std::nullopt;
    }
    return page;
}

#ifdef _WIN32

bool openBrowser(const std::string& target) {
    std::wstring wide;
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, target.data(), static_cast<int>(target.size()), nullptr, 0);
    wide.resize(static_cast<std::size_t>(size));
    MultiByteToWideChar(CP_UTF8, 0, target.data(), static_cast<int>(target.size()), wide.data(),
                        size);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

#else

bool openBrowser(const std::string& target) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // What the opener says is not the panel's business.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = "xdg-open";
    std::string argument = target;
    char* argv[] = {program.data(), argument.data(), nullptr};
    // A process group of its own: the Ctrl-C that ends the panel does not
    // reach the opener, nor a browser it started.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = 0;
    const int failed = posix_spawnp(&child, "xdg-open", &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return false;
    }
    // xdg-open may wait for the browser (with $BROWSER set, or without a
    // desktop): it is collected on a thread of its own, never waited for.
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

#endif

}  // namespace vorlan::cli
