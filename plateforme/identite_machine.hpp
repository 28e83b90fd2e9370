#pragma once
// Machine identity: the two identifiers the machine fingerprint is built from.
//
// Contract:
// - Each query returns the identifier's text exactly as read (no trimming, no change of case: a
//   trailing line break is kept), or none when it is missing, unreadable, longer than 4096 bytes, or
//   not obtained within the time-out.
// - Each query returns within the time-out given at construction (default 2 s; Windows 10 s, for
//   PowerShell's start), whatever the system
//   does: a read that has not finished by then is abandoned to a background thread and its result
//   dropped. Thread-safe; nothing is cached (the caller keeps what it needs).
// - Nothing is logged.
// POSIX sources: machine GUID = /etc/machine-id; product UUID = /sys/class/dmi/id/product_uuid
// (readable by root only on most systems). Windows: the MachineGuid registry value under
// HKLM\SOFTWARE\Microsoft\Cryptography; the UUID of Win32_ComputerSystemProduct.

#include <chrono>
#include <optional>
#include <string>

namespace plateforme {

class IdentiteMachine {
public:
    virtual ~IdentiteMachine() = default;
    virtual std::optional<std::string> guid_machine() const = 0;
    virtual std::optional<std::string> uuid_produit() const = 0;
};

inline constexpr std::chrono::milliseconds delai_identite_machine{2000};

// The system's identity facility (process-wide instance).
IdentiteMachine& identite_machine_systeme();

}  // namespace plateforme
