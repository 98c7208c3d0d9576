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
    // True while a call runs: the object may open a nested event loop (a
    // message box) in which the console unregisters, and the exporter must
    // then outlive the call.
    bool isServing() const { return m_activeCalls > 0; }

private:
    QDBusMessage serve(const QDBusMessage& call, const MemberDescription& member);

    automation::ObjectPtr m_object;
    const InterfaceDescription& m_interface;
    int m_activeCalls = 0;
};

}  // namespace registry
