// The spectrum view: the magnitude of a discrete Fourier transform of one
// channel's last samples, in dB, after a window function the user picks.
// The samples' mean is taken out first (the statistics show it), so point 0
// holds what is left of it, about nothing.
#ifndef VORLAN_PANEL_FREQUENCY_VIEW_HPP
#define VORLAN_PANEL_FREQUENCY_VIEW_HPP

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vorlan::panel {

enum class WindowFunction { kRectangular, kHann, kHamming, kBlackman, kFlatTop };

std::optional<WindowFunction> parseWindowFunction(std::string_view name);
std::string_view windowFunctionName(WindowFunction function);

struct Spectrum {
    double binHertz = 0;           // the frequency step between two points
    std::vector<double> decibels;  // point k at k * binHertz; dB of an amplitude of 1
};

// samples: a power of two of them (the caller takes the last ones). The
// result has at most mostPoints points: neighbouring bins merge into their
// greatest, so that no peak is lost.
Spectrum computeSpectrum(std::span<const double> samples, double sampleRate,
                         WindowFunction function, std::size_t mostPoints);

// The largest power of two not above n (0 for 0).
std::size_t powerOfTwoBelow(std::size_t n);

}  // namespace vorlan::panel

#endif
