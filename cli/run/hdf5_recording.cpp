/*
 * Writes a recording into one HDF5 file that other programs can read while it grows. The
 * constructor makes the file, its attributes, groups and datasets, and only then starts
 * single-writer/multiple-reader mode, which allows rows to be appended but no new objects. After
 * that, blocks, gaps, state changes and markers are only queued in memory, in the pending rows of
 * their tables. flush() moves the queues to the file when enough time has passed or a summary has
 * come. finish() writes what is left and reports a failed close, so it has to be called before the
 * object goes away.
 */
#include "hdf5_recording.hpp"

#include <hdf5.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "errors.hpp"
#include "platform/files.hpp"
#include "steady_clock.hpp"

namespace vorlan::cli {

namespace {

// Stored as the layout_version attribute of the file; it is separate from
// kDescriptionLayoutVersion, which numbers the JSON description.
constexpr int32_t kLayoutVersion = 1;
// About a megabyte of values per chunk; the small tables in chunks of a
// few hundred rows, which a long run fills in minutes.
//
// No chunk is compressed. A chunk is written out every second while it
// fills; compressed, each write of it takes new room in the file, and in
// single-writer/multiple-reader mode HDF5 1.10 never uses the room it
// left again: 16 cards for 30 s made a file of 60 MB around 26 MB of
// data, and the tool spent 1.7 times the time of csv-long. A chunk
// without filters has its place from its first write on.
constexpr hsize_t kValuesChunk = hsize_t{256} * 1024;
// Counted in rows, not bytes, so a chunk's size on disk depends on the row type.
constexpr hsize_t kTableChunk = 512;
// Fixed-size strings (SWMR appends rows of fixed size), NUL-padded UTF-8.
constexpr std::size_t kCauseBytes = 16;
constexpr std::size_t kStateBytes = 12;
// Longer text is cut by putText, so a line from standard input, which may have up to 4096 bytes,
// keeps at most 1024 of them here.
constexpr std::size_t kMarkerTextBytes = 1024;
constexpr std::size_t kMarkerSourceBytes = 32;

// A run of consecutive positions whose values were not stored: positions 5, 6 and 7 give {5, 3}.
// Positions count from the start of this file's data for the card.
struct HoleRow {
    uint64_t position = 0;
    uint64_t length = 0;
};

// One block's place in the card's data. firstPosition counts all values that came, firstValue only
// the stored ones, so the two drift apart with every hole: after a first block of 4 values with 1
// hole, the second block has firstPosition 4 and firstValue 3.
struct BlockRow {
    uint64_t number = 0;
    uint64_t firstPosition = 0;
    uint32_t positions = 0;
    uint64_t firstValue = 0;
    int32_t result = 0;
    std::array<int32_t, VORLAN_INFO_SIZE> info{};
    std::array<int32_t, VORLAN_TAIL_WORDS_SIZE> tailWords{};
    std::array<int32_t, VORLAN_TAIL_BYTES_SIZE> tailBytes{};
    uint64_t steadyUs = 0;
    int64_t utcUs = 0;
    uint64_t elapsedUs = 0;
};

struct GapRow {
    uint64_t fromUs = 0;
    uint64_t toUs = 0;
    uint32_t slot = 0;
    std::array<char, kCauseBytes> cause{};
};

struct StateRow {
    uint64_t sinceUs = 0;
    uint64_t atUs = 0;
    std::array<char, kStateBytes> state{};
    std::array<char, kStateBytes> before{};
    uint32_t slot = 0;
};

// Markers belong to the whole file, not to a card, so the row carries no slot.
struct MarkerRow {
    uint64_t elapsedUs = 0;
    int64_t utcUs = 0;
    std::array<char, kMarkerTextBytes> text{};
    std::array<char, kMarkerSourceBytes> source{};
};

// Copies text into a fixed field, cut at a character boundary of its UTF-8
// when it is longer, the rest NUL.
template <std::size_t N>
void putText(std::array<char, N>& field, std::string_view text) {
    // With N = 16 and a two-byte character at bytes 15 and 16, text[16] is a continuation byte, so
    // size steps back to 15 and the whole character is left out.
    std::size_t size = std::min(text.size(), N);
    if (size < text.size()) {
        // Back over continuation bytes (10xxxxxx) to the start of the
        // character that does not fit.
        while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0U) == 0x80U) {
            --size;
        }
    }
    // Clears the field first so that the bytes after a short text are NUL. A text of exactly N
    // bytes leaves no NUL at all, which the NUL-padded string type allows; code reading the field
    // must not take it for a C string.
    field.fill('\0');
    std::memcpy(field.data(), text.data(), size);
}

