#pragma once

#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A registry_helper process that has registered itself as a console: its
// instance number, its call log and the means to end it either way.
class StandInConsole {
public:
    StandInConsole();
    ~StandInConsole();
    StandInConsole(const StandInConsole&) = delete;
    StandInConsole& operator=(const StandInConsole&) = delete;

    std::int16_t number() const { return m_number; }
    // RemoveInstance inside the console's own process; the process lives on.
    void removeInstance();
    void kill();
    // One line per call the console served, with the argument types that arrived.
    std::vector<std::string> calls() const;

private:
    std::string readLine();

    QTemporaryDir m_dir;
    QProcess m_process;
    std::int16_t m_number = 0;
};

// Polls until `condition` holds; the bus daemon notices an ended process a
// moment after the process is gone.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(60));
