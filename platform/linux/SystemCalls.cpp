#include "SystemCalls.h"

#include <cstdio> // renameat2

namespace platform::linux_os {

namespace {

template <typename Signature>
struct LibraryCall;

// The C library's function for one member of the table: the function itself
// where its type is the member's, so that the normal path costs no more than
// the pointer; where the library's is variadic (open, openat), a plain
// function that passes the arguments on.
template <typename R, typename... Args>
struct LibraryCall<R(Args...)> {
    using Pointer = R (*)(Args...);

    template <auto pFunction>
    static R Forward(Args... args)
    {
        return pFunction(args...);
    }

    template <auto pFunction>
    static constexpr Pointer Get()
    {
        if constexpr (requires { static_cast<Pointer>(pFunction); })
            return pFunction;
        else
            return &Forward<pFunction>;
    }
};

const SystemCalls kLibraryCalls = {
#define MERONVAL_SYSTEM_CALL(name, Name, returnType, ...) \
    .name = LibraryCall<returnType(__VA_ARGS__)>::Get<&::name>(),
#include "SystemCallList.h"
};

} // namespace

namespace detail {
const SystemCalls* g_pSystemCalls = &kLibraryCalls;
}

const SystemCalls& DefaultSystemCalls()
{
    return kLibraryCalls;
}

ScopedSystemCalls::ScopedSystemCalls(const SystemCalls& calls) : m_pPrevious(detail::g_pSystemCalls)
{
    detail::g_pSystemCalls = &calls;
}

ScopedSystemCalls::~ScopedSystemCalls()
{
    detail::g_pSystemCalls = m_pPrevious;
}

} // namespace platform::linux_os