// One HDF5 identifier, closed with its own kind's function.
class Id {
  public:
    using Closer = herr_t (*)(hid_t);
    // An empty Id holds -1; HDF5 identifiers are never negative, so close() has nothing to do for
    // it.
    Id() = default;
    Id(hid_t id, Closer closer) : id_(id), closer_(closer) {}
    Id(const Id&) = delete;
    Id& operator=(const Id&) = delete;
    // The source gives up its identifier, so that one object alone closes it.
    Id(Id&& other) noexcept : id_(other.id_), closer_(other.closer_) { other.id_ = -1; }
    Id& operator=(Id&& other) noexcept {
        if (this != &other) {
            close();
            id_ = other.id_;
            closer_ = other.closer_;
            other.id_ = -1;
        }
        return *this;
    }
    ~Id() { close(); }
    // The result of the close, 0 when there was nothing to close.
    herr_t close() {
        herr_t result = 0;
        if (id_ >= 0 && closer_ != nullptr) {
            result = closer_(id_);
        }
        // Forgotten even when the close failed, so a second close() or the destructor never passes
        // the same identifier to HDF5 again.
        id_ = -1;
        return result;
    }
    [[nodiscard]] hid_t get() const { return id_; }

  private:
    hid_t id_ = -1;
    Closer closer_ = nullptr;
};

// "2027-01-02T20:44:02.123456Z" for microseconds since 1970.
std::string isoUtc(int64_t micros) {
    int64_t seconds = micros / 1'000'000;
    int64_t fraction = micros % 1'000'000;
    // Division truncates toward zero, so times before 1970 are moved to a floor here and for the
    // days below: -1 microsecond becomes second -1 with fraction 999999, then day -1 with second
    // 86399, which is 1969-12-31T23:59:59.999999Z.
    if (fraction < 0) {
        fraction += 1'000'000;
        --seconds;
    }
    int64_t days = seconds / 86400;
    int64_t daySeconds = seconds % 86400;
    if (daySeconds < 0) {
        daySeconds += 86400;
        --days;
    }
    // The civil date of a day number (days since 1970-01-01), in the
    // proleptic Gregorian calendar: eras of 400 years from 0000-03-01.
    const int64_t z = days + 719468;
    // An era is 146097 days. A negative z is shifted by 146096 first so that the division rounds
    // down and dayOfEra stays within 0 to 146096.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    // Takes out the leap days passed so far before dividing by 365, so the last day of a leap year
    // does not count as the next year.
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Years start on 1 March here, which puts the leap day last, and shifted is 0 for March up to
    // 11 for February. For 2027-01-02, z is 740288, era 5, dayOfEra 9803, yearOfEra 26 and
    // dayOfYear 307; shifted is then 10, day 2 and month 1.
    const int64_t shifted = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    const int64_t month = shifted < 10 ? shifted + 3 : shifted - 9;
    // January and February close a year that began in March, so they belong to the next civil
    // year: 26 + 2000 + 1 = 2027.
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[128];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%06lldZ",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(daySeconds / 3600),
                  static_cast<long long>(daySeconds / 60 % 60),
                  static_cast<long long>(daySeconds % 60), static_cast<long long>(fraction));
    return text;
}

}  // namespace

// A slash separates the parts of an HDF5 path, so it cannot stay in a group's name. The percent
// sign is escaped as well, to keep different identities apart: "a/b" becomes "a%2Fb", while a
// literal "a%2Fb" becomes "a%252Fb".
std::string hdf5GroupName(const std::string& identity) {
    std::string name;
    for (const char c : identity) {
        if (c == '%') {
            name += "%25";
        } else if (c == '/') {
            name += "%2F";
        } else {
            name += c;
        }
    }
    return name;
}

bool hdf5Built() {
    return true;
}

// An extendible table (or the values) and the rows taken for it that are
// not written yet.
template <typename Row>
struct Table {
    Id dataset;
    hsize_t rows = 0;  // in the file
    // Emptied by writeTable only once its rows are in the dataset.
    std::vector<Row> pending;
};

