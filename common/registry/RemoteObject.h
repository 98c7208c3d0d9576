#pragma once

#include <QDBusConnection>
#include <QString>

#include "common/automation/Object.h"
#include "common/registry/InterfaceDescription.h"

namespace registry {

// A late-bound object in another process: each call is a synchronous D-Bus
// call with a long timeout, its arguments typed by the interface XML; the
// callee's by-reference outputs are written back into the caller's args.
class RemoteObject : public automation::Object {
public:
    RemoteObject(QDBusConnection connection, QString service, QString path, const InterfaceDescription& interface);

    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;
    std::string className() const override;

    const QString& service() const { return m_service; }

private:
    const MemberDescription& memberFor(std::string_view name, automation::CallType type, const automation::Args& args) const;
    QDBusMessage callFor(const MemberDescription& member, const automation::Args& args) const;
    automation::Variant takeReply(const QDBusMessage& reply, const MemberDescription& member, automation::Args& args) const;

    QDBusConnection m_connection;
    QString m_service;
    QString m_path;
    const InterfaceDescription& m_interface;
};

}  // namespace registry
