/*
 * Registers console instances on the D-Bus session bus and looks them up. addInstance opens a
 * private bus connection per instance, exports the message handler on it, then claims the lowest
 * free name ending in ".InstanceN"; exportObject adds further objects to an instance this process
 * owns. getObject hands out local objects directly and otherwise a RemoteObject bound to the
 * current owner's unique name, and removeInstance undoes all of it. One mutex guards the entry map
 * and the connection counter, and the free functions at the end fix the paths and interfaces of
 * the two exported objects.
 */
#include "common/registry/InstanceRegistry.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <limits>

#include "common/registry/RegistryNames.h"
#include "common/registry/RemoteObject.h"

namespace registry {

using automation::ObjectPtr;

namespace {

// Every registry failure is raised as an Automation error with the ProgID as its source.
[[noreturn]] void registryError(const std::string& description) {
    automation::raise(automation::ErrorNumber::Automation, kInstanceHandleProgId, description);
}

}  // namespace

// Example: number 3 gives the prefix followed by ".Instance3".
QString instanceBusName(std::int16_t number) {
    return QString::fromLatin1(kBusNamePrefix) + QStringLiteral(".Instance") + QString::number(number);
}

InstanceRegistry& InstanceRegistry::instance() {
    // Never destroyed: the names end with the process, and tearing down bus
    // connections after QCoreApplication has gone is not safe.
    static InstanceRegistry* registry = new InstanceRegistry;
    return *registry;
}

QDBusConnection InstanceRegistry::connectedSessionBus() const {
    if (!QCoreApplication::instance())
        registryError("The instance registry needs a QCoreApplication in the process");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        registryError("No D-Bus session bus: " + bus.lastError().message().toStdString());
    return bus;
}

QDBusConnection InstanceRegistry::connectInstanceConnection(QString& connectionName) {
    // Called only for its checks: it raises when there is no QCoreApplication or no session bus,
    // before any named connection is opened.
    connectedSessionBus();
    // A bus name belongs to a connection, so each instance gets its own; the pre-incremented
    // counter yields ".connection1", ".connection2", and so on, unique within the process, and it
    // is only touched under the mutex held by addInstance.
    connectionName = QString::fromLatin1(kBusNamePrefix) + QStringLiteral(".connection") + QString::number(++m_connectionCount);
    QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
    if (!connection.isConnected()) {
        const std::string message = connection.lastError().message().toStdString();
        // The named connection is dropped before raising, so a failed attempt leaves nothing
        // registered under that name.
        QDBusConnection::disconnectFromBus(connectionName);
        registryError("No D-Bus session bus: " + message);
    }
    return connection;
}

std::int16_t InstanceRegistry::claimLowestFreeNumber(QDBusConnection& connection) const {
    // Tries numbers upward from 1; with DontQueueService and DontAllowReplacement a name already
    // owned elsewhere is refused at once, so the first ServiceRegistered is the lowest free
    // number. Example: with ".Instance1" and ".Instance2" owned, the loop returns 3.
    for (int number = 1; number <= std::numeric_limits<std::int16_t>::max(); ++number) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = connection.interface()->registerService(
            instanceBusName(static_cast<std::int16_t>(number)), QDBusConnectionInterface::DontQueueService,
            QDBusConnectionInterface::DontAllowReplacement);
        // An invalid reply is a bus failure rather than a taken name, so it ends the search
        // instead of trying the next number.
        if (!reply.isValid())
            registryError("Could not claim a bus name: " + reply.error().message().toStdString());
        if (reply.value() == QDBusConnectionInterface::ServiceRegistered)
            return static_cast<std::int16_t>(number);
    }
    registryError("Every instance number is taken");
}

void InstanceRegistry::exportOn(QDBusConnection& connection, Entry& entry, const QString& path,
                                const QString& interfaceName, const ObjectPtr& object) {
    if (!object)
        automation::raise(automation::ErrorNumber::ObjectVariableNotSet, kInstanceHandleProgId,
                          "Object variable or With block variable not set");
    // The exporter is built with the description of the named interface; named raises when the
    // interface XML has none.
    auto exporter = std::make_unique<ObjectExporter>(object, InterfaceDescription::named(interfaceName));
    if (!connection.registerVirtualObject(path, exporter.get()))
        registryError("Could not export " + path.toStdString() + " on the bus");
    // The entry takes the exporter only after registration succeeded; on failure the unique_ptr
    // destroys it during unwinding.
    entry.exports.push_back({path, std::move(exporter)});
}

