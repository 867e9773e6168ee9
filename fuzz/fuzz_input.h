// What the fuzz targets share: decoding an input into argument words, and
// the check that turns a broken property into a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

// Splits `data` at every NUL byte into words, the way a command line is a
// list of NUL-terminated strings: "a\0\0b" is "a", "", "b"; an input ending
// in NUL ends with an empty word; an empty input is no word at all. Words
// keep every other byte (invalid UTF-8, "--", "=", line feeds).
inline std::vector<std::string> split_words(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words;
  if (size == 0)
    return words;
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  words.push_back(std::move(word));
  return words;
}

// A broken property: say which, then abort so that libFuzzer saves the input.
[[noreturn]] inline void property_failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, what);
  std::abort();
}

}  // namespace fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::fuzz::property_failed(#condition, __FILE__, __LINE__))
