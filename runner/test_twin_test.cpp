// A case named as one of test_test.cpp, on line 3: the registry names both.
#include "runner/test.h"
QUORL_TEST(registered_twin) {}