struct CardTables {
    Id group;
    Table<int32_t> values;
    Table<HoleRow> holes;
    Table<BlockRow> blocks;
    Table<GapRow> gaps;
    Table<StateRow> states;
    uint64_t nextPosition = 0;
    uint64_t valuesTaken = 0;
};

// All state behind Hdf5Recording. The card index given to block(), gap() and stateChanged() is the
// index into cards, which follows the order of the description's cards.
struct Hdf5Recording::File {
    std::string name;
    // Declared before the tables so that it is destroyed after them. When the recording's
    // constructor throws, its destructor does not run, and this order alone closes the datasets
    // before the file.
    Id file;
    // Memory types of the rows (native, padded as the compiler pads them).
    Id holeType;
    Id blockType;
    Id gapType;
    Id stateType;
    Id markerType;
    std::vector<CardTables> cards;
    Table<MarkerRow> markers;
    uint64_t lastWrite = 0;
    // Set by summary() and cleared by writeOut(): the next flush() writes without waiting for the
    // interval.
    bool writeAtFlush = false;
    // The file's size as of the last write; pending rows are not in it.
    std::size_t bytes = 0;

    // An error of 0 means that the system gave no reason, and the message then leaves it out.
    [[noreturn]] void fail(const std::string& what, int error) const {
        std::string message = "cannot write " + name + ": HDF5 could not " + what;
        if (error != 0) {
            message += " (" + std::string(std::strerror(error)) + ")";
        }
        message += "; check that the disk has room and the file can be written";
        throw CliError(kExitOutputFailed, message);
    }

    // Throws for a failed call: a negative identifier or result.
    template <typename Result>
    Result check(Result result, const char* what) const {
        // HDF5 reports failure by a negative value, and errno is only a hint at the cause. That is
        // why the code sets errno to 0 before creating the file, before each write and before the
        // final close: an older error must not end up in the message.
        if (result < 0) {
            fail(what, errno);
        }
        return result;
    }
    // Checks first and wraps second, so an Id made here always holds a valid identifier. The
    // closer must fit the kind of object, as H5Dclose does for a dataset.
    Id make(hid_t id, Id::Closer closer, const char* what) const {
        return {check(id, what), closer};
    }

    // Serves both kinds of string. Table fields have a fixed size and are NUL-padded, so a full
    // field is valid; attributes pass H5T_VARIABLE, whose values are C strings and end in a NUL.
    [[nodiscard]] Id stringType(std::size_t size) const {
        // H5T_C_S1 is predefined and cannot be changed, so the settings go to a copy.
        Id type = make(H5Tcopy(H5T_C_S1), H5Tclose, "make a string type");
        check(H5Tset_size(type.get(), size), "make a string type");
        check(H5Tset_strpad(type.get(), size == H5T_VARIABLE ? H5T_STR_NULLTERM : H5T_STR_NULLPAD),
              "make a string type");
        check(H5Tset_cset(type.get(), H5T_CSET_UTF8), "make a string type");
        return type;
    }

    // The size is the whole struct's, padding included, so that a vector of rows can be handed to
    // H5Dwrite as it lies in memory.
    [[nodiscard]] Id compound(std::size_t size) const {
        return make(H5Tcreate(H5T_COMPOUND, size), H5Tclose, "make a table's type");
    }
    void field(const Id& type, const char* name, std::size_t offset, hid_t fieldType) const {
        check(H5Tinsert(type.get(), name, offset, fieldType), "make a table's type");
    }
    void arrayField(const Id& type, const char* name, std::size_t offset, hsize_t size) const {
        // H5Tinsert takes its own copy of the member type, so this one may close when the function
        // returns; the same holds for textField.
        const Id array =
            make(H5Tarray_create2(H5T_NATIVE_INT32, 1, &size), H5Tclose, "make a table's type");
        field(type, name, offset, array.get());
    }
    void textField(const Id& type, const char* name, std::size_t offset, std::size_t size) const {
        const Id text = stringType(size);
        field(type, name, offset, text.get());
    }

