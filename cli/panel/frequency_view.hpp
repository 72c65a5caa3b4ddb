// The spectrum view: the magnitude of a discrete Fourier transform of one
// channel's last samples, in dB, after a window function the user picks.
// The samples' mean is taken out first (the statistics show it), so point 0
// holds what is left of it, about nothing.
#ifndef VORLAN_PANEL_FREQUENCY_VIEW_HPP
#define VORLAN_PANEL_FREQUENCY_VIEW_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vorlan::panel {

enum class WindowFunction { kRectangular, kHann, kHamming, kBlackman, kFlatTop };

std::optional<WindowFunction> parseWindowFunction(std::string_view name);
std::string_view windowFunctionName(WindowFunction function);

struct Spectrum {
    double binHertz = 0;           // the frequency step between two bins
    std::vector<double> decibels;  // bin k at k * binHertz; dB of an amplitude of 1
    // The greatest peak above bin 0, found between the bins: the frequency
    // and amplitude at which the windowed samples' transform is greatest
    // (so neither rounded to a bin nor lowered by the window's scalloping).
    double peakHertz = 0;
    double peakDecibels = 0;
};

// samples: a power of two of them (the caller takes the last ones); every
// bin from 0 to n/2 is in the result.
Spectrum computeSpectrum(std::span<const double> samples, double sampleRate,
                         WindowFunction function);

// The largest power of two not above n (0 for 0).
std::size_t powerOfTwoBelow(std::size_t n);

// How many of the last samples the spectrum of a channel with `available`
// samples in hand is taken over: a power of two, at most 65536.
std::size_t spectrumLength(uint64_t available);

}  // namespace vorlan::panel

#endif
