// The floor for whole-process measurements: a C++ program that does
// nothing, built in the same tree with the same flags as cli_parse.
int main() {
  return 0;
}
