#pragma once

#include <QDBusMessage>
#include <QString>

#include "common/automation/Error.h"

namespace registry {

// "The remote server machine does not exist or is unavailable": the object's
// process has ended or left the bus.
inline constexpr std::int32_t kRemoteServerUnavailable = 462;

// An automation error crosses the bus as the D-Bus error kErrorName with the
// message "number|source|description"; a "|" or "\" inside the source is
// escaped with "\", the description is the rest of the text as it is.
QString encodeError(const automation::Error& error);
automation::Error decodeError(const QString& message);

QDBusMessage errorReply(const QDBusMessage& call, const automation::Error& error);
// The error a failed call reply stands for: the callee's own error when it
// raised one, else a bus failure described by the D-Bus error.
automation::Error errorOfReply(const QDBusMessage& reply, const QString& target);

}  // namespace registry
