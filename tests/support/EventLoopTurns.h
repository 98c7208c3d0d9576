#pragma once

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "tests/support/WaitFor.h"

namespace testsupport {

// Returns once the event loop has made `turns` turns, each after what the turn
// before it posted or timed for at once: what a window leaves to its next
// turns (a timer of 0 ms, a queued call) is done by then, however long a turn
// takes on a busy machine. False only when the loop hung.
inline bool letEventLoopTurn(int turns = 10) {
    struct Chain {
        int made = 0;
        std::function<void()> next;
    };
    const auto chain = std::make_shared<Chain>();
    chain->next = [weak = std::weak_ptr<Chain>(chain), turns] {
        if (const auto alive = weak.lock(); alive && ++alive->made < turns)
            QTimer::singleShot(0, alive->next);
    };
    QTimer::singleShot(0, chain->next);
    return QTest::qWaitFor([&] { return chain->made >= turns; }, kHangCeilingMs);
}

}  // namespace testsupport
