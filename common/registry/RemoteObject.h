#pragma once

#include <QDBusMessage>
#include <QString>

#include "common/automation/Object.h"
#include "common/registry/InterfaceDescription.h"

namespace registry {

// A late-bound object in another process: each call is a synchronous D-Bus
// call with a long timeout, its arguments typed by the interface XML; the
// callee's by-reference outputs are written back into the caller's args.
// Calls go through the process's session bus connection, which needs a
// QCoreApplication; the proxy holds no connection itself, so it may outlive both.
class RemoteObject : public automation::Object {
public:
    // `service` is best the owner's unique name, so that the proxy never
    // reaches a later owner of a well-known name.
    RemoteObject(QString service, QString path, const InterfaceDescription& interface);

    automation::Variant invoke(std::string_view member, automation::CallType type, automation::Args& args) override;
    std::string className() const override;

    const QString& service() const { return m_service; }

private:
    const MemberDescription& memberFor(std::string_view name, automation::CallType type, const automation::Args& args) const;
    QDBusMessage callFor(const MemberDescription& member, const automation::Args& args) const;
    automation::Variant takeReply(const QDBusMessage& reply, const MemberDescription& member, automation::Args& args) const;

    QString m_service;
    QString m_path;
    const InterfaceDescription& m_interface;
};

}  // namespace registry
