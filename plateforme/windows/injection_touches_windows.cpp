// Key injection with SendInput: each run of presses and releases between two waits goes in one call,
// the waits are slept on the calling thread.

#include "plateforme/injection_touches.hpp"

#include <windows.h>

#include <fmt/format.h>

#include <thread>
#include <vector>

#include "plateforme/windows/erreur_win32.hpp"

namespace plateforme {

namespace {

INPUT evenement(std::uint8_t code, bool relache) {
    INPUT entree{};
    entree.type = INPUT_KEYBOARD;
    entree.ki.wVk = code;
    // The scan code goes with the virtual key: programs that read it (games, remote sessions) then see
    // the same key; keys of the extended set (media keys, Windows key, arrows) need the flag.
    const UINT balayage = ::MapVirtualKeyW(code, MAPVK_VK_TO_VSC_EX);
    entree.ki.wScan = static_cast<WORD>(balayage & 0xFF);
    entree.ki.dwFlags = relache ? KEYEVENTF_KEYUP : 0;
    if ((balayage & 0xFF00) == 0xE000) entree.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    return entree;
}

std::expected<void, std::string> envoyer(std::vector<INPUT>& lot) {
    if (lot.empty()) return {};
    const UINT envoyes = ::SendInput(static_cast<UINT>(lot.size()), lot.data(), sizeof(INPUT));
    const DWORD code = ::GetLastError();
    const auto attendus = lot.size();
    lot.clear();
    // SendInput refuses without saying why when another program's input is protected (UIPI), or when
    // the session has no desktop that takes input (a locked screen).
    if (envoyes != attendus) {
        return std::unexpected(fmt::format("l'envoi de touches a été refusé par le système : {}",
                                           windows::texte_erreur_win32(code)));
    }
    return {};
}

class InjectionSendInput final : public InjectionTouches {
public:
    std::expected<void, std::string> jouer(std::span<const ActionTouche> sequence) override {
        for (const auto& action : sequence) {
            if (action.genre != ActionTouche::Genre::attendre && (action.code == 0 || action.code == 0xFF)) {
                return std::unexpected(fmt::format("touche virtuelle 0x{:02X} invalide", action.code));
            }
        }
        std::vector<INPUT> lot;
        for (const auto& action : sequence) {
            if (action.genre == ActionTouche::Genre::attendre) {
                if (auto envoye = envoyer(lot); !envoye) return envoye;
                if (action.duree.count() > 0) std::this_thread::sleep_for(action.duree);
                continue;
            }
            lot.push_back(evenement(action.code, action.genre == ActionTouche::Genre::relacher));
        }
        return envoyer(lot);
    }
};

}  // namespace

InjectionTouches& injection_touches_par_defaut() {
    static InjectionSendInput injection;
    return injection;
}

}  // namespace plateforme
