#include "frequency_view.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

namespace vorlan::panel {

namespace {

constexpr std::array<std::pair<std::string_view, WindowFunction>, 5> kWindowFunctions = {{
    {"rectangular", WindowFunction::kRectangular},
    {"hann", WindowFunction::kHann},
    {"hamming", WindowFunction::kHamming},
    {"blackman", WindowFunction::kBlackman},
    {"flat-top", WindowFunction::kFlatTop},
}};

double weight(WindowFunction function, std::size_t i, std::size_t n) {
    // Dividing by n, not n - 1, makes the window periodic: a Hann window of 4 gives 0, 0.5, 1,
    // 0.5, and the next 0 would open the following period.
    const double x = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    switch (function) {
        case WindowFunction::kRectangular:
            return 1;
        case WindowFunction::kHann:
            return 0.5 - 0.5 * std::cos(x);
        case WindowFunction::kHamming:
            return 0.54 - 0.46 * std::cos(x);
        case WindowFunction::kBlackman:
            return 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x);
        case WindowFunction::kFlatTop:
            return 0.21557895 - 0.41663158 * std::cos(x) + 0.277263158 * std::cos(2 * x) -
                   0.083578947 * std::cos(3 * x) + 0.006947368 * std::cos(4 * x);
    }
    return 1;
}

// In place, iterative radix 2; data.size() is a power of two.
void transform(std::vector<std::complex<double>>& data) {
    const std::size_t n = data.size();
    // Puts the data in bit-reversed order. j counts like i but carries from the top bit down: with
    // n = 8, i = 1, 2, 3 gives j = 4, 2, 6. Swapping only when i < j keeps a pair from being
    // swapped back.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(data[i], data[j]);
        }
    }
    // Each pass joins pairs of finished transforms of length / 2 into one of length, so the short
    // lengths must come first.
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = -2 * std::numbers::pi / static_cast<double>(length);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t start = 0; start < n; start += length) {
            std::complex<double> turn(1, 0);
            for (std::size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> even = data[start + k];
                const std::complex<double> odd = data[start + k + length / 2] * turn;
                data[start + k] = even + odd;
                data[start + k + length / 2] = even - odd;
                turn *= step;
            }
        }
    }
}

}  // namespace

std::optional<WindowFunction> parseWindowFunction(std::string_view name) {
    for (const auto& [text, function] : kWindowFunctions) {
        if (text == name) {
            return function;
        }
    }
    return std::nullopt;
}

std::string_view windowFunctionName(WindowFunction function) {
    for (const auto& [text, each] : kWindowFunctions) {
        if (each == function) {
            return text;
        }
    }
    return "hann";
}

std::size_t powerOfTwoBelow(std::size_t n) {
    std::size_t power = 1;
    if (n == 0) {
        return 0;
    }
    // Comparing with n / 2 keeps the shift from overflowing. For n = 1000, 256 still doubles, and
    // 512 stops the loop.
    while (power <= n / 2) {
        power <<= 1;
    }
    return power;
}

std::size_t spectrumLength(uint64_t available) {
    constexpr uint64_t kMostSamples = 65536;
    return powerOfTwoBelow(static_cast<std::size_t>(std::min(available, kMostSamples)));
}

Spectrum computeSpectrum(std::span<const double> samples, double sampleRate,
                         WindowFunction function) {
    Spectrum spectrum;
    const std::size_t n = samples.size();
    if (n < 2) {
        return spectrum;
    }
    // The mean comes out first, as a scope's AC coupling takes it: the
    // window function would spread a large DC level over the lowest
    // frequencies and hide what is there.
    double mean = 0;
    for (const double sample : samples) {
        mean += sample;
    }
    mean /= static_cast<double>(n);
    std::vector<double> windowed(n);
    double gain = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = weight(function, i, n);
        gain += w;
        windowed[i] = (samples[i] - mean) * w;
    }
    std::vector<std::complex<double>> data(windowed.begin(), windowed.end());
    transform(data);
    // An amplitude A sine gives A at its bin: a one-sided spectrum scaled by
    // the window's coherent gain.
    const std::size_t bins = n / 2 + 1;
    spectrum.binHertz = sampleRate / static_cast<double>(n);
    auto amplitude = [&](std::size_t k, double magnitude) {
        const double scale = (k == 0 || k == n / 2) ? 1.0 : 2.0;
        return magnitude * scale / gain;
    };
    std::size_t peak = 1;
    spectrum.decibels.reserve(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        const double each = amplitude(k, std::abs(data[k]));
        spectrum.decibels.push_back(20 * std::log10(std::max(each, 1e-12)));
        if (k > 1 && std::abs(data[k]) > std::abs(data[peak])) {
            peak = k;
        }
    }
    // The peak between the bins. Its frequency is sought on the samples
    // Hann-weighted, whatever window the spectrum is shown with: a flat
    // top's broad peak says the amplitude well but hardly where it lies.
    // Within a bin of the greatest bin the Hann-weighted transform's
    // magnitude rises to the peak and falls after it, so a golden-section
    // search finds it. The amplitude is then the chosen window's there.
    std::vector<double> hann(n);
    for (std::size_t i = 0; i < n; ++i) {
        hann[i] = (samples[i] - mean) * weight(WindowFunction::kHann, i, n);
    }
    auto magnitudeAt = [n](const std::vector<double>& weighted, double bin) {
        const double angle = -2 * std::numbers::pi * bin / static_cast<double>(n);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        std::complex<double> turn(1, 0);
        std::complex<double> sum(0, 0);
        for (const double each : weighted) {
            sum += each * turn;
            turn *= step;
        }
        return std::abs(sum);
    };
    const double golden = (std::sqrt(5.0) - 1) / 2;
    double low = std::max(static_cast<double>(peak) - 1, 0.5);
    const double nyquist = static_cast<double>(n) / 2;
    double high = std::min(static_cast<double>(peak) + 1, nyquist);
    double a = high - golden * (high - low);
    double b = low + golden * (high - low);
    double atA = magnitudeAt(hann, a);
    double atB = magnitudeAt(hann, b);
    for (int step = 0; step < 40; ++step) {
        if (atA < atB) {
            low = a;
            a = b;
            atA = atB;
            b = low + golden * (high - low);
            atB = magnitudeAt(hann, b);
        } else {
            high = b;
            b = a;
            atB = atA;
            a = high - golden * (high - low);
            atA = magnitudeAt(hann, a);
        }
    }
    const double bin = (low + high) / 2;
    spectrum.peakHertz = bin * spectrum.binHertz;
    spectrum.peakDecibels =
        20 * std::log10(std::max(amplitude(peak, magnitudeAt(windowed, bin)), 1e-12));
    return spectrum;
}

}  // namespace vorlan::panel
