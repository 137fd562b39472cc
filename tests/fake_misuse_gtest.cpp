// Under GoogleTest, a misuse of the fake fails the test that made it.
#include <gtest/gtest.h>

#include "tests/fake_internal.h"

void fake::reportMisuse(const std::string& what) { ADD_FAILURE() << what; }
