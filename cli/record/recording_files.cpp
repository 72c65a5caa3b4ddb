/*
 * Makes the files of a recording: it parses the limits for rotation, builds the name of each
 * piece, refuses names that are taken, and opens a piece as a RecordingFormat. refuseTakenNames is
 * an early check before the run; RecordingFiles::open then makes each file when asked. An HDF5
 * piece gets a free path from freshPath and is created by the HDF5 code, while a text piece is
 * created here, gets its description beside it and is wrapped in a TextPiece. RecordingFiles
 * remembers the names it made, so no piece lands on an earlier one of the same run.
 */
#include "recording_files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "description_file.hpp"
#include "errors.hpp"
#include "hdf5_recording.hpp"
#include "output.hpp"
#include "platform/files.hpp"
#include "row_recording.hpp"
#include "utc_text.hpp"

namespace vorlan::cli {

namespace {

// A taken name gets at most this many tries with another suffix: a tiny
// --rotate-size may make hundreds of pieces a second, and the names this
// recording made are skipped without asking the disk.
constexpr unsigned kMostAttempts = 100'000;

// Where the file name starts in path, and where its extension does
// (path.size() when it has none; a leading dot is no extension).
std::pair<std::size_t, std::size_t> nameParts(const std::string& path) {
#ifdef _WIN32
    const std::size_t slash = path.find_last_of("/\\:");
#else
    const std::size_t slash = path.rfind('/');
#endif
    const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
    // A dot at or before the start of the name belongs to a folder or a hidden file. For
    // "/data/run.csv" the result is 6 and 9; for "/a.b/run" the dot at 2 lies before the name at
    // 5, so the extension starts at the end, 8.
    const std::size_t dot = path.rfind('.');
    return {name, dot == std::string::npos || dot <= name ? path.size() : dot};
}

// Looks at the name itself and does not follow a symbolic link, so a link to nowhere counts as
// taken. When the status cannot be told, the name counts as free and creating the file has to
// report the reason.
bool taken(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(platform::pathFromText(path), error);
    return status.type() != std::filesystem::file_type::not_found &&
           !(error && status.type() == std::filesystem::file_type::none);
}

[[noreturn]] void refuse(const std::string& path) {
    throw CliError(kExitOutputFailed,
                   "cannot write " + path +
                       ": it exists, and a recording replaces no file; give another name, or "
                       "--overwrite to replace it");
}

// Whether name is base's stem, "-", four digits or more (a "-N" after
// them), and base's extension, or that and ".json".
bool isSequencePiece(const std::string& name, const std::string& stem, const std::string& ext) {
    std::string rest = name;
    if (rest.size() > 5 && rest.compare(rest.size() - 5, 5, ".json") == 0) {
        rest.resize(rest.size() - 5);
    }
    // The length test comes first and keeps the later accesses in range: for "run" and ".csv" at
    // least 12 characters are needed, so the stem, the dash, four digits and the extension cannot
    // overlap.
    if (rest.size() < stem.size() + 1 + 4 + ext.size() || rest.compare(0, stem.size(), stem) != 0 ||
        rest[stem.size()] != '-' || rest.compare(rest.size() - ext.size(), ext.size(), ext) != 0) {
        return false;
    }
    const std::string middle =
        rest.substr(stem.size() + 1, rest.size() - stem.size() - 1 - ext.size());
    std::size_t digits = 0;
    while (digits < middle.size() && middle[digits] >= '0' && middle[digits] <= '9') {
        ++digits;
    }
    // "run-0001.csv" and "run-0001-2.csv" are pieces. "run-20270102T204402Z.csv" is not: its eight
    // digits are followed by a T, so files named by time do not block a numbered recording.
    return digits >= 4 && (digits == middle.size() || middle[digits] == '-');
}

// Opens path for writing: a new file in one step that fails with EEXIST
// on a taken name, or with overwrite one emptied. -1 with errno set.
int createFile(const std::string& path, bool overwrite) {
    if (overwrite) {
        return platform::createOrTruncate(path);
    }
    const std::filesystem::path full = platform::pathFromText(path);
    const std::filesystem::path parent = full.parent_path();
    // The file is created inside the opened folder by its bare name. A path without a folder has
    // an empty parent, which stands for the current one.
    const platform::Folder folder =
        platform::openFolder(parent.empty() ? std::filesystem::path(".") : parent);
    const int fd = platform::createNewIn(folder, platform::textFromPath(full.filename()), false);
    // Closing the folder may change errno, and the callers tell a taken name from other failures
    // by it.
    const int error = errno;
    platform::closeFolder(folder);
    errno = error;
    return fd;
}

// Writes text to a new file (exclusively unless overwrite).
void writeWhole(const std::string& path, const std::string& text, bool overwrite) {
    const int fd = createFile(path, overwrite);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST) {
            refuse(path);
        }
        throw CliError(kExitOutputFailed,
                       "cannot write " + path + platform::writeFailure(path, error));
    }
    std::size_t done = 0;
    // A write may take only part of the text, so the loop goes on from done. One interrupted by a
    // signal is tried again.
    while (done < text.size()) {
        const long long wrote = platform::writeSome(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            // A write of 0 bytes sets no errno; it is reported as a full disk, and so the loop
            // cannot spin forever.
            const int error = wrote < 0 ? errno : ENOSPC;
            platform::closeFile(fd);
            throw CliError(kExitOutputFailed,
                           "cannot write " + path + platform::writeFailure(path, error));
        }
        done += static_cast<std::size_t>(wrote);
    }
    // Some file systems report a failed write only at close, so its result counts as well.
    if (const int error = platform::closeFile(fd); error != 0) {
        throw CliError(kExitOutputFailed,
                       "cannot write " + path + platform::writeFailure(path, error));
    }
}

