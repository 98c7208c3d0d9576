#pragma once

#include <QDBusConnection>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "common/automation/Object.h"
#include "common/registry/ObjectExporter.h"

namespace registry {

// The consoles registered on the session bus. A console owns the bus name
// kBusNamePrefix + ".Instance" + N on a connection of its own and exports its
// objects there; the bus daemon shares the names between processes and drops
// them when the process ends.
//
// Needs a QCoreApplication (or QApplication) in the process. Exported objects
// are served on the thread that registered them, by its event loop. Without a
// session bus every operation raises an Error.
class InstanceRegistry {
public:
    static InstanceRegistry& instance();

    // Claims the lowest free N (from 1) and exports `handler` at kMessHandlerPath.
    std::int16_t addInstance(const automation::ObjectPtr& handler);
    // Exports a further object under instance N, which this process must own.
    void exportObject(std::int16_t number, const QString& path, const QString& interfaceName,
                      const automation::ObjectPtr& object);
    // The object at `path` of the console N; Nothing when no process owns N.
    automation::ObjectPtr getObject(std::int16_t number, const QString& path, const QString& interfaceName);
    // Releases N and ends its exports; a number this process does not own is ignored.
    void removeInstance(std::int16_t number);

private:
    struct Export {
        QString path;
        std::unique_ptr<ObjectExporter> exporter;
    };
    struct Entry {
        QString connectionName;
        std::vector<Export> exports;
    };

    InstanceRegistry() = default;
    QDBusConnection connectedSessionBus() const;
    QDBusConnection connectInstanceConnection(QString& connectionName);
    std::int16_t claimLowestFreeNumber(QDBusConnection& connection) const;
    void exportOn(QDBusConnection& connection, Entry& entry, const QString& path, const QString& interfaceName,
                  const automation::ObjectPtr& object);
    automation::ObjectPtr localObject(std::int16_t number, const QString& path) const;

    mutable std::mutex m_mutex;
    std::map<std::int16_t, Entry> m_entries;
    int m_connectionCount = 0;
};

QString instanceBusName(std::int16_t number);

// The console's side and the copy server's side, without late binding.
std::int16_t addInstance(const automation::ObjectPtr& messHandler);
automation::ObjectPtr getInstance(std::int16_t number);
void removeInstance(std::int16_t number);
void exportExternRequests(std::int16_t number, const automation::ObjectPtr& externRequests);
automation::ObjectPtr getExternRequests(std::int16_t number);

}  // namespace registry
