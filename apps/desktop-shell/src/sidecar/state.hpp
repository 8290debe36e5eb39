#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace kyd::sidecar {

// One value behind its own mutex. A failure (exception) while the lock is
// held poisons it: from then on readers get the initial value and writers
// skip their write.
template <class T>
class Guarded {
public:
    explicit Guarded(T initial) : initial_(initial), value_(std::move(initial)) {}

    T get() const {
        std::lock_guard lock(mutex_);
        return poisoned_ ? initial_ : value_;
    }

    void set(T value) {
        std::lock_guard lock(mutex_);
        if (!poisoned_) value_ = std::move(value);
    }

    // Runs fn(value) under the lock; an exception escaping fn poisons the lock.
    template <class F>
    void update(F&& fn) {
        std::lock_guard lock(mutex_);
        if (poisoned_) return;
        try {
            fn(value_);
        } catch (...) {
            poisoned_ = true;
            throw;
        }
    }

    bool poisoned() const {
        std::lock_guard lock(mutex_);
        return poisoned_;
    }

private:
    mutable std::mutex mutex_;
    bool poisoned_ = false;
    const T initial_;
    T value_;
};

// Handle of a Local API process started directly by the host.
struct ChildHandle {
    int pid = 0;
};

// The host's single shared state. No code holds two of the locks at once.
struct SidecarState {
    Guarded<std::optional<std::string>> apiBaseUrl{std::nullopt};
    Guarded<std::string> mode{std::string("unset")};
    Guarded<std::optional<ChildHandle>> process{std::nullopt};
};

}  // namespace kyd::sidecar
