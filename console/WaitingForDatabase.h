#pragma once

#include <QObject>

namespace console {

// While the console waits for the database: the wait cursor, and the
// operator's clicks, keys and close requests are refused rather than queued,
// as a modal box refuses them; Esc ends the wait. Painting, timers and D-Bus
// calls go on.
class WaitingForDatabase : public QObject {
public:
    WaitingForDatabase();
    ~WaitingForDatabase() override;
    WaitingForDatabase(const WaitingForDatabase&) = delete;
    WaitingForDatabase& operator=(const WaitingForDatabase&) = delete;

    // Makes this what every wait of the operator's database work shows.
    static void showWhileTheOperatorWaits();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace console
