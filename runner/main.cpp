// The main of a test executable whose cases are declared with QUORL_TEST
// (runner/test.h): QuorlTest::main.
#include "runner/test.h"

int main(int argc, char** argv) {
  runner::run_registered_cases(argc, argv);
}