// A piece in a text format: its rows (row_recording.hpp) on an output of
// its own, held for a second stop request while it is written.
class TextPiece final : public RecordingFormat {
  public:
    // rows_ writes to *output_, so output_ must stay declared before rows_: it is then initialized
    // first and destroyed last.
    TextPiece(std::unique_ptr<Output> output, Format format, std::size_t widest,
              std::vector<RecordedCard> cards, StopSignals& signals)
        : output_(std::move(output)),
          rows_(format, widest, std::move(cards), *output_),
          signals_(signals) {
        signals_.hold(*output_);
    }
    TextPiece(const TextPiece&) = delete;
    TextPiece& operator=(const TextPiece&) = delete;
    // Runs before the members are destroyed, so signals_ lets go of the output while it still
    // exists.
    ~TextPiece() override { signals_.release(*output_); }

    void block(std::size_t card, const Block& block, const BlockClock& clock) override {
        rows_.block(card, block, clock);
    }
    void gap(std::size_t card, const Gap& gap) override { rows_.gap(card, gap); }
    void marker(const RecordedMarker& marker) override { rows_.marker(marker); }
    void summary(std::span<const CardSummary> cards) override { rows_.summary(cards); }
    void flush() override { rows_.flush(); }
    void finish() override { rows_.finish(); }
    [[nodiscard]] std::size_t bytes() const override { return rows_.bytes(); }

  private:
    std::unique_ptr<Output> output_;
    RowRecording rows_;
    StopSignals& signals_;
};

}  // namespace

