/*
 * Maps each sample format to a fixed label, for instance `i16` to "I16". The views point to string
 * literals, so they stay valid for the whole program.
 */
#include "plateforme/sortie_audio.hpp"

namespace plateforme {

std::string_view nom_format(FormatEchantillon format) {
    switch (format) {
        case FormatEchantillon::i8: return "I8";
        case FormatEchantillon::i16: return "I16";
        case FormatEchantillon::i32: return "I32";
        case FormatEchantillon::i64: return "I64";
        case FormatEchantillon::u8: return "U8";
        case FormatEchantillon::u16: return "U16";
        case FormatEchantillon::u32: return "U32";
        case FormatEchantillon::u64: return "U64";
        case FormatEchantillon::f32: return "F32";
        case FormatEchantillon::f64: return "F64";
    }
    // Reached only by a value that matches no enumerator, such as a cast integer.
    return "?";
}

}  // namespace plateforme
