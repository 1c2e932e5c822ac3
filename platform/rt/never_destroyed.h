// A value whose destructor never runs: state that exit handlers, and the
// destructors of other static objects, may still use while the process
// ends. As a member of a unit's state it is reset with the rest of it
// (state = {}): the fresh value is moved in, and the one moved from holds
// nothing that could be lost.
#pragma once

#include <utility>

namespace rt {

template <class T>
class never_destroyed {
  public:
    constexpr never_destroyed() : value_() {}
    never_destroyed(const never_destroyed&) = delete;
    never_destroyed& operator=(never_destroyed&& other) {
        value_ = std::move(other.value_);
        return *this;
    }
    ~never_destroyed() {}

    T& operator*() { return value_; }
    const T& operator*() const { return value_; }
    T* operator->() { return &value_; }
    const T* operator->() const { return &value_; }

  private:
    union {
        T value_;
    };
};

}  // namespace rt
