#pragma once
// Test double of key injection: records every action (waits included, without waiting) and answers
// with the error the test sets (success when none).

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plateforme/injection_touches.hpp"

namespace plateforme {

class InjectionTouchesFictive final : public InjectionTouches {
public:
    std::expected<void, std::string> jouer(std::span<const ActionTouche> sequence) override;

    void echouer_avec(std::optional<std::string> erreur);
    std::vector<ActionTouche> actions() const;

private:
    mutable std::mutex verrou_;
    std::vector<ActionTouche> actions_;
    std::optional<std::string> erreur_;
};

}  // namespace plateforme
