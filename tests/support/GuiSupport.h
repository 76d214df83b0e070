// Helpers for tests that drive real windows in-process (offscreen platform).
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include "platform/Forms.h"

namespace testsupport {

// Sets up the application object once for the whole test program.
inline void EnsureApplication() { platform::Application->Initialize(); }

// Calls act on the first visible top-level widget of type T (a modal dialog or
// message box, shown by code that runs meanwhile). Polls for up to 10 s, then
// closes whatever modal window is open instead.
template <typename T>
void WhenShown(std::function<void(T*)> act) {
    auto* timer = new QTimer(QCoreApplication::instance());  // goes with the toolkit at the latest
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, act, clock] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<T*>(w); found && found->isVisible()) {
                timer->stop();
                timer->deleteLater();
                act(found);
                return;
            }
        }
        if (clock->elapsed() > 10000) {  // never shown: end whatever waits, so the test fails, not hangs
            timer->stop();
            timer->deleteLater();
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        }
    });
    timer->start(20);
}

}  // namespace testsupport
