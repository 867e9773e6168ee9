// Test helper for utf8_reference_test.py: answers, for each byte string on standard
// input, whether it is well-formed UTF-8 and its lossy decoding.
//   in:  per string, one length byte, then the bytes
//   out: per string, '1' or '0', a 4-byte little-endian length, then the
//        lossy text
#include <cstddef>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "text/utf8.h"

int main() {
  const std::string input((std::istreambuf_iterator<char>(std::cin)),
                          std::istreambuf_iterator<char>());
  std::string output;
  std::size_t i = 0;
  while (i < input.size()) {
    const std::size_t length = static_cast<unsigned char>(input[i]);
    const std::string_view bytes = std::string_view(input).substr(i + 1, length);
    i += 1 + length;
    const std::string lossy = text::to_lossy_utf8(bytes);
    output += text::is_valid_utf8(bytes) ? '1' : '0';
    for (int shift = 0; shift < 32; shift += 8)
      output += static_cast<char>((lossy.size() >> shift) & 0xFF);
    output += lossy;
  }
  std::cout.write(output.data(), static_cast<std::streamsize>(output.size()));
  return std::cout.good() ? 0 : 1;
}
