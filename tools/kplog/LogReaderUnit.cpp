// The log-file reader shared with the tests.
#include "tests/support/LogReader.cpp"