std::int16_t InstanceRegistry::addInstance(const ObjectPtr& handler) {
    std::lock_guard lock(m_mutex);
    Entry entry;
    QDBusConnection connection = connectInstanceConnection(entry.connectionName);
    try {
        // The object is in place before the name is claimed, so a caller that
        // finds the name also finds the object.
        exportOn(connection, entry, QString::fromLatin1(kMessHandlerPath), QString::fromLatin1(kMessHandlerInterface),
                 handler);
        const std::int16_t number = claimLowestFreeNumber(connection);
        m_entries[number] = std::move(entry);
        return number;
    } catch (...) {
        for (const Export& item : entry.exports)
            connection.unregisterObject(item.path);
        QDBusConnection::disconnectFromBus(entry.connectionName);
        throw;
    }
}

void InstanceRegistry::exportObject(std::int16_t number, const QString& path, const QString& interfaceName,
                                    const ObjectPtr& object) {
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(number);
    if (it == m_entries.end())
        registryError("Instance " + std::to_string(number) + " is not registered by this process");
    // Further objects go on the same named connection as the instance's message handler.
    QDBusConnection connection(it->second.connectionName);
    exportOn(connection, it->second, path, interfaceName, object);
}

// Called with m_mutex already held by getObject; yields nullptr when the number is not owned here
// or nothing is exported at that path.
ObjectPtr InstanceRegistry::localObject(std::int16_t number, const QString& path) const {
    const auto it = m_entries.find(number);
    if (it == m_entries.end())
        return nullptr;
    for (const Export& item : it->second.exports)
        if (item.path == path)
            return item.exporter->object();
    return nullptr;
}

ObjectPtr InstanceRegistry::getObject(std::int16_t number, const QString& path, const QString& interfaceName) {
    std::lock_guard lock(m_mutex);
    // Resolved first, so an unknown interface raises even for a local lookup.
    const InterfaceDescription& interface = InterfaceDescription::named(interfaceName);
    // A call from the console to itself over the bus would wait for its own
    // UI thread; the console's own objects are handed out directly.
    if (m_entries.count(number))
        return localObject(number, path);
    QDBusConnection bus = connectedSessionBus();
    // Numbers below 1 are never claimed, so they give Nothing without asking the bus.
    if (number < 1)
        return nullptr;
    // Bound to the owner's unique name: should that console end and another
    // take its number, calls fail instead of reaching the wrong console.
    const QDBusReply<QString> owner = bus.interface()->serviceOwner(instanceBusName(number));
    // The reply is invalid when the name has no owner or the query fails; either way the result is
    // Nothing.
    if (!owner.isValid())
        return nullptr;
    return std::make_shared<RemoteObject>(owner.value(), path, interface);
}

void InstanceRegistry::removeInstance(std::int16_t number) {
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(number);
    if (it == m_entries.end())
        return;
    QDBusConnection connection(it->second.connectionName);
    for (Export& item : it->second.exports) {
        connection.unregisterObject(item.path);
        // An exporter for which isServing reports true is handed to the event loop through
        // deleteLater; the others are destroyed when the entry is erased.
        if (item.exporter->isServing())
            item.exporter.release()->deleteLater();
    }
    // The name is released before the connection closes; from then on another process can claim
    // the number.
    connection.interface()->unregisterService(instanceBusName(number));
    QDBusConnection::disconnectFromBus(it->second.connectionName);
    m_entries.erase(it);
}

// The free functions pin each call to the message handler's or the extern requests object's path
// and interface.
std::int16_t addInstance(const ObjectPtr& messHandler) {
    return InstanceRegistry::instance().addInstance(messHandler);
}

ObjectPtr getInstance(std::int16_t number) {
    return InstanceRegistry::instance().getObject(number, QString::fromLatin1(kMessHandlerPath),
                                                  QString::fromLatin1(kMessHandlerInterface));
}

void removeInstance(std::int16_t number) {
    InstanceRegistry::instance().removeInstance(number);
}

void exportExternRequests(std::int16_t number, const ObjectPtr& externRequests) {
    InstanceRegistry::instance().exportObject(number, QString::fromLatin1(kExternRequestsPath),
                                              QString::fromLatin1(kExternRequestsInterface), externRequests);
}

ObjectPtr getExternRequests(std::int16_t number) {
    return InstanceRegistry::instance().getObject(number, QString::fromLatin1(kExternRequestsPath),
                                                  QString::fromLatin1(kExternRequestsInterface));
}

}  // namespace registry
