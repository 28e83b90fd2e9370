#pragma once
// A fixed number of places shared by tasks on any thread (the clients a pipe server serves at once).
//
// Contract: `prendre()` gives a place while fewer than `nombre` are held, else nothing. A place is
// given back when its `Place` is destroyed (it may outlive the `Places` that gave it).

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>

namespace commun::execution {

class Places {
public:
    class Place {
    public:
        explicit Place(std::shared_ptr<std::atomic<std::size_t>> prises) : prises_(std::move(prises)) {}
        Place(Place&&) noexcept = default;
        Place& operator=(Place&& autre) noexcept {
            if (this != &autre) {
                rendre();
                prises_ = std::move(autre.prises_);
            }
            return *this;
        }
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;
        ~Place() { rendre(); }

    private:
        void rendre() {
            if (prises_) prises_->fetch_sub(1);
            prises_.reset();
        }
        std::shared_ptr<std::atomic<std::size_t>> prises_;
    };

    explicit Places(std::size_t nombre) : nombre_(nombre) {}

    std::optional<Place> prendre() {
        std::size_t courant = prises_->load();
        do {
            if (courant >= nombre_) return std::nullopt;
        } while (!prises_->compare_exchange_weak(courant, courant + 1));
        return Place(prises_);
    }

    std::size_t prises() const { return prises_->load(); }
    std::size_t nombre() const { return nombre_; }

private:
    std::size_t nombre_;
    std::shared_ptr<std::atomic<std::size_t>> prises_ = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace commun::execution
