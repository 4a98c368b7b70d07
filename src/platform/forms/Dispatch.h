#pragma once
// One dispatch guard for every handler: the silent abort is swallowed, any other error is shown in
// the default error box, and no exception ever crosses Qt's event loop.
#include <functional>
#include <utility>

void RunGuarded(const std::function<void()>& handler) noexcept;

// Wraps a handler for connect(): guarded([this] { bLoginClick(); }).
template <class F>
auto guarded(F f) {
  return [f = std::move(f)](auto&&... args) noexcept {
    RunGuarded([&] { f(std::forward<decltype(args)>(args)...); });
  };
}