    // Ties each struct member to a named column by its offset. The names are what readers of the
    // file look up. A member added to a row struct has to be added here too, or its bytes go out
    // as unnamed padding. The field types must match the members' widths, since HDF5 reads the
    // rows by these types.
    void makeTypes() {
        holeType = compound(sizeof(HoleRow));
        field(holeType, "position", offsetof(HoleRow, position), H5T_NATIVE_UINT64);
        field(holeType, "length", offsetof(HoleRow, length), H5T_NATIVE_UINT64);

        blockType = compound(sizeof(BlockRow));
        field(blockType, "number", offsetof(BlockRow, number), H5T_NATIVE_UINT64);
        field(blockType, "first_position", offsetof(BlockRow, firstPosition), H5T_NATIVE_UINT64);
        field(blockType, "positions", offsetof(BlockRow, positions), H5T_NATIVE_UINT32);
        field(blockType, "first_value", offsetof(BlockRow, firstValue), H5T_NATIVE_UINT64);
        field(blockType, "result", offsetof(BlockRow, result), H5T_NATIVE_INT32);
        arrayField(blockType, "info", offsetof(BlockRow, info), VORLAN_INFO_SIZE);
        arrayField(blockType, "tail_words", offsetof(BlockRow, tailWords), VORLAN_TAIL_WORDS_SIZE);
        arrayField(blockType, "tail_bytes", offsetof(BlockRow, tailBytes), VORLAN_TAIL_BYTES_SIZE);
        field(blockType, "steady_us", offsetof(BlockRow, steadyUs), H5T_NATIVE_UINT64);
        field(blockType, "utc_us", offsetof(BlockRow, utcUs), H5T_NATIVE_INT64);
        field(blockType, "elapsed_us", offsetof(BlockRow, elapsedUs), H5T_NATIVE_UINT64);

        gapType = compound(sizeof(GapRow));
        field(gapType, "from_us", offsetof(GapRow, fromUs), H5T_NATIVE_UINT64);
        field(gapType, "to_us", offsetof(GapRow, toUs), H5T_NATIVE_UINT64);
        field(gapType, "slot", offsetof(GapRow, slot), H5T_NATIVE_UINT32);
        textField(gapType, "cause", offsetof(GapRow, cause), kCauseBytes);

        stateType = compound(sizeof(StateRow));
        field(stateType, "since_us", offsetof(StateRow, sinceUs), H5T_NATIVE_UINT64);
        field(stateType, "at_us", offsetof(StateRow, atUs), H5T_NATIVE_UINT64);
        textField(stateType, "state", offsetof(StateRow, state), kStateBytes);
        textField(stateType, "before", offsetof(StateRow, before), kStateBytes);
        field(stateType, "slot", offsetof(StateRow, slot), H5T_NATIVE_UINT32);

        markerType = compound(sizeof(MarkerRow));
        field(markerType, "elapsed_us", offsetof(MarkerRow, elapsedUs), H5T_NATIVE_UINT64);
        field(markerType, "utc_us", offsetof(MarkerRow, utcUs), H5T_NATIVE_INT64);
        textField(markerType, "text", offsetof(MarkerRow, text), kMarkerTextBytes);
        textField(markerType, "source", offsetof(MarkerRow, source), kMarkerSourceBytes);
    }

    // An empty, extendible, chunked dataset of memType.
    template <typename Row>
    void makeTable(Table<Row>& table, hid_t where, const char* name, hid_t memType,
                   hsize_t chunkRows) const {
        // Starts with no rows and no upper limit; HDF5 allows a dataset to grow like this only
        // when it is chunked.
        const hsize_t none = 0;
        const hsize_t unlimited = H5S_UNLIMITED;
        const Id space =
            make(H5Screate_simple(1, &none, &unlimited), H5Sclose, "make a dataset's space");
        // Stored as they are in memory, padding and all: rows that need
        // no conversion are written without HDF5's conversion buffers (a
        // megabyte cleared for every write).
        const Id fileType = make(H5Tcopy(memType), H5Tclose, "make a dataset's type");
        const Id create =
            make(H5Pcreate(H5P_DATASET_CREATE), H5Pclose, "make a dataset's properties");
        check(H5Pset_chunk(create.get(), 1, &chunkRows), "set a dataset's chunks");
        // A new chunk's room is not written full of zeros first: every row
        // of the dataset's extent is written anyway.
        check(H5Pset_fill_time(create.get(), H5D_FILL_TIME_NEVER), "set a dataset's fill");
        // No chunk cache: rows without filters go straight to their place
        // in the file, and a flush writes only them, not their whole chunk
        // again (a megabyte a card every second).
        const Id access =
            make(H5Pcreate(H5P_DATASET_ACCESS), H5Pclose, "make a dataset's properties");
        check(H5Pset_chunk_cache(access.get(), 0, 0, 1.0), "set a chunk cache");
        table.dataset = make(H5Dcreate2(where, name, fileType.get(), space.get(), H5P_DEFAULT,
                                        create.get(), access.get()),
                             H5Dclose, "make a dataset");
    }

