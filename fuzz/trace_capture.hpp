// Takes the place of stderr while a fuzz input runs and checks every write
// the library makes to it: with the VORLAN_DEBUG trace on, each write is one
// line "vorlan: ...\n" of at most 256 bytes, the size of the buffer the
// trace formats a line in; with the trace off, nothing is written.
//
// glibc lets a program assign the stderr stream; libFuzzer keeps the stream
// it found at start-up and the sanitizers write to file descriptor 2
// directly, so their reports still reach the terminal.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vorlan::fuzz {

inline constexpr std::size_t kTraceLineLimit = 256;  // the trailing newline included
inline constexpr std::string_view kTracePrefix = "vorlan: ";

// The stream that was stderr before any capture: for the fuzz targets' own
// messages.
inline FILE* const kStartupStderr = stderr;

class TraceCapture {
  public:
    TraceCapture() {
        cookie_io_functions_t functions{};
        functions.write = &TraceCapture::Write;
        stream_ = fopencookie(this, "w", functions);
        if (stream_ == nullptr) {
            std::abort();
        }
        // Unbuffered: each fwrite of the library arrives here as one write.
        std::setvbuf(stream_, nullptr, _IONBF, 0);
    }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;
    ~TraceCapture() {
        stderr = kStartupStderr;
        std::fclose(stream_);
    }

    // From now on stderr is this capture; `traceOn` says whether the
    // library may write to it.
    void Start(bool traceOn) {
        traceOn_ = traceOn;
        lines_ = 0;
        searchLines_ = 0;
        stderr = stream_;
    }

    // stderr is the real one again.
    static void Stop() { stderr = kStartupStderr; }

    [[nodiscard]] bool TraceOn() const { return traceOn_; }
    [[nodiscard]] std::size_t Lines() const { return lines_; }
    // Lines that tell of a search ("vorlan: search: ...").
    [[nodiscard]] std::size_t SearchLines() const { return searchLines_; }

  private:
    [[noreturn]] static void Fail(const char* what, std::string_view text) {
        std::fprintf(kStartupStderr, "trace check: %s: \"%.*s\"\n", what,
                     static_cast<int>(text.size()), text.data());
        std::abort();
    }

    static ssize_t Write(void* cookie, const char* data, std::size_t size) {
        auto* const self = static_cast<TraceCapture*>(cookie);
        const std::string_view text(data, size);
        if (!self->traceOn_) {
            Fail("the library wrote to stderr with the trace off", text);
        }
        if (size > kTraceLineLimit) {
            Fail("a trace line longer than its buffer", text);
        }
        if (!text.starts_with(kTracePrefix)) {
            Fail("a trace line without its prefix", text);
        }
        // hidapi's texts, which a line may quote, can hold line breaks of
        // their own; the line itself ends in one.
        if (!text.ends_with('\n')) {
            Fail("a trace write that does not end its line", text);
        }
        ++self->lines_;
        constexpr std::string_view kSearch = "vorlan: search: ";
        self->searchLines_ += text.starts_with(kSearch) ? 1 : 0;
        return static_cast<ssize_t>(size);
    }

    FILE* stream_ = nullptr;
    bool traceOn_ = false;
    std::size_t lines_ = 0;
    std::size_t searchLines_ = 0;
};

}  // namespace vorlan::fuzz
