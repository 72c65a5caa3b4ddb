// The HDF5 format of a recording (--format hdf5): one file laid out as
// docs/recording-layout.md says, written in HDF5's single-writer/
// multiple-reader mode (SWMR), so that h5py reads it while it is written
// and a run ended by a kill leaves a file that opens.
//
// SWMR takes no new dataset once it has started, so every card's group and
// all its datasets are made when the recording is made, from the
// description. The card's record kind is not known then (and a setting
// from the page can change it during the run): values are int32, the type
// that holds every kind's values (kind 34's are unsigned 16-bit, kind 35's
// 24-bit signed). Nothing is compressed (see kValuesChunk in the source):
// 4 bytes a value, a ninth of csv-long.
//
// Rows are gathered in memory and written out, then flushed, at most once
// in kWriteEveryMicros (flush() is called every round of the run) and at
// the end. Debian's HDF5 is built thread-safe; a recording's own calls
// never overlap in any case.
#ifndef VORLAN_CLI_HDF5_RECORDING_HPP
#define VORLAN_CLI_HDF5_RECORDING_HPP

#include <cstdint>
#include <memory>
#include <string>

#include "recording_format.hpp"

namespace vorlan::cli {

// Whether this build of the tool writes HDF5 (the VORLAN_HDF5 option).
bool hdf5Built();

// The words of the error a build without HDF5 gives for --format hdf5.
inline constexpr const char* kNoHdf5 = "this build of vorlan has no HDF5 (--format hdf5)";

class Hdf5Recording final : public RecordingFormat {
  public:
    // At most this long between two writes of what was taken: with a
    // round of the run (up to 0.1 s) and a block's own time before a block
    // is taken, a killed run loses less than its last second.
    static constexpr uint64_t kWriteEveryMicros = 750'000;

    // path: the file, created new (refused when anything has the name)
    // unless truncate, which empties a file the caller has just created
    // itself. name: how errors name the file (default: path). Throws
    // CliError (kExitOutputFailed) when the file cannot be made.
    Hdf5Recording(const std::string& path, const RecordingDescription& description,
                  bool truncate = false, const std::string& name = {});
    Hdf5Recording(const Hdf5Recording&) = delete;
    Hdf5Recording& operator=(const Hdf5Recording&) = delete;
    ~Hdf5Recording() override;  // closes the file, as it is, when finish() was not called

    void block(std::size_t card, const Block& block, const BlockClock& clock) override;
    void gap(std::size_t card, const Gap& gap) override;
    void stateChanged(std::size_t card, const RecordedState& state) override;
    void marker(const RecordedMarker& marker) override;
    // The run's end: the flush after it writes out at once.
    void summary(std::span<const CardSummary> cards) override;
    void flush() override;
    void finish() override;
    [[nodiscard]] std::size_t bytes() const override;

    // Writes out and flushes what was taken now, whenever it was last done.
    void writeOut();

  private:
    struct File;
    std::unique_ptr<File> file_;
};

// A card's group under /cards: its identity with '%' written as %25 and
// '/' (HDF5's path separator) as %2F.
std::string hdf5GroupName(const std::string& identity);

// A new recording in path, or a CliError (kExitUsage) with kNoHdf5 in a
// build without HDF5.
std::unique_ptr<RecordingFormat> makeHdf5Recording(const std::string& path,
                                                   const RecordingDescription& description,
                                                   bool truncate = false,
                                                   const std::string& name = {});

}  // namespace vorlan::cli

#endif
