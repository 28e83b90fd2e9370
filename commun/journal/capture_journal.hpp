#pragma once
// For tests: captures the lines every logger writes (without colours, without the final newline),
// from its construction to its destruction. Several captures may live at once. Thread-safe.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace commun::journal {

class CaptureJournal {
public:
    CaptureJournal();
    ~CaptureJournal();
    CaptureJournal(const CaptureJournal&) = delete;
    CaptureJournal& operator=(const CaptureJournal&) = delete;

    std::vector<std::string> lignes() const;
    // True when some captured line contains `morceau`.
    bool contient(std::string_view morceau) const;
    // Blocks until a line contains `morceau` or `delai_max` has passed; true when one does.
    bool attendre(std::string_view morceau, std::chrono::milliseconds delai_max) const;
    void vider();

private:
    struct Puits;
    std::shared_ptr<Puits> puits_;
};

}  // namespace commun::journal
