#pragma once
// One dispatch guard for every handler: the silent abort is swallowed, any other error is shown in
// the default error box, and no exception ever crosses Qt's event loop.
#include <cstddef>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

void RunGuarded(const std::function<void()>& handler) noexcept;

// For use inside a catch block: reports the exception being handled as RunGuarded would.
void ReportCurrentException() noexcept;

namespace dispatch_detail {

inline constexpr std::size_t kNotCallable = static_cast<std::size_t>(-1);

template <class F, class Tuple, std::size_t N>
constexpr bool callableWithFirst() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return std::is_invocable_v<F&, std::tuple_element_t<I, Tuple>...>;
  }
  (std::make_index_sequence<N>{});
}

// How many of a signal's leading arguments the handler takes; Qt hands a slot all of them.
template <class F, class Tuple, std::size_t N = std::tuple_size_v<Tuple>>
constexpr std::size_t callablePrefix() {
  if constexpr (callableWithFirst<F, Tuple, N>())
    return N;
  else if constexpr (N == 0)
    return kNotCallable;
  else
    return callablePrefix<F, Tuple, N - 1>();
}

template <class F, class Tuple, std::size_t... I>
void callWith(F& f, Tuple& args, std::index_sequence<I...>) {
  std::invoke(f, std::get<I>(std::move(args))...);
}

}  // namespace dispatch_detail

// Wraps a handler for connect(): guarded([this] { bLoginClick(); }). The handler may take all, some
// leading, or none of the signal's arguments.
template <class F>
auto guarded(F f) {
  return [f = std::move(f)]<class... Args>(Args && ... args) noexcept
         -> void requires(dispatch_detail::callablePrefix<const F, std::tuple<Args&&...>>() !=
                          dispatch_detail::kNotCallable) {
    RunGuarded([&] {
      auto all = std::forward_as_tuple(std::forward<Args>(args)...);
      constexpr std::size_t n = dispatch_detail::callablePrefix<const F, std::tuple<Args&&...>>();
      dispatch_detail::callWith(f, all, std::make_index_sequence<n>{});
    });
  };
}
