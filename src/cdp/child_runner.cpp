#include "cdp/child_runner.h"

#include <future>

namespace korvane::cdp {

base::Result<std::unique_ptr<ChildRunner>> ChildRunner::Start(
    platform::ChildSpec spec, Handle outputRead, std::shared_ptr<OutputBuffer> output) {
  std::unique_ptr<ChildRunner> r(new ChildRunner());
  r->outputRead_ = outputRead;
  r->output_ = std::move(output);
  auto wake = makePipe();
  if (!wake) {
    closeHandle(r->outputRead_);
    return base::fail(wake.error());
  }
  r->wake_ = *wake;

  // Shared with the thread: it may still be inside set_value when this
  // function has its answer and returns.
  auto started = std::make_shared<std::promise<base::Result<platform::Pid>>>();
  auto result = started->get_future();
  ChildRunner* self = r.get();
  r->thread_ = std::thread([self, spec = std::move(spec), started]() mutable {
    auto pid = platform::startChild(spec);
    bool ok = pid.has_value();
    started->set_value(std::move(pid));
    if (ok) self->drain();
  });
  auto pid = result.get();
  if (!pid) {
    r->stop();
    return base::fail(pid.error());
  }
  r->pid_ = *pid;
  return r;
}

void ChildRunner::drain() {
  char buf[4096];
  while (outputRead_ >= 0) {
    auto readable = waitReadable(outputRead_, wake_.read);
    if (!readable || !*readable) return;
    auto got = readSome(outputRead_, buf, sizeof buf);
    if (!got || *got == 0) break;
    if (output_) output_->append(std::string_view(buf, *got));
  }
  // The output has ended, but the thread must outlive the child.
  char c;
  (void)readSome(wake_.read, &c, 1);
}

void ChildRunner::stop() {
  if (thread_.joinable()) {
    (void)writeAll(wake_.write, "x");
    thread_.join();
  }
  closeHandle(outputRead_);
  closeHandle(wake_.read);
  closeHandle(wake_.write);
}

}  // namespace korvane::cdp
