#pragma once
// The line layout of the console logger (see journal.hpp), as an spdlog formatter.

#include <memory>
#include <string>

#include <spdlog/formatter.h>

namespace commun::journal {

class FormatLigne final : public spdlog::formatter {
public:
    explicit FormatLigne(bool couleurs) : couleurs_(couleurs) {}
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
    std::unique_ptr<spdlog::formatter> clone() const override;

private:
    bool couleurs_;
};

}  // namespace commun::journal
