// Helpers for tests that drive real windows in-process (offscreen platform).
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>

#include "platform/Forms.h"

namespace testsupport {

// Sets up the application object once for the whole test program.
inline void EnsureApplication() { platform::Application->Initialize(); }

// Watches for a window while a test runs; stops watching when it goes, so
// that a callback never outlives what it refers to.
class Watch {
public:
    Watch() = default;
    explicit Watch(QTimer* timer) : timer_(timer) {}
    Watch(Watch&& other) noexcept : timer_(other.timer_) { other.timer_ = nullptr; }
    Watch& operator=(Watch&& other) noexcept {
        std::swap(timer_, other.timer_);
        return *this;
    }
    ~Watch() { delete timer_.data(); }

private:
    QPointer<QTimer> timer_;
};

// Calls act on the first visible top-level widget of type T (a modal dialog or
// message box, shown by code that runs meanwhile). Polls for up to a minute (a busy machine shows it late), then
// closes whatever modal window is open instead, so the test fails, not hangs.
template <typename T>
[[nodiscard]] Watch WhenShown(std::function<void(T*)> act) {
    auto* timer = new QTimer(QCoreApplication::instance());
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, act, clock] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<T*>(w); found && found->isVisible()) {
                timer->stop();
                act(found);
                return;
            }
        }
        if (clock->elapsed() > 60000) {
            timer->stop();
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        }
    });
    timer->start(20);
    return Watch(timer);
}

}  // namespace testsupport
