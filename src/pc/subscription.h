// The one handle for everything that attaches to the virtual PC: a range of
// ports, a native service behind a ROM stub, a memory window, a speaker
// listener, the front end, the keyboard feed, the screen echo. Whoever
// attaches keeps the Subscription for as long as it is attached; destroying
// or resetting it detaches.
//
// The part of the PC that handed it out may be destroyed first (a front end
// or a test fixture that outlives its VirtualPc): the subscription then has
// nothing left to detach from and its destruction does nothing. Each part
// that hands out subscriptions holds a SubscriptionSource, whose lifetime
// token the subscriptions watch.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace zin::pc {

class Subscription {
  public:
    Subscription() = default;
    ~Subscription() { reset(); }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    Subscription(Subscription&& other) noexcept
        : source_(std::move(other.source_)), detach_(std::exchange(other.detach_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            source_ = std::move(other.source_);
            detach_ = std::exchange(other.detach_, {});
        }
        return *this;
    }

    // Detaches now, if still attached and the part it attached to still
    // exists; afterwards the subscription is empty.
    void reset() {
        std::function<void()> detach = std::exchange(detach_, {});
        if (detach && !source_.expired()) detach();
        source_.reset();
    }
    bool attached() const { return detach_ && !source_.expired(); }

  private:
    friend class SubscriptionSource;
    Subscription(std::weak_ptr<const void> source, std::function<void()> detach)
        : source_(std::move(source)), detach_(std::move(detach)) {}

    std::weak_ptr<const void> source_;
    std::function<void()> detach_;
};

// Held by a part of the PC that others attach to. Declared after the state
// that its subscriptions' detach steps touch, so that it goes first when the
// part is destroyed.
class SubscriptionSource {
  public:
    SubscriptionSource() : alive_(std::make_shared<char>()) {}
    SubscriptionSource(const SubscriptionSource&) = delete;
    SubscriptionSource& operator=(const SubscriptionSource&) = delete;

    // A subscription whose reset runs `detach` while this source exists.
    [[nodiscard]] Subscription subscribe(std::function<void()> detach) const {
        return Subscription(alive_, std::move(detach));
    }

  private:
    std::shared_ptr<const char> alive_;
};

// A place that one attachment at a time fills (the front end, the keyboard
// feed, a memory window): attaching replaces what was there, and the
// replaced attachment's subscription then leaves the place alone.
template <typename T>
class AttachmentSlot {
  public:
    AttachmentSlot() = default;
    AttachmentSlot(const AttachmentSlot&) = delete;
    AttachmentSlot& operator=(const AttachmentSlot&) = delete;

    [[nodiscard]] Subscription attach(T value) {
        value_ = std::move(value);
        const uint64_t attachment = ++attachments_;
        return source_.subscribe([this, attachment] {
            if (attachments_ == attachment) value_ = T{};
        });
    }
    // What is attached; T{} when nothing is.
    const T& get() const { return value_; }

  private:
    T value_{};
    uint64_t attachments_ = 0;
    SubscriptionSource source_;
};

}  // namespace zin::pc
