// The window tests' desktop connection, one per test process, made the way the program makes it.

#include "Forms.h"

#include <gtest/gtest.h>

namespace {

class QtEnvironment : public testing::Environment {
public:
    void SetUp() override { Application->Initialize(); }
};

testing::Environment* const qtEnvironment = testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace
