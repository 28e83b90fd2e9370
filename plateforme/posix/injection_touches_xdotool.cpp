// Key injection through xdotool: the whole sequence goes to one xdotool process as a chain of
// keydown / keyup / sleep commands, so the waits are kept by xdotool itself.

#include <fmt/format.h>

#include <optional>
#include <system_error>

#include "plateforme/injection_touches.hpp"
#include "plateforme/posix/processus.hpp"

namespace plateforme {

namespace {

// X keysym of each Windows virtual-key code the program sends.
std::optional<std::string_view> symbole_x(std::uint8_t code) {
    // Each returned view points at a string literal or a static array, so it stays valid after the
    // call.
    switch (code) {
        case 0xAF: return "XF86AudioRaiseVolume";
        case 0xAE: return "XF86AudioLowerVolume";
        case 0xAD: return "XF86AudioMute";
        case 0xB0: return "XF86AudioNext";
        case 0xB1: return "XF86AudioPrev";
        case 0xB2: return "XF86AudioStop";
        case 0xB3: return "XF86AudioPlay";
        case 0x5B: return "Super_L";
        case 0x2C: return "Print";
        case 0x11: return "Control_L";
        case 0x10: return "Shift_L";
        case 0x12: return "Alt_L";
        default: break;
    }
    // Virtual-key codes of letters equal the ASCII capitals, while the keysyms wanted are
    // lowercase: 0x43 is 'C', offset 2, which gives "c".
    if (code >= 'A' && code <= 'Z') {
        static constexpr std::string_view lettres = "abcdefghijklmnopqrstuvwxyz";
        return lettres.substr(code - 'A', 1);
    }
    if (code >= '0' && code <= '9') {
        static constexpr std::string_view chiffres = "0123456789";
        return chiffres.substr(code - '0', 1);
    }
    // A code with no entry makes `jouer` refuse the whole sequence.
    return std::nullopt;
}

class InjectionXdotool final : public InjectionTouches {
public:
    std::expected<void, std::string> jouer(std::span<const ActionTouche> sequence) override {
        // Nothing to play counts as success, and no process is started.
        if (sequence.empty()) return {};
        std::vector<std::string> argv{"xdotool"};
        std::chrono::milliseconds total{0};
        // The command line is complete before anything starts, so an unknown code late in the
        // sequence cannot leave earlier keys held down.
        for (const auto& action : sequence) {
            if (action.genre == ActionTouche::Genre::attendre) {
                argv.push_back("sleep");
                // xdotool's sleep counts in seconds. The padding to three digits matters: 1050 ms
                // becomes "1.050", where an unpadded remainder would give "1.50", almost half a
                // second more.
                argv.push_back(fmt::format("{}.{:03}", action.duree.count() / 1000, action.duree.count() % 1000));
                total += action.duree;
                continue;
            }
            auto symbole = symbole_x(action.code);
            if (!symbole) return std::unexpected(fmt::format("touche virtuelle 0x{:02X} sans équivalent sous X11", action.code));
            argv.push_back(action.genre == ActionTouche::Genre::enfoncer ? "keydown" : "keyup");
            argv.emplace_back(*symbole);
        }
        auto pid = posix::demarrer_processus(argv);
        if (!pid) {
            // ENOENT gets its own message because the remedy is to install the tool.
            if (pid.error() == std::errc::no_such_file_or_directory) {
                return std::unexpected("xdotool est introuvable : l'envoi de touches n'est pas possible sans lui");
            }
            return std::unexpected("impossible de démarrer xdotool : " + pid.error().message());
        }
        // The call blocks until xdotool ends. The limit is the sum of the waits plus five seconds
        // of margin: a sequence with 300 ms of sleeps may take 5.3 s before the process is killed.
        auto statut = posix::attendre_processus(*pid, total + std::chrono::seconds(5));
        if (!statut) return std::unexpected("xdotool : " + statut.error());
        if (*statut != 0) return std::unexpected(fmt::format("xdotool a échoué (code {})", *statut));
        return {};
    }
};

}  // namespace

InjectionTouches& injection_touches_par_defaut() {
    static InjectionXdotool injection;
    return injection;
}

}  // namespace plateforme