    // Appends the pending rows in one write. With 1000 rows in the file and 24 pending, the
    // dataset grows to 1024 and the selection starts at row 1000 and covers 24. memType must be
    // the type that describes Row.
    template <typename Row>
    void writeTable(Table<Row>& table, hid_t memType) {
        // A table with nothing new is left alone, as HDF5 need not be called for it.
        if (table.pending.empty()) {
            return;
        }
        const hsize_t count = table.pending.size();
        const hsize_t size = table.rows + count;
        check(H5Dset_extent(table.dataset.get(), &size), "extend a dataset");
        // Asked for after the extent has changed: a dataspace fetched earlier would still have the
        // old size, and the new rows would lie outside it.
        const Id fileSpace = make(H5Dget_space(table.dataset.get()), H5Sclose, "select rows");
        check(H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, &table.rows, nullptr, &count,
                                  nullptr),
              "select rows");
        const Id memSpace = make(H5Screate_simple(1, &count, nullptr), H5Sclose, "select rows");
        check(H5Dwrite(table.dataset.get(), memType, memSpace.get(), fileSpace.get(), H5P_DEFAULT,
                       table.pending.data()),
              "write rows");
        // Reached only when the write succeeded. After a failure both rows and pending are as
        // before, so a later call starts at the same row again.
        table.rows = size;
        table.pending.clear();
    }

    void stringAttribute(hid_t where, const char* attrName, const std::string& value) const {
        const Id type = stringType(H5T_VARIABLE);
        const Id space = make(H5Screate(H5S_SCALAR), H5Sclose, "make an attribute");
        const Id attribute =
            make(H5Acreate2(where, attrName, type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT),
                 H5Aclose, "make an attribute");
        // For a variable-length string HDF5 expects the address of a char pointer, not the
        // characters, hence &text below.
        const char* text = value.c_str();
        check(H5Awrite(attribute.get(), type.get(), static_cast<const void*>(&text)),
              "write an attribute");
    }
    void stringsAttribute(hid_t where, const char* attrName,
                          const std::vector<std::string>& values) const {
        const Id type = stringType(H5T_VARIABLE);
        const hsize_t size = values.size();
        const Id space = make(H5Screate_simple(1, &size, nullptr), H5Sclose, "make an attribute");
        const Id attribute =
            make(H5Acreate2(where, attrName, type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT),
                 H5Aclose, "make an attribute");
        // Only borrows the characters of values, which has to stay unchanged until H5Awrite
        // returns.
        std::vector<const char*> texts;
        texts.reserve(values.size());
        for (const std::string& value : values) {
            texts.push_back(value.c_str());
        }
        check(H5Awrite(attribute.get(), type.get(), texts.data()), "write an attribute");
    }
    // type serves as both the stored and the memory type, so it must match Number exactly. With
    // scalar set, values must hold one number, since a scalar space reads just the first.
    template <typename Number>
    void numbersAttribute(hid_t where, const char* attrName, hid_t type,
                          const std::vector<Number>& values, bool scalar) const {
        const hsize_t size = values.size();
        const Id space = make(scalar ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, &size, nullptr),
                              H5Sclose, "make an attribute");
        const Id attribute =
            make(H5Acreate2(where, attrName, type, space.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose,
                 "make an attribute");
        check(H5Awrite(attribute.get(), type, values.data()), "write an attribute");
    }
    // Number is deduced from the argument, so the argument must be as wide as type; the
    // uint32_t{...} at some calls makes sure of that and rejects a narrowing conversion.
    template <typename Number>
    void numberAttribute(hid_t where, const char* attrName, hid_t type, Number value) const {
        numbersAttribute(where, attrName, type, std::vector<Number>{value}, true);
    }

    void describe(const RecordingDescription& description) const {
        const hid_t root = file.get();
        numberAttribute(root, "layout_version", H5T_NATIVE_INT32, kLayoutVersion);
        stringAttribute(root, "vorlan_version", description.version);
        stringAttribute(root, "start_utc", isoUtc(description.startUtcMicros));
        numberAttribute(root, "start_utc_us", H5T_NATIVE_INT64, description.startUtcMicros);
        numberAttribute(root, "count", H5T_NATIVE_UINT32, description.count);
        numberAttribute(root, "piece", H5T_NATIVE_UINT32, uint32_t{description.piece});
        // Four parallel lists: entry i of each belongs to channel i. Without channels none of the
        // four attributes is made, so a reader has to accept their absence.
        std::vector<std::string> names;
        std::vector<std::string> units;
        std::vector<double> scales;
        std::vector<double> offsets;
        for (const ChannelInfo& channel : description.layout.channels) {
            names.push_back(channel.name);
            units.push_back(channel.unit);
            scales.push_back(channel.scale);
            offsets.push_back(channel.offset);
        }
        if (!names.empty()) {
            stringsAttribute(root, "channel_names", names);
            stringsAttribute(root, "channel_units", units);
            numbersAttribute(root, "channel_scale", H5T_NATIVE_DOUBLE, scales, false);
            numbersAttribute(root, "channel_offset", H5T_NATIVE_DOUBLE, offsets, false);
        }
    }

    // Makes one group per card with its five datasets, then the file-wide markers. The types must
    // exist already, because makeTable copies them.
    void makeCards(const RecordingDescription& description) {
        const Id cardsGroup =
            make(H5Gcreate2(file.get(), "cards", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose,
                 "make the group /cards");
        cards.resize(description.cards.size());
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const RecordedCard& card = description.cards[i];
            CardTables& tables = cards[i];
            // Two cards whose names give the same group name make the second H5Gcreate2 fail,
            // which ends the constructor with an error. The unescaped name is kept in the identity
            // attribute.
            const std::string groupName = hdf5GroupName(card.name);
            tables.group = make(H5Gcreate2(cardsGroup.get(), groupName.c_str(), H5P_DEFAULT,
                                           H5P_DEFAULT, H5P_DEFAULT),
                                H5Gclose, "make a card's group");
            const hid_t group = tables.group.get();
            stringAttribute(group, "identity", card.name);
            stringAttribute(group, "serial", card.serial);
            stringAttribute(group, "path", card.path);
            stringAttribute(group, "manufacturer", card.manufacturer);
            stringAttribute(group, "product", card.product);
            numberAttribute(group, "slot", H5T_NATIVE_UINT32, uint32_t{card.slot});
            // Goes with the int32 type of the values dataset below; the two have to change
            // together.
            numberAttribute(group, "value_bits", H5T_NATIVE_UINT32, uint32_t{32});
            makeTable(tables.values, group, "values", H5T_NATIVE_INT32, kValuesChunk);
            makeTable(tables.holes, group, "holes", holeType.get(), kTableChunk);
            makeTable(tables.blocks, group, "blocks", blockType.get(), kTableChunk);
            makeTable(tables.gaps, group, "gaps", gapType.get(), kTableChunk);
            makeTable(tables.states, group, "states", stateType.get(), kTableChunk);
        }
        // A marker row takes over 1 KiB because of its fixed text field, so its chunk holds 512 /
        // 8 = 64 rows, about 67 KiB instead of more than 500.
        makeTable(markers, file.get(), "markers", markerType.get(), kTableChunk / 8);
    }

    void write() {
        errno = 0;
        // Each card's values before the blocks that point into them, so a
        // reader never sees a block without its values.
        for (CardTables& card : cards) {
            writeTable(card.values, H5T_NATIVE_INT32);
            writeTable(card.holes, holeType.get());
            writeTable(card.blocks, blockType.get());
            writeTable(card.gaps, gapType.get());
            writeTable(card.states, stateType.get());
        }
        writeTable(markers, markerType.get());
        check(H5Fflush(file.get(), H5F_SCOPE_GLOBAL), "flush the file");
        // The size is only informative: when it cannot be read, the former figure stays and the
        // write still counts as done.
        hsize_t size = 0;
        if (H5Fget_filesize(file.get(), &size) >= 0) {
            bytes = static_cast<std::size_t>(size);
        }
        // Taken at the end, so the interval that flush() waits for does not include the time of
        // the write itself.
        lastWrite = steadyMicros();
    }

    // Closes every object, then the file; the first failure, if any.
    herr_t closeAll() {
        // The datasets and groups go first, because HDF5 by default keeps a file open until its
        // last object is closed. The row types are not closed here; they were never stored in the
        // file as named types and do not hold it open. A second call finds empty Ids and returns
        // 0.
        herr_t result = 0;
        const auto keep = [&result](herr_t closed) {
            // Later closes still run after a failure, and only the first failing result is kept.
            if (closed < 0 && result >= 0) {
                result = closed;
            }
        };
        for (CardTables& card : cards) {
            keep(card.values.dataset.close());
            keep(card.holes.dataset.close());
            keep(card.blocks.dataset.close());
            keep(card.gaps.dataset.close());
            keep(card.states.dataset.close());
            keep(card.group.close());
        }
        keep(markers.dataset.close());
        keep(file.close());
        return result;
    }
};

