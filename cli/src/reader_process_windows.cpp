// The reader processes on Windows: CreateProcess of the tool's own file,
// two anonymous pipes, and a job object that ends every reader when the
// tool ends, however it ends.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "errors.hpp"
#include "reader_process.hpp"

namespace vorlan::cli {

namespace {

HANDLE asHandle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);  // NOLINT(performance-no-int-to-ptr)
}

std::intptr_t asValue(HANDLE handle) {
    return reinterpret_cast<std::intptr_t>(handle);
}

[[noreturn]] void cannotStart(const char* what) {
    throw CliError(kExitCardError, std::string("cannot start a reader process (") + what +
                                       " failed, error " + std::to_string(GetLastError()) + ")");
}

std::wstring ownFile() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            cannotStart("GetModuleFileNameW");
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

// One word of a command line as the C runtime splits it again: in quotes,
// with the backslashes before a quote doubled.
void appendQuoted(std::wstring& line, const std::wstring& word) {
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// The job of every reader: killed, all of them, when the tool's handle to
// it closes, which the system does when the tool ends.
HANDLE readerJob() {
    static const HANDLE job = [] {
        const HANDLE made = CreateJobObjectW(nullptr, nullptr);
        if (made == nullptr) {
            cannotStart("CreateJobObjectW");
        }
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits,
                                    sizeof limits) == 0) {
            cannotStart("SetInformationJobObject");
        }
        return made;
    }();
    return job;
}

// A pipe whose one end the reader inherits.
struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
};

Pipe makePipe(bool readerReads) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Pipe pipe;
    // The messages' pipe is given room for the largest block.
    const DWORD size = readerReads ? 0 : static_cast<DWORD>(kPipeBytes);
    if (CreatePipe(&pipe.read, &pipe.write, &inherit, size) == 0) {
        cannotStart("CreatePipe");
    }
    // The tool's own end stays out of every reader.
    SetHandleInformation(readerReads ? pipe.write : pipe.read, HANDLE_FLAG_INHERIT, 0);
    return pipe;
}

}  // namespace

std::unique_ptr<ReaderProcess> ReaderProcess::start(const std::vector<std::string>& args) {
    const std::wstring file = ownFile();
    std::wstring line;
    appendQuoted(line, file);
    for (const std::string& arg : args) {
        line += L' ';
        appendQuoted(line, wide(arg));
    }
    const HANDLE job = readerJob();
    const Pipe toReader = makePipe(true);
    const Pipe fromReader = makePipe(false);

    // Only these handles go to the reader, so no reader holds another
    // reader's pipe open.
    HANDLE errorOut = GetStdHandle(STD_ERROR_HANDLE);
    HANDLE inheritedError = nullptr;
    if (errorOut != nullptr && errorOut != INVALID_HANDLE_VALUE) {
        DuplicateHandle(GetCurrentProcess(), errorOut, GetCurrentProcess(), &inheritedError, 0,
                        TRUE, DUPLICATE_SAME_ACCESS);
    }
    HANDLE inherited[3] = {toReader.read, fromReader.write, inheritedError};
    const DWORD handleCount = inheritedError != nullptr ? 3 : 2;
    SIZE_T attributeBytes = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeBytes);
    std::string attributeBuffer(attributeBytes, '\0');
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
    if (InitializeProcThreadAttributeList(attributes, 1, 0, &attributeBytes) == 0 ||
        UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                  handleCount * sizeof(HANDLE), nullptr, nullptr) == 0) {
        cannotStart("the handle list");
    }

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = toReader.read;
    startup.StartupInfo.hStdOutput = fromReader.write;
    startup.StartupInfo.hStdError = inheritedError;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION started{};
    // Suspended until it is in the job, so that not one instruction of it
    // runs outside.
    const BOOL made = CreateProcessW(file.c_str(), line.data(), nullptr, nullptr, TRUE,
                                     CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                     nullptr, &startup.StartupInfo, &started);
    const DWORD error = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    CloseHandle(toReader.read);
    CloseHandle(fromReader.write);
    if (inheritedError != nullptr) {
        CloseHandle(inheritedError);
    }
    if (made == 0) {
        CloseHandle(toReader.write);
        CloseHandle(fromReader.read);
        SetLastError(error);
        cannotStart("CreateProcessW");
    }
    if (AssignProcessToJobObject(job, started.hProcess) == 0) {
        TerminateProcess(started.hProcess, kExitCardError);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        CloseHandle(toReader.write);
        CloseHandle(fromReader.read);
        cannotStart("AssignProcessToJobObject");
    }
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);

    std::unique_ptr<ReaderProcess> process(new ReaderProcess());
    process->process_ = asValue(started.hProcess);
    process->fromReader_ = asValue(fromReader.read);
    process->toReader_ = asValue(toReader.write);
    return process;
}

ReaderProcess::~ReaderProcess() {
    if (running_) {
        terminate();
        wait();
    }
    CloseHandle(asHandle(fromReader_));
    CloseHandle(asHandle(toReader_));
    CloseHandle(asHandle(process_));
}

std::optional<std::size_t> ReaderProcess::readReady(std::span<std::byte> into) {
    // An anonymous pipe cannot be read without waiting; asking first how
    // much is there can. Both fail (ERROR_BROKEN_PIPE) once the reader's
    // end is closed and nothing is left.
    DWORD ready = 0;
    if (PeekNamedPipe(asHandle(fromReader_), nullptr, 0, nullptr, &ready, nullptr) == 0) {
        return std::nullopt;
    }
    if (ready == 0) {
        return 0;
    }
    const auto room = static_cast<DWORD>(into.size());
    DWORD got = 0;
    if (ReadFile(asHandle(fromReader_), into.data(), ready < room ? ready : room, &got, nullptr) ==
        0) {
        return std::nullopt;
    }
    return got;
}

void ReaderProcess::requestStop() {
    const char stop = 's';
    DWORD written = 0;
    WriteFile(asHandle(toReader_), &stop, 1, &written, nullptr);
}

void ReaderProcess::terminate() {
    if (running_) {
        TerminateProcess(asHandle(process_), 128 + 9);
    }
}

int ReaderProcess::wait() {
    if (!running_) {
        return exitCode_;
    }
    WaitForSingleObject(asHandle(process_), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(asHandle(process_), &code);
    exitCode_ = static_cast<int>(code);
    running_ = false;
    return exitCode_;
}

namespace reader_pipe {

void prepare() {
    // Ctrl-C and Ctrl-Break reach every process of the console: the tool
    // takes them and stops its readers itself.
    SetConsoleCtrlHandler(nullptr, TRUE);
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

bool awaitByte() {
    char byte = 0;
    DWORD got = 0;
    return ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) != 0 && got == 1;
}

bool writeAll(std::span<const std::byte> bytes) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    while (!bytes.empty()) {
        DWORD written = 0;
        if (WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ==
                0 ||
            written == 0) {
            return false;
        }
        bytes = bytes.subspan(written);
    }
    return true;
}

}  // namespace reader_pipe

}  // namespace vorlan::cli
