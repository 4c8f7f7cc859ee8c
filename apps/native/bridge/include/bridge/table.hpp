// The command table: one row per application command, registered by each
// subsystem (`register_*_commands(CommandTable&)`).
//
//   table.add<NativeVaultState>("private_vault_has", Mode::Sync,
//       args(arg::String{"workspaceId"}),
//       [](const Context& ctx, NativeVaultState& state, std::string workspace_id)
//           -> std::expected<bool, std::string> { ... });
//
// Arguments are decoded in the listed order (the first missing or malformed one
// decides the error), then the managed state is looked up ("state not managed"
// when absent), then the handler runs. Without a State type the handler is
// called as handler(ctx, args...). A row without arguments never parses the
// body, so raw-body commands read ctx.request themselves.
//
// Handler results: Response; std::expected<void, std::string> (nothing or the
// error text); std::expected<T, std::string> with T convertible to Json;
// std::expected<Response, std::string>.
#pragma once

#include <any>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "bridge/args.hpp"
#include "bridge/bridge.hpp"

namespace tallowmere::bridge {

class Runtime;

// S: runs inline on the main thread inside dispatch.
// A: runs as a task on the async runtime; dispatch returns at once.
// A-blocking: like A, on the runtime's blocking pool.
enum class Mode { Sync, Async, Blocking };

// What a handler sees besides its decoded arguments.
struct Context {
  const Request& request;   // the whole request (body, headers, window)
  AppHandle& app;           // the application handle ("+app")
  StateRegistry& states;    // every managed state
  Runtime& runtime;         // the shared async runtime
  // What the row's at_dispatch step took when the call arrived (null for a
  // row without one).
  const std::any* captured = nullptr;
  std::string_view command() const { return request.command; }
};

template <class Decoder>
inline constexpr bool carries_secret = requires { Decoder::carries_secret; };

template <class... Decoders>
struct ArgList {
  std::tuple<Decoders...> decoders;
};

template <class... Decoders>
ArgList<Decoders...> args(Decoders... decoders) {
  return {{decoders...}};
}

namespace detail {
template <class T>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<std::expected<T, E>> : std::true_type {};
}  // namespace detail

template <class R>
Response to_response(R&& result) {
  using T = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<T, Response>) {
    return std::forward<R>(result);
  } else {
    static_assert(detail::is_expected<T>::value, "a handler answers Response or std::expected<..., std::string>");
    static_assert(std::is_convertible_v<typename T::error_type, std::string>, "handler errors are texts");
    if (!result) return Response::error(std::string(result.error()));
    using V = typename T::value_type;
    if constexpr (std::is_void_v<V>)
      return Response::nothing();
    else if constexpr (std::is_same_v<V, Response>)
      return std::move(*result);
    else
      return Response::json(Json(std::move(*result)));
  }
}

// One row. `run` decodes, looks up the state and calls the handler; it is
// called on the thread the row's mode selects.
struct Command {
  std::string name;
  Mode mode = Mode::Sync;
  std::vector<std::string> keys;  // argument keys in decoding order
  std::function<Response(const Context&)> run;
  // A and A-blocking rows: runs on the dispatching thread before the task is
  // queued; the handler finds its value in Context::captured. A value that
  // holds a Response is the call's answer: it is given at once and no task
  // is queued.
  std::function<std::any(const Context&)> at_dispatch;
};

class CommandTable {
 public:
  template <class State = void, class... Decoders, class F>
  CommandTable& add(std::string name, Mode mode, ArgList<Decoders...> list, F handler) {
    Command row;
    row.name = name;
    row.mode = mode;
    std::apply([&](const auto&... decoder) { (row.keys.emplace_back(decoder.key), ...); }, list.decoders);
    row.run = [name, list, handler = std::move(handler)](const Context& ctx) -> Response {
      std::tuple<typename Decoders::type...> values;
      if constexpr (sizeof...(Decoders) > 0) {
        auto object = args_object(ctx.request, name, std::get<0>(list.decoders).key);
        std::expected<std::tuple<typename Decoders::type...>, std::string> decoded =
            object ? std::apply([&](const auto&... decoder) { return decode_args(*object, name, decoder...); },
                                list.decoders)
                   : std::unexpected(std::move(object.error()));
        if constexpr ((carries_secret<Decoders> || ...)) {
          // The body's text held the secret too, whether or not the arguments
          // were good. The request belongs to the dispatcher's task, which
          // reads nothing of it after this point.
          wipe(const_cast<std::string&>(ctx.request.body));
        }
        if (!decoded) return Response::error(std::move(decoded.error()));
        values = std::move(*decoded);
      }
      if constexpr (std::is_void_v<State>) {
        return std::apply([&](auto&... value) { return to_response(handler(ctx, std::move(value)...)); },
                          values);
      } else {
        std::shared_ptr<State> state = ctx.states.template try_get<State>();
        if (!state) return Response::error(state_not_managed_error(name));
        return std::apply(
            [&](auto&... value) { return to_response(handler(ctx, *state, std::move(value)...)); }, values);
      }
    };
    insert(std::move(row));
    return *this;
  }

  // A row without page arguments.
  template <class State = void, class F>
  CommandTable& add(std::string name, Mode mode, F handler) {
    return add<State>(std::move(name), mode, ArgList<>{}, std::move(handler));
  }

  // Gives the registered row `name` a step that runs when the call arrives,
  // before its task is queued (std::logic_error for an unknown row); a step
  // that answers a Response ends the call there.
  CommandTable& at_dispatch(std::string_view name, std::function<std::any(const Context&)> step);

  // Exact, case-sensitive lookup.
  std::shared_ptr<const Command> find(std::string_view name) const;
  std::vector<std::string> names() const;  // sorted
  std::size_t size() const { return rows_.size(); }

 private:
  void insert(Command row);  // std::logic_error on a repeated name
  std::map<std::string, std::shared_ptr<const Command>, std::less<>> rows_;
};

}  // namespace tallowmere::bridge
