/*
 * Emits the one definition behind the header's extern template when fmt is header-only.
 */
#include "commun/journal/format_externe.hpp"

#ifdef FMT_HEADER_ONLY
FMT_BEGIN_NAMESPACE
namespace detail {
template void vformat_to<char>(buffer<char>&, basic_string_view<char>, basic_format_args<buffer_context<char>>,
                               locale_ref);
}  // namespace detail
FMT_END_NAMESPACE
#endif