Hdf5Recording::Hdf5Recording(const std::string& path, const RecordingDescription& description,
                             bool truncate, const std::string& name)
    : file_(std::make_unique<File>()) {
    File& f = *file_;
    // name is what messages show in place of path, for a caller that writes under one name and
    // reports another.
    f.name = name.empty() ? path : name;
    // The library's own error report on stderr would come before the
    // tool's; the error thrown says what failed.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    if (!truncate) {
        std::error_code error;
        // Looks at the name itself without following a link, so a link that points to nothing
        // counts as taken too.
        const auto status = std::filesystem::symlink_status(platform::pathFromText(path), error);
        if (!error && status.type() != std::filesystem::file_type::not_found) {
            throw CliError(kExitOutputFailed,
                           f.name +
                               " exists: a recording is never written over; give another "
                               "name, or remove it first");
        }
        // Asked before HDF5 tries, since the platform's answer can be put in a clearer message
        // than a failed H5Fcreate.
        if (const int problem = platform::writeProblem(path); problem != 0) {
            throw CliError(kExitOutputFailed,
                           "cannot write " + f.name + platform::writeFailure(path, problem));
        }
    }
    // The newest file format, which single-writer/multiple-reader needs.
    const Id access = f.make(H5Pcreate(H5P_FILE_ACCESS), H5Pclose, "make the file's properties");
    f.check(H5Pset_libver_bounds(access.get(), H5F_LIBVER_LATEST, H5F_LIBVER_LATEST),
            "set the file's format");
    errno = 0;
    // Without truncate, made only where nothing has the name (a link
    // planted after the check above included: the open is exclusive).
    f.file = f.make(
        H5Fcreate(path.c_str(), truncate ? H5F_ACC_TRUNC : H5F_ACC_EXCL, H5P_DEFAULT, access.get()),
        H5Fclose, "create the file");
    // The order matters: the tables need the types, and no attribute, group or dataset can be
    // added once single-writer/multiple-reader mode has started.
    f.makeTypes();
    f.describe(description);
    f.makeCards(description);
    // Every dataset is made: from here on readers may open the file while
    // it is written, and each flush leaves it whole.
    f.check(H5Fstart_swmr_write(f.file.get()), "start single-writer/multiple-reader mode");
    // Nothing is pending yet, but this flushes the empty tables and gives bytes and lastWrite
    // their first real values.
    f.write();
}

