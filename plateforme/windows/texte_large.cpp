#include "plateforme/windows/texte_large.hpp"

#include <cstdint>

namespace plateforme::windows {

std::optional<std::wstring> vers_utf16(std::string_view octets, Surrogats surrogats) {
    std::wstring sortie;
    sortie.reserve(octets.size());
    std::size_t i = 0;
    const auto suite = [&](std::size_t k) -> int {
        if (i + k >= octets.size()) return -1;
        const auto c = static_cast<unsigned char>(octets[i + k]);
        return (c & 0xC0) == 0x80 ? (c & 0x3F) : -1;
    };
    while (i < octets.size()) {
        const auto c = static_cast<unsigned char>(octets[i]);
        std::uint32_t point;
        std::size_t longueur;
        if (c < 0x80) {
            point = c;
            longueur = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            const int b = suite(1);
            if (b < 0) return std::nullopt;
            point = ((c & 0x1Fu) << 6) | static_cast<std::uint32_t>(b);
            longueur = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            const int b = suite(1);
            const int d = suite(2);
            if (b < 0 || d < 0) return std::nullopt;
            point = ((c & 0x0Fu) << 12) | (static_cast<std::uint32_t>(b) << 6) | static_cast<std::uint32_t>(d);
            if (point < 0x800) return std::nullopt;
            if (point >= 0xD800 && point <= 0xDFFF && surrogats == Surrogats::refuses) return std::nullopt;
            longueur = 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            const int b = suite(1);
            const int d = suite(2);
            const int e = suite(3);
            if (b < 0 || d < 0 || e < 0) return std::nullopt;
            point = ((c & 0x07u) << 18) | (static_cast<std::uint32_t>(b) << 12) | (static_cast<std::uint32_t>(d) << 6) |
                    static_cast<std::uint32_t>(e);
            if (point < 0x10000 || point > 0x10FFFF) return std::nullopt;
            longueur = 4;
        } else {
            return std::nullopt;
        }
        if (point >= 0x10000) {
            point -= 0x10000;
            sortie.push_back(static_cast<wchar_t>(0xD800 + (point >> 10)));
            sortie.push_back(static_cast<wchar_t>(0xDC00 + (point & 0x3FF)));
        } else {
            sortie.push_back(static_cast<wchar_t>(point));
        }
        i += longueur;
    }
    return sortie;
}

std::string vers_utf8(std::wstring_view texte) {
    std::string sortie;
    sortie.reserve(texte.size());
    for (std::size_t i = 0; i < texte.size(); ++i) {
        std::uint32_t point = static_cast<std::uint16_t>(texte[i]);
        if (point >= 0xD800 && point <= 0xDBFF && i + 1 < texte.size()) {
            const std::uint32_t bas = static_cast<std::uint16_t>(texte[i + 1]);
            if (bas >= 0xDC00 && bas <= 0xDFFF) {
                point = 0x10000 + ((point - 0xD800) << 10) + (bas - 0xDC00);
                ++i;
            }
        }
        if (point < 0x80) {
            sortie.push_back(static_cast<char>(point));
        } else if (point < 0x800) {
            sortie.push_back(static_cast<char>(0xC0 | (point >> 6)));
            sortie.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else if (point < 0x10000) {
            sortie.push_back(static_cast<char>(0xE0 | (point >> 12)));
            sortie.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
            sortie.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else {
            sortie.push_back(static_cast<char>(0xF0 | (point >> 18)));
            sortie.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
            sortie.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
            sortie.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        }
    }
    return sortie;
}

}  // namespace plateforme::windows
