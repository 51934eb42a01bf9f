/*
 * Keeps a per-thread chain of nested callback marks: each scope links to the mark it replaced and
 * restores it when it is destroyed.
 */
#include "core/callback_scope.h"

namespace vlsdk
{

namespace
{

thread_local const callback_scope* t_innermost = nullptr;

} // namespace

callback_scope::callback_scope(const ::device* dev)
    : m_dev(dev)
    , m_outer(t_innermost)
{
    t_innermost = this;
}

callback_scope::~callback_scope()
{
    t_innermost = m_outer;
}

bool in_callback()
{
    return t_innermost != nullptr;
}

bool in_callback_of(const ::device* dev)
{
    for (const callback_scope* scope = t_innermost; scope; scope = scope->m_outer) {
        // A null device matches no mark, not even a mark that itself names none.
        if (dev && scope->m_dev == dev)
            return true;
    }
    return false;
}

} // namespace vlsdk
