// A recording cut into pieces over a long run: after --rotate-every of its
// time, or once a piece holds --rotate-size bytes, the next block starts a
// new piece. Any format rotates: the pieces come from a factory, one
// RecordingFormat each.
//
// What a piece holds, in every format:
//   - every block once: the block that finds the piece due is the first of
//     the next piece, so none is lost or written twice at a boundary;
//   - its own description (RecordingDescription): piece counting up from
//     1, start UTC its first block's return;
//   - its own numbering and time, as a recording of its own: each card's
//     blocks counted from 1 and elapsed from the piece's first block (0
//     there), positions (HDF5) from 0. A reader joins the pieces in piece
//     order: a card's numbers (and positions) go on from the sum of the
//     pieces before, and a piece's times are its start UTC plus elapsed;
//   - a gap open across a boundary split there: the piece before gets it up
//     to the boundary, the next from the boundary to its end;
//   - every card's state at its start (cut to the piece's start), then
//     each change;
//   - the markers made while it was the piece being written.
// The cards' figures at the end of the run (json-lines' last lines) are the
// whole recording's and go to its last piece.
//
// The first piece is opened by the recording's first block (or, when a run
// ends before any block, by its end, for whatever it had: a gap, a
// marker), so that its start is that block's.
#ifndef VORLAN_CLI_ROTATING_RECORDING_HPP
#define VORLAN_CLI_ROTATING_RECORDING_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "recording_format.hpp"

namespace vorlan::cli {

struct RotationPlan {
    std::optional<uint64_t> everyMicros;  // a piece's span from its first block
    std::optional<uint64_t> bytes;        // a piece's size, by RecordingFormat::bytes()
};

class RotatingRecording final : public RecordingFormat {
  public:
    // Makes the piece the description describes (its piece number and
    // start set); throws CliError when it cannot, which ends the recording.
    using OpenPiece = std::function<std::unique_ptr<RecordingFormat>(const RecordingDescription&)>;
    // The wall clock now, for a piece a run's end opens (a test gives its own).
    using UtcNow = int64_t (*)();

    RotatingRecording(RecordingDescription description, RotationPlan plan, OpenPiece open,
                      UtcNow utcNow = nullptr);

    void block(std::size_t card, const Block& block, const BlockClock& clock) override;
    void gap(std::size_t card, const Gap& gap) override;
    void stateChanged(std::size_t card, const RecordedState& state) override;
    void marker(const RecordedMarker& marker) override;
    void summary(std::span<const CardSummary> cards) override;
    void flush() override;
    void finish() override;
    // Every piece's bytes.
    [[nodiscard]] std::size_t bytes() const override;

    // Pieces opened so far.
    [[nodiscard]] unsigned pieces() const { return piece_; }

  private:
    void open(int64_t utcMicros, uint64_t startElapsed);
    void openForEnd();
    void rotate(uint64_t atElapsed, int64_t utcMicros);
    [[nodiscard]] bool due(uint64_t elapsed) const;
    [[nodiscard]] uint64_t inPiece(uint64_t elapsed) const {
        return elapsed > pieceStart_ ? elapsed - pieceStart_ : 0;
    }
    [[nodiscard]] RecordedState stateInPiece(const RecordedState& state) const;
    template <typename Each>
    void forCards(Each&& each);

    RecordingDescription description_;
    RotationPlan plan_;
    OpenPiece open_;
    UtcNow utcNow_;
    std::unique_ptr<RecordingFormat> current_;
    unsigned piece_ = 0;
    uint64_t pieceStart_ = 0;  // the piece's first block, in the recording's elapsed time
    std::size_t finishedBytes_ = 0;
    bool finished_ = false;
    // Per card: the recording's number of its last block so far, and of its
    // last block before the piece.
    std::vector<uint64_t> lastNumber_;
    std::vector<uint64_t> numberBefore_;
    std::vector<std::optional<RecordedState>> state_;
    // What came before the first piece was opened, in order.
    std::vector<std::function<void(RecordingFormat&)>> early_;
};

}  // namespace vorlan::cli

#endif
