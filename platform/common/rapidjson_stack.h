#pragma once
// RapidJSON's stacks (the reader's, the document's, the writer's and its
// string buffer's) on memory of the type below, whose stack asks whether it
// has room without undefined behaviour. Include it before any other
// RapidJSON header, and name vljson::rapidjson_stack_memory as the stack
// allocator of every reader, document, writer and buffer.
//
// RapidJSON 1.1.0 makes a stack's memory on the first push, after asking
// whether there is room by adding the size wanted to the top: while the
// stack has no memory that adds to a null pointer, which is undefined
// (clang's UBSan stops at the first text or value read or written). The
// stack below adds to the top's address as a whole number instead: the same
// instructions, where subtracting (as later RapidJSON asks) cost a large
// document's read 2% more. The rest of the stack is RapidJSON's.
#include <cstddef>
#include <cstdint>
#include <rapidjson/allocators.h>
#include <rapidjson/internal/stack.h>

namespace vljson
{
struct rapidjson_stack_memory : rapidjson::CrtAllocator {
};
} // namespace vljson

template <>
template <typename T>
inline RAPIDJSON_FORCEINLINE void rapidjson::internal::Stack<vljson::rapidjson_stack_memory>::Reserve(
    std::size_t count)
{
    if (RAPIDJSON_UNLIKELY(reinterpret_cast<std::uintptr_t>(stackTop_) + sizeof(T) * count
            > reinterpret_cast<std::uintptr_t>(stackEnd_)))
        Expand<T>(count);
}
