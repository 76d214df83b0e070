// main() of the in-process GUI tests: the toolkit lives on main's stack, so it
// is gone before the program's exit handlers run.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/Forms.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // In-process windows need no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication toolkit(argc, argv);
    platform::TApplication application;  // Application, for the tests; it uses the toolkit above
    const int status = RUN_ALL_TESTS();
    // Objects whose deletion the toolkit put off go now, not with the process.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return status;
}
