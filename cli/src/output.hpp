// Where the rows of read and record go: stdout or a file, in whole rows.
//
// Rows are collected in a buffer and written out in large pieces. A file is
// created or emptied only by the first write, so a run that ends before its
// first block leaves an existing file as it was. When a write fails (a full
// disk), a file is cut back to its last whole row before the error is
// reported, so no row is ever left half written.
#ifndef VORLAN_CLI_OUTPUT_HPP
#define VORLAN_CLI_OUTPUT_HPP

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

#include "row_buffer.hpp"

namespace vorlan::cli {

class Output {
  public:
    // "-" is stdout. Throws CliError (kExitOutputFailed) when the file
    // plainly cannot be written (a missing folder, no permission); that
    // check changes nothing on the disk.
    explicit Output(const std::string& path);
    // A file the caller created and opened for writing (a new, empty
    // one); name is how errors name it. The output closes it.
    Output(int fd, const std::string& name);
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output();

    // Takes the whole rows in rows (and empties it); writes them out once
    // enough have gathered or a while has passed. Throws CliError
    // (kExitOutputFailed) when a write fails.
    void take(RowBuffer& rows);
    void take(std::string_view rows);
    // Writes out everything taken and closes a file.
    void finish();
    // Writes out what was taken.
    void flush();
    // For ending the process at once: waits a moment for a write in
    // progress, writes out what was taken and keeps every later write from
    // starting, so that the output ends with a whole row. Returns false
    // when a write stays blocked (a full pipe nobody reads): the caller ends
    // the process anyway, and that write may leave its last row cut.
    bool holdForExit();

    // The output's file descriptor, for telling whether it is a terminal;
    // -1 for a file that the first write has not created yet.
    [[nodiscard]] int fd() const { return fd_; }

  private:
    void writeOut();  // with mutex_ held
    void open();      // with mutex_ held
    [[noreturn]] void fail(int error);

    std::string path_;
    std::string name_;
    int fd_ = -1;
    bool ownsFd_ = false;
    bool regular_ = false;  // a regular file, which can be cut back
    long long offset_ = 0;  // where the next byte lands in a regular file
    RowBuffer pending_;
    std::chrono::steady_clock::time_point lastWrite_;
    unsigned takesUnchecked_ = 0;
    std::timed_mutex mutex_;
};

}  // namespace vorlan::cli

#endif
