// Runs the platform tests with a QCoreApplication on the main thread, which is the
// "UI thread" that window messages go to.

#include <gtest/gtest.h>
#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