// Closes without writing: rows still pending are dropped and a failed close goes unreported,
// because a destructor should not throw. After finish() there is nothing left to close.
Hdf5Recording::~Hdf5Recording() {
    file_->closeAll();
}

// Splits a block into stored values and holes, in memory only. With nextPosition 10, valuesTaken 8
// and a block of one writable value, two that are not and one more that is, it queues two values
// and the hole {11, 2}, and leaves nextPosition at 14 and valuesTaken at 10. A card index out of
// range throws.
void Hdf5Recording::block(std::size_t card, const Block& block, const BlockClock& clock) {
    CardTables& tables = file_->cards.at(card);
    BlockRow row;
    row.number = block.number;
    // This and firstValue are read before the loop moves the counters on, so they mark where the
    // block starts.
    row.firstPosition = tables.nextPosition;
    row.positions = static_cast<uint32_t>(block.values.size());
    row.firstValue = tables.valuesTaken;
    row.result = block.result;
    row.info = block.info;
    row.tailWords = block.tailWords;
    row.tailBytes = block.tailBytes;
    row.steadyUs = clock.steadyMicros;
    row.utcUs = clock.utcMicros;
    row.elapsedUs = block.elapsedMicros;
    tables.blocks.pending.push_back(row);

    std::vector<int32_t>& values = tables.values.pending;
    std::vector<HoleRow>& holes = tables.holes.pending;
    // The queue may still hold values of earlier blocks, so this block's share is the growth from
    // here.
    const std::size_t before = values.size();
    uint64_t position = tables.nextPosition;
    for (const int32_t value : block.values) {
        if (isWritten(value)) {
            values.push_back(value);
        } else if (!holes.empty() && holes.back().position + holes.back().length == position) {
            // A run goes on from the position before (this block's or the
            // last one's, while neither is written out).
            ++holes.back().length;
        } else {
            // Once the earlier holes are in the file, a run that goes on starts a new row, so one
            // long run may appear as several adjoining rows.
            holes.push_back({position, 1});
        }
        ++position;
    }
    tables.nextPosition = position;
    tables.valuesTaken += values.size() - before;
}

