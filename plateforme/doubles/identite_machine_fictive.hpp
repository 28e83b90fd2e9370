/*
 * Hands back two optional values fixed at construction and counts the queries for each separately,
 * so a test can check how often the code under test really asks. An absent value is counted like a
 * present one.
 */
#pragma once
// Test double of the machine identity: returns what the test put in, counting the queries.

#include <atomic>
#include <optional>
#include <string>
#include <utility>

#include "plateforme/identite_machine.hpp"

namespace plateforme {

class IdentiteMachineFictive final : public IdentiteMachine {
public:
    IdentiteMachineFictive(std::optional<std::string> guid, std::optional<std::string> uuid)
        : guid_(std::move(guid)), uuid_(std::move(uuid)) {}

    std::optional<std::string> guid_machine() const override {
        ++requetes_guid_;
        return guid_;
    }
    std::optional<std::string> uuid_produit() const override {
        ++requetes_uuid_;
        return uuid_;
    }

    int requetes_guid() const { return requetes_guid_; }
    int requetes_uuid() const { return requetes_uuid_; }

private:
    std::optional<std::string> guid_;
    std::optional<std::string> uuid_;
    // Mutable because the queries are const, atomic so that no count is lost when several threads
    // query at once.
    mutable std::atomic<int> requetes_guid_{0};
    mutable std::atomic<int> requetes_uuid_{0};
};

}  // namespace plateforme
