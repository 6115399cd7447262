// The link waits process Qt events on the GUI thread and its I/O thread runs a Qt event loop,
// so the tests run inside a QCoreApplication (the test thread is its GUI thread).
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
