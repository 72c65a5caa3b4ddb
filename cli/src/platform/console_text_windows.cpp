#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/console_text.hpp"

namespace vorlan::cli::platform {

namespace {

HANDLE handleOf(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool consoleHandle(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// UTF-8 to UTF-16; bytes that are no UTF-8 show as U+FFFD.
std::wstring toWide(std::string_view text, UINT codePage) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string toUtf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

bool writeWide(HANDLE console, std::string_view utf8) {
    const std::wstring wide = toWide(utf8, CP_UTF8);
    std::size_t done = 0;
    while (done < wide.size()) {
        DWORD wrote = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
        if (WriteConsoleW(console, wide.data() + done, chunk, &wrote, nullptr) == 0 || wrote == 0) {
            return false;
        }
        done += wrote;
    }
    return true;
}

// std::cout and std::cerr on a console: UTF-8 in, characters out. A
// character whose bytes straddle two writes waits for the rest.
class ConsoleBuffer : public std::streambuf {
  public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }

  protected:
    int_type overflow(int_type c) override {
        if (!writeOut(false)) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override { return writeOut(true) ? 0 : -1; }

  private:
    // Writes the buffer up to its last whole character (everything when
    // all is set); the rest moves to the front.
    bool writeOut(bool all) {
        const std::string_view text(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        std::size_t whole = text.size();
        if (!all) {
            // Back over at most three continuation bytes to a lead byte.
            std::size_t back = 0;
            while (back < 3 && back < whole &&
                   (static_cast<unsigned char>(text[whole - 1 - back]) & 0xC0) == 0x80) {
                ++back;
            }
            if (back < whole && static_cast<unsigned char>(text[whole - 1 - back]) >= 0xC0) {
                whole -= back + 1;
            }
        }
        const bool wrote = writeWide(console_, text.substr(0, whole));
        const std::string rest(text.substr(whole));
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        for (const char c : rest) {
            *pptr() = c;
            pbump(1);
        }
        return wrote;
    }

    HANDLE console_;
    std::array<char, 4096> buffer_{};
};

// The library's own FindZunDevice, behind the one that gives UTF-8.
std::atomic<decltype(&::FindZunDevice)> g_listInLocale{nullptr};

// vorlan.dll converts the names with msvcrt.dll's wcstombs, in its "C"
// locale in every host that sets none (the tool sets none): each character
// up to U+00FF as one byte, ISO 8859-1. A name with any other character
// lists as empty.
constexpr UINT kCardNameCodePage = 28591;

int32_t VORLAN_CALL findZunDeviceInUtf8(uint8_t* list) {
    std::array<uint8_t, VORLAN_CARD_LIST_SIZE> local{};
    const int32_t found = g_listInLocale.load()(local.data());
    if (found <= 0) {
        return found;
    }
    // The list ends with its found-th carriage return.
    std::size_t end = 0;
    for (int32_t seen = 0; end < local.size() && seen < found; ++end) {
        seen += local[end] == '\r' ? 1 : 0;
    }
    const std::string text = toUtf8(toWide(
        std::string_view(reinterpret_cast<const char*>(local.data()), end), kCardNameCodePage));
    // Longer in UTF-8 than the buffer: the whole entries that fit.
    std::size_t keep = text.size();
    if (keep > local.size()) {
        keep = text.rfind('\r', local.size() - 1) + 1;
    }
    text.copy(reinterpret_cast<char*>(list), keep);
    return found;
}

}  // namespace

std::vector<std::string> arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return {argv + 1, argv + argc};
    }
    std::vector<std::string> out;
    for (int i = 1; i < count; ++i) {
        out.push_back(toUtf8(wide[i]));
    }
    LocalFree(static_cast<HLOCAL>(wide));
    return out;
}

void prepareConsole() {
    // Rows end with "\n" in files and pipes, as on every other system.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (consoleHandle(out)) {
        static ConsoleBuffer outBuffer(out);
        std::cout.rdbuf(&outBuffer);
    }
    if (consoleHandle(err)) {
        static ConsoleBuffer errBuffer(err);
        std::cerr.rdbuf(&errBuffer);
        // The progress line clears its rest with an escape sequence; a
        // console before Windows 10 keeps its mode and shows it as text.
        DWORD mode = 0;
        GetConsoleMode(err, &mode);
        SetConsoleMode(err, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

bool isConsole(int fd) {
    return consoleHandle(handleOf(fd));
}

bool writeToConsole(int fd, std::string_view text) {
    return writeWide(handleOf(fd), text);
}

std::size_t readCharacter(std::string_view text, wchar_t& wide, std::mbstate_t& /*state*/) {
    constexpr auto kNoCharacter = static_cast<std::size_t>(-1);
    if (text.empty()) {
        return kNoCharacter;
    }
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        wide = static_cast<wchar_t>(lead);
        return lead == 0 ? 0 : 1;
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || length > text.size()) {
        return kNoCharacter;
    }
    std::array<wchar_t, 2> out{};
    const int got = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                        static_cast<int>(length), out.data(), 2);
    if (got <= 0) {
        return kNoCharacter;
    }
    wide = got == 1 ? out[0] : L'\uFFFD';
    return length;
}

void listInToolEncoding(decltype(&::FindZunDevice)& findZunDevice) {
    g_listInLocale = findZunDevice;
    findZunDevice = findZunDeviceInUtf8;
}

}  // namespace vorlan::cli::platform
