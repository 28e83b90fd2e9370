/*
 * Answers lookups from an in-memory map, so code that takes an Environnement sees just the
 * variables a test listed or set, and the process environment stays untouched. Nothing is locked:
 * a test must not change variables while another thread reads them.
 */
#pragma once
// Test double of the environment: a plain table of variables.

#include <map>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "plateforme/environnement.hpp"

namespace plateforme {

class EnvironnementFictif final : public Environnement {
public:
    EnvironnementFictif() = default;
    EnvironnementFictif(std::initializer_list<std::pair<const std::string, std::string>> variables)
        : variables_(variables) {}

    // A variable set to the empty text comes back as an empty string, distinct from the nullopt of
    // an absent one.
    std::optional<std::string> lire(std::string_view nom) const override {
        auto it = variables_.find(std::string(nom));
        if (it == variables_.end()) return std::nullopt;
        return it->second;
    }

    void definir(std::string nom, std::string valeur) { variables_[std::move(nom)] = std::move(valeur); }
    void retirer(const std::string& nom) { variables_.erase(nom); }

private:
    std::map<std::string, std::string> variables_;
};

}  // namespace plateforme
