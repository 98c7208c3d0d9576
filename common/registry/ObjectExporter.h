#pragma once

#include <QDBusVirtualObject>

#include "common/automation/Object.h"
#include "common/registry/InterfaceDescription.h"

namespace registry {

// Serves a late-bound object on the bus under one interface of the console's
// interface XML. Calls arrive on the thread this exporter lives in (the
// console's UI thread), one at a time; the object's errors go back to the
// caller as D-Bus errors.
class ObjectExporter : public QDBusVirtualObject {
public:
    ObjectExporter(automation::ObjectPtr object, const InterfaceDescription& interface, QObject* parent = nullptr);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

    const automation::ObjectPtr& object() const { return m_object; }
    const InterfaceDescription& interface() const { return m_interface; }

private:
    QDBusMessage serve(const QDBusMessage& call, const MemberDescription& member);

    automation::ObjectPtr m_object;
    const InterfaceDescription& m_interface;
};

}  // namespace registry
