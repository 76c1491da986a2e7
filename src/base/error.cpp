#include "base/error.h"

namespace korvane::base {

Error::Error(std::string message) {
  auto node = std::make_shared<Node>();
  node->message = std::move(message);
  node_ = std::move(node);
}

Error Error::Sentinel(std::string message) {
  auto node = std::make_shared<Node>();
  node->message = std::move(message);
  node->identity = node.get();
  return Error(std::shared_ptr<const Node>(std::move(node)));
}

Error Error::Wrap(std::string_view context, const Error& cause) {
  std::string text(context);
  text += cause.message();
  return WithCause(std::move(text), cause);
}

Error Error::WithCause(std::string message, const Error& cause) {
  auto node = std::make_shared<Node>();
  node->message = std::move(message);
  node->cause = std::make_shared<const Error>(cause);
  return Error(std::shared_ptr<const Node>(std::move(node)));
}

bool Error::is(const Error& target) const {
  const Node* want = target.node_->identity;
  if (want == nullptr) return false;
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->node_->identity == want) return true;
  }
  return false;
}

}  // namespace korvane::base