void Hdf5Recording::gap(std::size_t card, const Gap& gap) {
    GapRow row;
    row.toUs = gap.endMicros;
    // Only the end and the length are given, so the start is derived. A gap longer than the time
    // before its end starts at 0: end 500 and length 800 would otherwise wrap around in the
    // unsigned field.
    row.fromUs = gap.endMicros > gap.lengthMicros ? gap.endMicros - gap.lengthMicros : 0;
    row.slot = gap.slot;
    putText(row.cause, gap.cause);
    file_->cards.at(card).gaps.pending.push_back(row);
}

void Hdf5Recording::stateChanged(std::size_t card, const RecordedState& state) {
    StateRow row;
    row.sinceUs = state.sinceElapsedMicros;
    row.atUs = state.atElapsedMicros;
    // Names longer than kStateBytes would be cut, so a new health name should fit in 12 bytes.
    putText(row.state, healthName(state.health));
    putText(row.before, healthName(state.before));
    row.slot = state.slot;
    file_->cards.at(card).states.pending.push_back(row);
}

void Hdf5Recording::marker(const RecordedMarker& marker) {
    MarkerRow row;
    row.elapsedUs = marker.elapsedMicros;
    row.utcUs = marker.clock.utcMicros;
    putText(row.text, marker.text);
    putText(row.source, marker.source);
    file_->markers.pending.push_back(row);
}

// The figures themselves are not stored in this format; a summary only makes the next flush()
// write at once.
void Hdf5Recording::summary(std::span<const CardSummary> /*cards*/) {
    file_->writeAtFlush = true;
}

void Hdf5Recording::flush() {
    // Most calls can return here without touching the file; rows then wait in memory until
    // kWriteEveryMicros have passed since the last write.
    if (file_->writeAtFlush || steadyMicros() - file_->lastWrite >= kWriteEveryMicros) {
        writeOut();
    }
}

void Hdf5Recording::writeOut() {
    // Cleared here and not in flush(), so a direct call also settles the request of a summary.
    file_->writeAtFlush = false;
    file_->write();
}

void Hdf5Recording::finish() {
    // A second call does nothing, since the first left the file's Id empty.
    if (file_->file.get() < 0) {
        return;
    }
    // The rest is written whatever the interval says, and before the close, as no row can be added
    // afterwards.
    writeOut();
    errno = 0;
    if (file_->closeAll() < 0) {
        file_->fail("close the file", errno);
    }
}

std::size_t Hdf5Recording::bytes() const {
    return file_->bytes;
}

// The constructor creates the file, so a taken name or a failed creation throws from here and no
// recording is returned.
std::unique_ptr<RecordingFormat> makeHdf5Recording(const std::string& path,
                                                   const RecordingDescription& description,
                                                   bool truncate, const std::string& name) {
    return std::make_unique<Hdf5Recording>(path, description, truncate, name);
}

}  // namespace vorlan::cli
