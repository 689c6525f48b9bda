// Test entry: a QCoreApplication for queued calls and timers, and a fresh program state around each test.
#include "tests/support/ProgramState.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    velbrin::testing::GuardProgramStateAroundEachTest();
    return RUN_ALL_TESTS();
}