// Reads a number with an optional unit and gives microseconds: "10m" is 10 times 60 s, so
// 600,000,000, and "45" without a unit is seconds. Empty, malformed, zero and too long times give
// no value.
std::optional<uint64_t> parseDurationMicros(std::string_view text) {
    constexpr double kMostSeconds = 100.0 * 366 * 86'400;
    if (text.empty()) {
        return std::nullopt;
    }
    double unit = 1;
    switch (text.back()) {
        case 's':
            text.remove_suffix(1);
            break;
        case 'm':
            unit = 60;
            text.remove_suffix(1);
            break;
        case 'h':
            unit = 3'600;
            text.remove_suffix(1);
            break;
        case 'd':
            unit = 86'400;
            text.remove_suffix(1);
            break;
        default:
            break;
    }
    const std::string number(text);
    // strtod alone would also take signs, leading spaces, exponents and words such as "inf".
    if (number.empty() || number.find_first_not_of("0123456789.") != std::string::npos) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double seconds = std::strtod(number.c_str(), &end) * unit;
    // "1.2.3" passes the test of characters, but strtod stops at the second dot, so end is not at
    // the end. The upper limit, 100 years of 366 days, keeps the microseconds well inside
    // uint64_t.
    if (end != number.c_str() + number.size() || !(seconds > 0) || seconds > kMostSeconds) {
        return std::nullopt;
    }
    const auto micros = static_cast<uint64_t>(seconds * 1e6);
    // A time above 0 can still be cut to 0 here, as 0.0000001 s is, and is refused too.
    return micros > 0 ? std::optional<uint64_t>(micros) : std::nullopt;
}

