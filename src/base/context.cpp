#include "base/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace korvane::base {

struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Error> err;
  std::optional<Clock::time_point> deadline;
  std::shared_ptr<State> parent;
  uint64_t idInParent = 0;
  uint64_t nextId = 1;
  std::map<uint64_t, std::weak_ptr<State>> children;
  std::map<uint64_t, std::function<void()>> callbacks;
  uint64_t timerId = 0;
  uint64_t runningCallback = 0;  // the callback cancel() is running now
  std::thread::id cancellingThread;

  ~State();
  void cancel(const Error& reason);
};

namespace {

// One thread for the whole process fires deadlines; contexts without a
// deadline never touch it.
class DeadlineTimer {
 public:
  static DeadlineTimer& get() {
    static DeadlineTimer* t = new DeadlineTimer();  // lives for the process
    return *t;
  }

  uint64_t add(Context::Clock::time_point at, std::weak_ptr<Context::State> s) {
    std::lock_guard lock(mu_);
    uint64_t id = ++nextId_;
    entries_.emplace(std::pair{at, id}, std::move(s));
    cv_.notify_one();
    return id;
  }

  void remove(Context::Clock::time_point at, uint64_t id) {
    std::lock_guard lock(mu_);
    entries_.erase({at, id});
  }

 private:
  DeadlineTimer() {
    std::thread([this] { loop(); }).detach();
  }

  void loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (entries_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto it = entries_.begin();
      if (Context::Clock::now() < it->first.first) {
        cv_.wait_until(lock, it->first.first);
        continue;
      }
      auto state = it->second.lock();
      entries_.erase(it);
      if (!state) continue;
      lock.unlock();
      state->cancel(ErrDeadlineExceeded);
      state.reset();
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  uint64_t nextId_ = 0;
  std::map<std::pair<Context::Clock::time_point, uint64_t>, std::weak_ptr<Context::State>> entries_;
};

}  // namespace

Context::State::~State() {
  if (timerId != 0) DeadlineTimer::get().remove(*deadline, timerId);
  if (parent) {
    std::lock_guard lock(parent->mu);
    parent->children.erase(idInParent);
  }
}

void Context::State::cancel(const Error& reason) {
  std::map<uint64_t, std::function<void()>> fns;
  std::map<uint64_t, std::weak_ptr<State>> kids;
  {
    std::lock_guard lock(mu);
    if (err) return;
    err = reason;
    fns.swap(callbacks);
    kids.swap(children);
  }
  cv.notify_all();
  for (auto& [id, fn] : fns) {
    {
      std::lock_guard lock(mu);
      runningCallback = id;
      cancellingThread = std::this_thread::get_id();
    }
    fn();
    {
      std::lock_guard lock(mu);
      runningCallback = 0;
    }
    cv.notify_all();
  }
  for (auto& [id, weak] : kids) {
    if (auto kid = weak.lock()) kid->cancel(reason);
  }
}

Context Context::Background() {
  return Context(std::make_shared<State>());
}

Context Context::WithCancel() const {
  auto kid = std::make_shared<State>();
  kid->parent = s_;
  std::optional<Error> parentErr;
  {
    std::lock_guard lock(s_->mu);
    kid->deadline = s_->deadline;
    parentErr = s_->err;
    if (!parentErr) {
      kid->idInParent = s_->nextId++;
      s_->children.emplace(kid->idInParent, kid);
    }
  }
  if (parentErr) kid->cancel(*parentErr);
  return Context(std::move(kid));
}

Context Context::WithTimeout(Clock::duration timeout) const {
  return WithDeadline(Clock::now() + timeout);
}

Context Context::WithDeadline(Clock::time_point at) const {
  Context kid = WithCancel();
  auto& s = *kid.s_;
  if (s.deadline && *s.deadline <= at) return kid;  // the parent's is earlier
  s.deadline = at;
  if (at <= Clock::now()) {
    s.cancel(ErrDeadlineExceeded);
  } else {
    s.timerId = DeadlineTimer::get().add(at, kid.s_);
  }
  return kid;
}

void Context::Cancel(const Error& reason) const {
  s_->cancel(reason);
}

bool Context::done() const {
  std::lock_guard lock(s_->mu);
  return s_->err.has_value();
}

std::optional<Error> Context::err() const {
  std::lock_guard lock(s_->mu);
  return s_->err;
}

std::optional<Context::Clock::time_point> Context::deadline() const {
  std::lock_guard lock(s_->mu);
  return s_->deadline;
}

std::optional<Context::Clock::duration> Context::remaining() const {
  auto d = deadline();
  if (!d) return std::nullopt;
  return std::max(Clock::duration::zero(), *d - Clock::now());
}

bool Context::sleepFor(Clock::duration d) const {
  std::unique_lock lock(s_->mu);
  return !s_->cv.wait_for(lock, d, [&] { return s_->err.has_value(); });
}

void Context::wait() const {
  std::unique_lock lock(s_->mu);
  s_->cv.wait(lock, [&] { return s_->err.has_value(); });
}

Context::Registration Context::onCancel(std::function<void()> fn) const {
  {
    std::lock_guard lock(s_->mu);
    if (!s_->err) {
      uint64_t id = s_->nextId++;
      s_->callbacks.emplace(id, std::move(fn));
      return Registration(s_, id);
    }
  }
  fn();
  return Registration();
}

Context::Registration& Context::Registration::operator=(Registration&& o) noexcept {
  if (this != &o) {
    reset();
    s_ = std::move(o.s_);
    id_ = o.id_;
    o.id_ = 0;
  }
  return *this;
}

void Context::Registration::reset() {
  if (id_ == 0) return;
  if (auto s = s_.lock()) {
    // Wait for a callback that is running on another thread, so whatever it
    // touches may be released as soon as reset returns.
    std::unique_lock lock(s->mu);
    s->callbacks.erase(id_);
    s->cv.wait(lock, [&] {
      return s->runningCallback != id_ || s->cancellingThread == std::this_thread::get_id();
    });
  }
  id_ = 0;
  s_.reset();
}

}  // namespace korvane::base
