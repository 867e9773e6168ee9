/*
 * Prints 2, the size of a small string vector, and exits with status 0.
 */
#include <iostream>
#include <string>
#include <vector>
int main() {
  std::vector<std::string> words{"a", "b"};
  std::cout << words.size() << '\n';
  return 0;
}
