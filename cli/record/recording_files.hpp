// The files of a recording that record writes: the output file (or its
// pieces when it rotates) and, for the text formats, the description
// beside each (description_file.hpp).
//
// A recording never replaces a file unless told to (--overwrite): a name
// that is taken is refused before the run starts, as a missing folder is,
// and every file is created in one step that fails on a name that is
// taken, so that a file made meanwhile is not replaced either. A piece
// whose name is taken when it is made (by one made meanwhile, or by an
// earlier piece of the same second) gets "-2", "-3", ... before its
// extension instead.
#ifndef VORLAN_CLI_RECORDING_FILES_HPP
#define VORLAN_CLI_RECORDING_FILES_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "recording_format.hpp"
#include "row_format.hpp"
#include "stop_signals.hpp"

namespace vorlan::cli {

// How the pieces of a rotating recording are named, from -o run.csv:
// by the start of each in UTC (run-20270102T204402Z.csv) or by sequence
// (run-0001.csv).
enum class PieceNaming { kStartTime, kSequence };

struct RecordingTarget {
    std::string path;  // a file, as given
    Format format = Format::kCsvWide;
    bool overwrite = false;
    std::optional<PieceNaming> naming;  // rotating: how its pieces are named
    bool hdf5 = false;                  // --format hdf5 (format is then unused)
};

// A span of time: a number (a fraction too) and a unit, s, m, h or d
// ("30s", "10m", "1.5h", "1d"); a plain number is seconds. None when the
// text is no such span, or not above 0, or over a century.
std::optional<uint64_t> parseDurationMicros(std::string_view text);
// A size: a whole number of bytes, or one with K, M, G or T (1024, 1024^2,
// ...: "500M", "2G"). None when the text is no such size, or below 1 KiB.
std::optional<uint64_t> parseByteSize(std::string_view text);

// The name of a piece: path with "-<stamp or number>" (and "-<attempt>"
// from attempt 2 on) before its extension.
std::string pieceName(const std::string& path, PieceNaming naming, unsigned piece,
                      int64_t utcMicros, unsigned attempt = 1);

// Throws CliError (kExitOutputFailed) when the recording would replace a
// file and may not: its output file, or its description, is there; for
// pieces named by sequence, any piece of that name (or its description).
// Looks only; changes nothing.
void refuseTakenNames(const RecordingTarget& target);

// Makes the files of each piece (one, when the recording does not rotate)
// and the format that writes it; the factory of a RotatingRecording.
class RecordingFiles {
  public:
    // widest: valuesWritable(count), for the wide format's columns. Each
    // piece's output is held by signals while it is written.
    RecordingFiles(RecordingTarget target, std::size_t widest, StopSignals& signals);

    std::unique_ptr<RecordingFormat> open(const RecordingDescription& description);
    // The name of the piece open() made last.
    [[nodiscard]] const std::string& lastPath() const { return lastPath_; }

  private:
    // The name for a piece of a format that creates its own file (HDF5):
    // one this recording has not made and, unless overwriting, that no
    // file has now. Such a format should create it exclusively too.
    std::string freshPath(const RecordingDescription& description);
    // A new file for the piece, created exclusively unless overwriting;
    // its descriptor and name. Throws CliError.
    std::pair<int, std::string> create(const RecordingDescription& description);

    RecordingTarget target_;
    std::size_t widest_;
    StopSignals& signals_;
    std::set<std::string> made_;  // the names this recording made
    std::string lastPath_;
};

}  // namespace vorlan::cli

#endif