// Reads whole digits with an optional K, M, G or T and gives bytes: "500M" is 500 shifted left by
// 20, so 524,288,000. Without a unit the number is bytes, so "1000" is below the least size and
// refused.
std::optional<uint64_t> parseByteSize(std::string_view text) {
    constexpr uint64_t kLeast = 1024;
    constexpr uint64_t kMost = uint64_t{1} << 50;
    if (text.empty()) {
        return std::nullopt;
    }
    unsigned shift = 0;
    switch (text.back()) {
        case 'K':
            shift = 10;
            break;
        case 'M':
            shift = 20;
            break;
        case 'G':
            shift = 30;
            break;
        case 'T':
            shift = 40;
            break;
        default:
            break;
    }
    if (shift != 0) {
        text.remove_suffix(1);
    }
    // Sixteen digits stay below 10^16, so the sum below cannot overflow.
    if (text.empty() || text.size() > 16 ||
        text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    uint64_t number = 0;
    for (const char c : text) {
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    // Compared before the shift, which could otherwise lose high bits. For T the limit is 2^50 >>
    // 40 = 1024, so "1024T" passes and "1025T" does not.
    if (number > (kMost >> shift)) {
        return std::nullopt;
    }
    const uint64_t bytes = number << shift;
    return bytes >= kLeast ? std::optional<uint64_t>(bytes) : std::nullopt;
}

// Puts the number or time between stem and extension: "run.csv" as piece 12 in its third attempt
// by sequence is "run-0012-3.csv". The first attempt gets no suffix, so the first one seen is -2.
std::string pieceName(const std::string& path, PieceNaming naming, unsigned piece,
                      int64_t utcMicros, unsigned attempt) {
    const std::size_t ext = nameParts(path).second;
    std::string name = path.substr(0, ext) + '-';
    if (naming == PieceNaming::kSequence) {
        char number[16];
        // Pads to four digits but cuts nothing: piece 10000 has five, which is why isSequencePiece
        // accepts four or more.
        std::snprintf(number, sizeof number, "%04u", piece);
        name += number;
    } else {
        name += utcStamp(utcMicros);
    }
    if (attempt > 1) {
        name += '-' + std::to_string(attempt);
    }
    return name + path.substr(ext);
}

void refuseTakenNames(const RecordingTarget& target) {
    if (target.overwrite) {
        return;
    }
    if (!target.naming) {
        // An HDF5 file holds its description; a text file has it beside.
        const std::vector<std::string> paths =
            target.hdf5 ? std::vector<std::string>{target.path}
                        : std::vector<std::string>{target.path, descriptionPath(target.path)};
        for (const std::string& path : paths) {
            if (taken(path)) {
                refuse(path);
            }
        }
        return;
    }
    if (*target.naming != PieceNaming::kSequence) {
        // A name by the start time is new unless made the same second,
        // which gets another suffix.
        return;
    }
    // How many pieces will come is not known yet, so the folder is searched for a piece of any
    // number instead of testing single names.
    const auto [nameAt, extAt] = nameParts(target.path);
    const std::string stem = target.path.substr(nameAt, extAt - nameAt);
    const std::string ext = target.path.substr(extAt);
    const std::filesystem::path folder =
        platform::pathFromText(nameAt == 0 ? std::string(".") : target.path.substr(0, nameAt));
    std::error_code error;
    // With the error code passed in, a folder that cannot be listed ends the loop instead of
    // throwing.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = platform::textFromPath(entry->path().filename());
        if (isSequencePiece(name, stem, ext)) {
            refuse(target.path.substr(0, nameAt) + name);
        }
    }
}

RecordingFiles::RecordingFiles(RecordingTarget target, std::size_t widest, StopSignals& signals)
    : target_(std::move(target)), widest_(widest), signals_(signals) {}

// Finds a name for HDF5 without creating the file, so it has to ask the disk. create() does the
// same for text files but lets the creation itself be the test.
std::string RecordingFiles::freshPath(const RecordingDescription& description) {
    for (unsigned attempt = 1; attempt <= kMostAttempts; ++attempt) {
        std::string path = target_.naming
                               ? pieceName(target_.path, *target_.naming, description.piece,
                                           description.startUtcMicros, attempt)
                               : target_.path;
        // Comes before the test of the disk and holds with overwrite too: two pieces begun in the
        // same second would otherwise share a name, and the second would replace the first.
        if (made_.count(path) != 0) {
            continue;
        }
        if (!target_.overwrite && taken(path)) {
            if (target_.naming) {
                continue;
            }
            refuse(path);
        }
        made_.insert(path);
        lastPath_ = path;
        return path;
    }
    throw CliError(kExitOutputFailed, "cannot write a piece of " + target_.path +
                                          ": every name tried for it is taken");
}

std::pair<int, std::string> RecordingFiles::create(const RecordingDescription& description) {
    for (unsigned attempt = 1; attempt <= kMostAttempts; ++attempt) {
        const std::string path = target_.naming
                                     ? pieceName(target_.path, *target_.naming, description.piece,
                                                 description.startUtcMicros, attempt)
                                     : target_.path;
        if (made_.count(path) != 0) {
            continue;
        }
        // Without overwrite, testing and creating are one step, so no other program can take the
        // name in between.
        const int fd = createFile(path, target_.overwrite);
        // A piece's name taken meanwhile: the next suffix. The file itself
        // was checked before the run: one made since is kept.
        if (fd < 0 && errno == EEXIST && target_.naming) {
            continue;
        }
        if (fd < 0) {
            const int error = errno;
            if (error == EEXIST) {
                refuse(path);
            }
            throw CliError(kExitOutputFailed,
                           "cannot write " + path + platform::writeFailure(path, error));
        }
        // Noted only once the file exists, so a failed attempt leaves no trace in made_.
        made_.insert(path);
        lastPath_ = path;
        return {fd, path};
    }
    throw CliError(kExitOutputFailed, "cannot write a piece of " + target_.path +
                                          ": every name tried for it is taken");
}

std::unique_ptr<RecordingFormat> RecordingFiles::open(const RecordingDescription& description) {
    if (target_.hdf5) {
        // HDF5 creates its file itself, exclusively unless overwriting,
        // and describes itself inside it.
        return makeHdf5Recording(freshPath(description), description, target_.overwrite);
    }
    switch (target_.format) {
        case Format::kCsvWide:
        case Format::kCsvLong:
        case Format::kJsonLines: {
            // The order matters: the output gets the descriptor first, then the description is
            // written whole, and the rows come last. A recording that is cut short therefore still
            // has its description.
            const auto [fd, path] = create(description);
            auto output = std::make_unique<Output>(fd, path);
            // Made only to name the columns in the description. It gets the same format and width
            // as the TextPiece below, so that the two agree.
            const RowFormatter formatter(target_.format, widest_);
            writeWhole(
                descriptionPath(path),
                descriptionJson(description, formatName(target_.format), formatter.columns()),
                target_.overwrite);
            return std::make_unique<TextPiece>(std::move(output), target_.format, widest_,
                                               description.cards, signals_);
        }
    }
    return nullptr;
}

}  // namespace vorlan::cli
