// The result channel: many senders on worker threads, one receiver on the
// user-interface thread. Sending never blocks (the queue is unbounded) and a
// message sent after the receiver is gone is dropped; the receiver takes
// messages without blocking.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace ko::desktop {

template <class T>
class ResultChannel {
  struct Shared {
    std::mutex mutex;
    std::deque<T> queue;
    bool receiver_alive = true;
  };

 public:
  class Sender {
   public:
    Sender() = default;  // belongs to no channel: every send is dropped

    // False when the receiver is gone; the message is then dropped.
    bool send(T message) const {
      if (!shared_) return false;
      std::lock_guard<std::mutex> lock(shared_->mutex);
      if (!shared_->receiver_alive) return false;
      shared_->queue.push_back(std::move(message));
      return true;
    }

   private:
    friend class ResultChannel;
    explicit Sender(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}
    std::shared_ptr<Shared> shared_;
  };

  class Receiver {
   public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
      close();
      shared_ = std::move(other.shared_);
      return *this;
    }
    ~Receiver() { close(); }

    // The oldest message, or nothing when none is waiting.
    std::optional<T> try_receive() {
      if (!shared_) return std::nullopt;
      std::lock_guard<std::mutex> lock(shared_->mutex);
      if (shared_->queue.empty()) return std::nullopt;
      T message = std::move(shared_->queue.front());
      shared_->queue.pop_front();
      return message;
    }

   private:
    friend class ResultChannel;
    explicit Receiver(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}

    // Later sends are dropped; what is queued is released here, outside the lock.
    void close() {
      if (!shared_) return;
      std::deque<T> left;
      {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->receiver_alive = false;
        left.swap(shared_->queue);
      }
      shared_.reset();
    }

    std::shared_ptr<Shared> shared_;
  };

  static std::pair<Sender, Receiver> open() {
    auto shared = std::make_shared<Shared>();
    return {Sender(shared), Receiver(shared)};
  }
};

}  // namespace ko::desktop
