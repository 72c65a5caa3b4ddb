// Reader processes: the tool starting itself once per card, with the
// hidden command __reader, each with its own copy of the card library and
// so its own slot table, search and pause.
//
// The tool talks to a reader through two pipes: the reader's stdout
// carries its messages (reader_messages.hpp), its stdin the tool's request
// to stop after the block in progress (one byte). The messages' pipe holds
// kPipeBytes, more than the largest block, so a reader hands on a block
// at once even when the tool looks at its pipe only now and then. No reader outlives the
// tool: on Linux it gets SIGKILL when the tool dies (PR_SET_PDEATHSIG), and
// it ends when its stdin closes; on Windows it runs in a job object that
// kills it when the tool's last handle to the job goes.
//
// One file per system holds the half that differs: reader_process_posix.cpp
// and reader_process_windows.cpp.
#ifndef VORLAN_CLI_READER_PROCESS_HPP
#define VORLAN_CLI_READER_PROCESS_HPP

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "reader_channel.hpp"

namespace vorlan::cli {

inline constexpr std::size_t kPipeBytes = std::size_t{1} << 20;

class ReaderProcess final : public ReaderChannel {
  public:
    // Starts this program with args after its name. Throws CliError when
    // it cannot.
    static std::unique_ptr<ReaderProcess> start(const std::vector<std::string>& args);
    ReaderProcess(const ReaderProcess&) = delete;
    ReaderProcess& operator=(const ReaderProcess&) = delete;
    ~ReaderProcess() override;  // ends the reader when it still runs

    std::optional<std::size_t> readReady(std::span<std::byte> into) override;
    void requestStop() override;
    void terminate() override;
    int wait() override;

  private:
    ReaderProcess() = default;

    // A process id or handle, and the two pipe ends, as the system keeps them.
    std::intptr_t process_ = -1;
    std::intptr_t fromReader_ = -1;
    std::intptr_t toReader_ = -1;
    std::atomic<bool> running_{true};
    int exitCode_ = 0;
};

// The reader's own end: the byte from the tool that asks for a stop, and
// its messages out. Both are false once the tool's end is gone.
namespace reader_pipe {
// Makes stdin and stdout carry bytes as they are.
void prepare();
// Waits for the next byte on stdin; false at its end.
bool awaitByte();
bool writeAll(std::span<const std::byte> bytes);
}  // namespace reader_pipe

}  // namespace vorlan::cli

#endif
