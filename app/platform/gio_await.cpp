#include "app/platform/gio_await.hpp"

namespace Nimbrel::Platform {

struct AsyncCall::State {
  std::shared_ptr<Detail::Wakeup> wakeup = std::make_shared<Detail::Wakeup>();
  GObjectPtr<GAsyncResult> result;
};

namespace {

void finished(GObject*, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<std::shared_ptr<AsyncCall::State>> state(static_cast<std::shared_ptr<AsyncCall::State>*>(data));
  (*state)->result = GObjectPtr<GAsyncResult>::retain(result);
  // Resumed from an idle source: GIO may complete a call synchronously inside the
  // g_cancellable_cancel() of whoever stopped it.
  Detail::resumeSoon((*state)->wakeup);
}

}  // namespace

AsyncCall::~AsyncCall() {
  if (state_) state_->wakeup->handle = nullptr;
}

void AsyncCall::await_suspend(std::coroutine_handle<> h) {
  state_ = std::make_shared<State>();
  state_->wakeup->handle = h;
  start_(finished, new std::shared_ptr<State>(state_));
}

GObjectPtr<GAsyncResult> AsyncCall::await_resume() { return std::move(state_->result); }

}  // namespace Nimbrel::Platform
