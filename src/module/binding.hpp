// How a row's body is run: its arguments made what the body's parameter types say
// (sql/arguments.hpp), in the order of the parameters, before the body runs, as a
// signature is applied to a call. A refusal is raised before the body sends anything.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "module/body.hpp"
#include "runtime/python_function.hpp"

namespace gateways {

template <class Function>
struct BodyParameters;

template <class... Parameters>
struct BodyParameters<ref (*)(const Invocation&, Parameters...)> {
    using Arguments = std::tuple<std::remove_cvref_t<Parameters>...>;
    static constexpr std::size_t count = sizeof...(Parameters);
};

template <auto body, const auto& names, std::size_t... index>
ref run_checked(const Invocation& invocation, PyObject* const* args, std::index_sequence<index...>) {
    using Arguments = typename BodyParameters<decltype(body)>::Arguments;
    // A braced list is evaluated from left to right: the first argument that fails is the
    // first refused, as the parameters are written.
    Arguments arguments{sql::argument<std::tuple_element_t<index, Arguments>>(args[index], names[index])...};
    return body(invocation, std::get<index>(arguments)...);
}

template <auto body, const auto& names>
ref run_body(void* state, PyObject* globals, PyObject* const* args) {
    constexpr std::size_t count = BodyParameters<decltype(body)>::count;
    static_assert(count == std::size(names), "a body takes one argument for each parameter of its row");
    return run_checked<body, names>(Invocation(*static_cast<State*>(state), globals), args,
                                    std::make_index_sequence<count>{});
}

// The runner of `body` for the row whose parameters are `names`.
template <auto body, const auto& names>
constexpr Runner bind() {
    return &run_body<body, names>;
}

}  // namespace gateways
