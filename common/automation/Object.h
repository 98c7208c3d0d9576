#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/automation/Error.h"
#include "common/automation/Variant.h"

namespace automation {

enum class CallType { Method, PropertyGet, PropertyPut };

// Hash and equality that ignore ASCII case, with heterogeneous look-up so a
// member name is found without building a lower-cased copy.
struct CaseInsensitiveHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept;
};
struct CaseInsensitiveEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return equalsIgnoreCase(a, b); }
};
template <class T>
using CaseInsensitiveMap = std::unordered_map<std::string, T, CaseInsensitiveHash, CaseInsensitiveEqual>;

// A late-bound object: members are called by name, arguments travel as
// Variants; an argument passed by reference is an element of `args` that the
// member may overwrite and the caller reads back.
class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;

    virtual Variant invoke(std::string_view member, CallType type, Args& args) = 0;
    // The class name in error texts and diagnostics.
    virtual std::string className() const { return "Object"; }

    // By-value call: the arguments are copies and what the member writes back is dropped.
    template <class... A>
    Variant call(std::string_view member, A&&... arguments) {
        Args args{Variant(std::forward<A>(arguments))...};
        return invoke(member, CallType::Method, args);
    }
    Variant callWith(std::string_view member, Args& args) { return invoke(member, CallType::Method, args); }
    Variant get(std::string_view property);
    void set(std::string_view property, Variant value);

    // Callers that read the same getters of many objects resolve each name to
    // an id once, as late-bound clients do, instead of looking it up on every
    // call. An id holds for every object of the same getterScope(); a class
    // that gives none (scope nullptr, id -1) is called by name.
    virtual const void* getterScope() const { return nullptr; }
    virtual int getterId(std::string_view name) const;
    // Calls getter `id` without arguments. With `datesAsValues`, a getter that
    // hands out a date object gives the date itself, so no object is made for
    // a value the caller only reads.
    virtual Variant getById(int id, bool datesAsValues);
};

// The getters a caller reads from many objects, each resolved to an id on the
// first object of a class and called by id from then on (by name where the
// class gives no ids).
class ResolvedGetters {
public:
    explicit ResolvedGetters(std::vector<std::string> names) : m_names(std::move(names)) {}
    Variant get(Object& object, std::size_t getter, bool datesAsValues = false);

private:
    std::vector<std::string> m_names;
    std::vector<int> m_ids;
    const void* m_scope = nullptr;
};

// Calls a member on a Variant that must hold an object: "Object variable not
// set" (91) when it holds Nothing, as the late-bound call would raise.
ObjectPtr requireObject(const Variant& value, std::string_view what = {});

// The members of one class, by name: built once per class and shared by all
// its objects, so a call costs one hash look-up.
template <class T>
class MemberTable {
public:
    using Method = Variant (*)(T& self, Args& args);
    struct Member {
        Method method = nullptr;    // a method, or a property's getter
        Method setter = nullptr;    // a property's setter (last argument is the value)
        int minArgs = 0;
        int maxArgs = 0;
    };

    MemberTable(std::initializer_list<std::pair<std::string, Member>> members) : m_members(members.begin(), members.end()) {}

    Variant invoke(T& self, std::string_view name, CallType type, Args& args) const {
        const auto it = m_members.find(name);
        if (it == m_members.end())
            raise(ErrorNumber::MemberNotSupported, self.className(),
                  "Object doesn't support this property or method: " + std::string(name));
        const Member& member = it->second;
        const Method target = type == CallType::PropertyPut ? member.setter : member.method;
        const int count = static_cast<int>(args.size()) - (type == CallType::PropertyPut ? 1 : 0);
        if (!target || count < member.minArgs || count > member.maxArgs)
            raise(ErrorNumber::WrongNumberOfArguments, self.className(),
                  "Wrong number of arguments or invalid property assignment: " + std::string(name));
        return target(self, args);
    }

private:
    CaseInsensitiveMap<Member> m_members;
};

// Factories of objects by ProgID and by moniker; names match without regard to case.
using ObjectFactory = std::function<ObjectPtr()>;
void registerProgId(std::string progId, ObjectFactory factory);
void registerMoniker(std::string moniker, ObjectFactory factory);
bool isProgIdRegistered(std::string_view progId);
// "ActiveX component can't create object" (429) for an unknown ProgID.
ObjectPtr CreateObject(std::string_view progId);
// "File name or class name not found during Automation operation" (432).
ObjectPtr GetObject(std::string_view moniker);

}  // namespace automation
