#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace vorn {

// The shared states, registered once each by the setup step and looked up by
// type. Looking one up before it is registered is a programming fault: the
// process aborts with the type's name.
class StateRegistry {
public:
    template <class T, class... Args>
    T& manage(Args&&... args) {
        auto value = std::make_shared<T>(std::forward<Args>(args)...);
        return adopt<T>(std::move(value));
    }

    template <class T>
    T& adopt(std::shared_ptr<T> value) {
        std::unique_lock lock(m_mutex);
        if (m_by_type.count(typeid(T)) != 0) fatal("state registered twice", T::k_name);
        T& ref = *value;
        m_by_type.emplace(typeid(T), std::shared_ptr<void>(std::move(value)));
        m_by_name.emplace(std::string(T::k_name), &ref);
        m_order.emplace_back(T::k_name);
        return ref;
    }

    template <class T>
    T& state() const {
        std::shared_lock lock(m_mutex);
        auto it = m_by_type.find(typeid(T));
        if (it == m_by_type.end()) fatal("state not registered before its first use", T::k_name);
        return *static_cast<T*>(it->second.get());
    }

    // For threads that may outlive the app (tests end quickly): expired once
    // the registry is gone.
    template <class T>
    std::weak_ptr<T> weak() const {
        std::shared_lock lock(m_mutex);
        auto it = m_by_type.find(typeid(T));
        if (it == m_by_type.end()) return {};
        return std::static_pointer_cast<T>(it->second);
    }

    template <class T>
    bool has() const {
        std::shared_lock lock(m_mutex);
        return m_by_type.count(typeid(T)) != 0;
    }

    // By name, for the command table, which lists the states a command receives.
    bool has(std::string_view name) const {
        std::shared_lock lock(m_mutex);
        return m_by_name.count(std::string(name)) != 0;
    }
    void require(std::string_view name) const {
        if (!has(name)) fatal("state not registered before its first use", name);
    }

    std::vector<std::string> order() const {
        std::shared_lock lock(m_mutex);
        return m_order;
    }

private:
    [[noreturn]] static void fatal(const char* what, std::string_view name) {
        std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(name.size()), name.data());
        std::abort();
    }

    mutable std::shared_mutex m_mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_by_type;
    std::unordered_map<std::string, void*> m_by_name;
    std::vector<std::string> m_order;
};

}  // namespace vorn
