#pragma once
// fmt's formatting core, instantiated once: in libfmt where it is a compiled library, in
// format_externe.cpp where it is header-only (Windows). Without this every unit that formats or logs
// compiles its own copy, about five seconds of optimisation each.

#include <fmt/format.h>

FMT_BEGIN_NAMESPACE
namespace detail {
extern template void vformat_to<char>(buffer<char>&, basic_string_view<char>, basic_format_args<buffer_context<char>>,
                                      locale_ref);
}  // namespace detail
FMT_END_NAMESPACE
