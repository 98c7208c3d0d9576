#pragma once

namespace registry {

// Every registered console owns the bus name kBusNamePrefix + ".Instance" + N.
inline constexpr char kBusNamePrefix[] = "org.halvik.InstanceHandle";
inline constexpr char kInstanceHandleProgId[] = "Halvik.InstanceHandle";

inline constexpr char kMessHandlerPath[] = "/clsMessHandler";
inline constexpr char kExternRequestsPath[] = "/clsExternRequests";
inline constexpr char kMessHandlerInterface[] = "org.ostrela.clsMessHandler";
inline constexpr char kExternRequestsInterface[] = "org.ostrela.clsExternRequests";

// The D-Bus error name under which an automation error crosses the bus.
inline constexpr char kErrorName[] = "org.ostrela.Error";

// A console may keep a message box up while a copy server waits for its answer.
inline constexpr int kCallTimeoutMs = 10 * 60 * 1000;

}  // namespace registry
