/*
 * Gives late-bound objects by-name property access and keeps a process-wide registry of object
 * factories by ProgID and by moniker. ResolvedGetters asks each object for its getterScope and
 * keeps the resolved ids until an object of another scope arrives. Registration and look-up share
 * one mutex, and a factory is copied out under the lock and run after the lock is released.
 */
#include "common/automation/Object.h"

#include <mutex>

namespace automation {

// Folds A-Z exactly as equalsIgnoreCase does, so names that are equal without regard to case hash
// alike, as the maps need.
std::size_t CaseInsensitiveHash::operator()(std::string_view text) const noexcept {
    // FNV-1a over the lower-cased bytes.
    std::size_t hash = 14695981039346656037ull;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

Variant Object::get(std::string_view property) {
    Args args;
    return invoke(property, CallType::PropertyGet, args);
}

// The value travels as the only argument, which MemberTable treats as the setter's last.
void Object::set(std::string_view property, Variant value) {
    Args args{std::move(value)};
    invoke(property, CallType::PropertyPut, args);
}

int Object::getterId(std::string_view) const { return -1; }

Variant Object::getById(int, bool) {
    raise(ErrorNumber::MemberNotSupported, className(), "Object doesn't support calls by member id");
}

Variant ResolvedGetters::get(Object& object, std::size_t getter, bool datesAsValues) {
    const void* scope = object.getterScope();
    if (!scope) {
        Args none;
        return object.invoke(m_names[getter], CallType::Method, none);
    }
    // A new scope re-resolves every name, so reading objects of two classes in turn rebuilds the
    // ids each time; `getter` must index m_names.
    if (scope != m_scope) {
        m_ids.clear();
        for (const std::string& name : m_names)
            m_ids.push_back(object.getterId(name));
        m_scope = scope;
    }
    const int id = m_ids[getter];
    if (id < 0) {
        // Not a getter of this class: the call by name raises its error.
        Args none;
        return object.invoke(m_names[getter], CallType::Method, none);
    }
    return object.getById(id, datesAsValues);
}

ObjectPtr requireObject(const Variant& value, std::string_view what) {
    ObjectPtr object = value.toObject();
    if (!object)
        raise(ErrorNumber::ObjectVariableNotSet, std::string(what.empty() ? "Object" : what),
              "Object variable or With block variable not set");
    return object;
}

namespace {

struct Registry {
    std::mutex mutex;
    CaseInsensitiveMap<ObjectFactory> progIds;
    CaseInsensitiveMap<ObjectFactory> monikers;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// Copies the factory while locked so the caller runs it unlocked; a factory may then call
// CreateObject itself without blocking on the non-recursive mutex.
ObjectFactory findFactory(CaseInsensitiveMap<ObjectFactory>& map, std::string_view name) {
    std::lock_guard lock(registry().mutex);
    const auto it = map.find(name);
    return it == map.end() ? ObjectFactory{} : it->second;
}

}  // namespace

void registerProgId(std::string progId, ObjectFactory factory) {
    std::lock_guard lock(registry().mutex);
    // Registering a name a second time, in any case, replaces the first factory.
    registry().progIds[std::move(progId)] = std::move(factory);
}

void registerMoniker(std::string moniker, ObjectFactory factory) {
    std::lock_guard lock(registry().mutex);
    registry().monikers[std::move(moniker)] = std::move(factory);
}

bool isProgIdRegistered(std::string_view progId) {
    return static_cast<bool>(findFactory(registry().progIds, progId));
}

ObjectPtr CreateObject(std::string_view progId) {
    const ObjectFactory factory = findFactory(registry().progIds, progId);
    if (!factory)
        raise(ErrorNumber::CannotCreateObject, std::string(progId), "ActiveX component can't create object");
    return factory();
}

ObjectPtr GetObject(std::string_view moniker) {
    const ObjectFactory factory = findFactory(registry().monikers, moniker);
    if (!factory)
        raise(ErrorNumber::ClassNameNotFound, std::string(moniker),
              "File name or class name not found during Automation operation");
    return factory();
}

}  // namespace automation
