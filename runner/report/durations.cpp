#include "runner/report/durations.h"

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace runner {

namespace {

// The texts are those of printf's "%.Nf" and of the shortest fixed text that
// reads back as the same double, worked out with integer arithmetic: the
// library's floating-point to_chars would load libm into every run for them.

// Seconds as the reports have always computed them.
double seconds_of(Duration d) {
  return std::chrono::duration<double>(d).count();
}

// Appends `value`, which is below 10^digits, with exactly `digits` digits.
void append_padded(std::string& text, std::uint64_t value, int digits) {
  char buffer[20];
  for (int i = digits - 1; i >= 0; --i) {
    buffer[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  text.append(buffer, static_cast<std::size_t>(digits));
}

// `value` scaled by 10^decimals with the fraction as a whole number:
// "12.345" for 12345 and 3 decimals.
std::string fixed_text(std::uint64_t scaled, int decimals, std::uint64_t scale) {
  std::string text = std::to_string(scaled / scale);
  if (decimals > 0) {
    text += '.';
    append_padded(text, scaled % scale, decimals);
  }
  return text;
}

// printf's "%.*f" of `seconds`: the exact binary value rounded to
// `decimals` (at most 3) places, a tie to even. A double is m * 2^-shift,
// and m * 10^3 fits 64 bits, so the rounding is exact in integers; values
// outside that form (negative, or 2^52 seconds and more) go to printf.
std::string printf_fixed(double seconds, int decimals) {
  std::uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i)
    scale *= 10;
  const auto bits = std::bit_cast<std::uint64_t>(seconds);
  const int exponent = static_cast<int>(bits >> 52 & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (bits >> 63 != 0 || exponent >= 1023 + 52) {
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, seconds);
    return buffer;
  }
  // seconds = mantissa * 2^-shift, shift > 0.
  const std::uint64_t mantissa = exponent == 0 ? fraction : fraction | std::uint64_t{1} << 52;
  const int shift = exponent == 0 ? 1074 : 1075 - exponent;
  if (shift >= 64)  // below 2^-11: rounds to zero at three places
    return fixed_text(0, decimals, scale);
  const std::uint64_t product = mantissa * scale;
  std::uint64_t scaled = product >> shift;
  const std::uint64_t rest = product & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  if (rest > half || (rest == half && scaled % 2 == 1))
    ++scaled;
  return fixed_text(scaled, decimals, scale);
}

}  // namespace

std::string format_case_duration(Duration d) {
  return printf_fixed(seconds_of(d), 3) + "s";
}
std::string format_run_duration(Duration d) {
  return printf_fixed(seconds_of(d), 2) + "s";
}

std::string format_seconds_shortest(Duration d) {
  const double seconds = static_cast<double>(d.count()) / 1e9;
  // Below 10^15 ns the exact quotient has at most 15 significant digits;
  // such decimals name distinct doubles, and the quotient rounds to
  // `seconds`, so it is the shortest text that reads back: the
  // nanoseconds with the fraction's trailing zeros dropped.
  constexpr std::int64_t kExactBelow = 1'000'000'000'000'000;
  if (d.count() >= 0 && d.count() < kExactBelow) {
    const auto ns = static_cast<std::uint64_t>(d.count());
    std::uint64_t fraction = ns % 1'000'000'000;
    std::string text = std::to_string(ns / 1'000'000'000);
    if (fraction != 0) {
      int digits = 9;
      while (fraction % 10 == 0) {
        fraction /= 10;
        --digits;
      }
      text += '.';
      append_padded(text, fraction, digits);
    }
    return text;
  }
  // Elsewhere: the fewest decimals that read back as the same value (the
  // nearest text of that length is the one that does).
  char buffer[400];
  for (int decimals = 0; decimals < 40; ++decimals) {
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, seconds);
    if (std::strtod(buffer, nullptr) == seconds)
      break;
  }
  return buffer;
}

}  // namespace runner
