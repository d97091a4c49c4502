// The state of the machine a run works on, in one object: the handle
// table, the files read, the held directory, the search and its transfer
// area, the channels, the console's column, the step a failure names.
// Each part belongs to the file that uses it, which defines its type; the
// machine makes it at its first use and drops it with the run.
#pragma once

#include <memory>
#include <utility>
#include <vector>

struct DosMachine {
    DosMachine() = default;
    DosMachine(const DosMachine&) = delete;
    DosMachine& operator=(const DosMachine&) = delete;
    ~DosMachine();

    // Each part by the address that stands for its type, in the order made,
    // owned with the function that drops it.
    using OwnedPart = std::unique_ptr<void, void (*)(void*)>;
    std::vector<std::pair<const void*, OwnedPart>> parts;
};

// The machine of the run under way.
DosMachine& TheDosMachine();

// Starts the machine afresh for a run: every part dropped, the newest
// first (what it holds closed), and made anew at its next use.
void ResetDosMachine();

namespace dos_machine {
// One address per type of part.
template <typename Part>
inline const char partKey = 0;
}  // namespace dos_machine

// The machine's part of type Part, made on its first use since the reset.
template <typename Part>
Part& MachinePart()
{
    DosMachine& machine = TheDosMachine();
    const void* key = &dos_machine::partKey<Part>;
    for (auto& [of, part] : machine.parts)
        if (of == key)
            return *static_cast<Part*>(part.get());
    DosMachine::OwnedPart made(new Part(), [](void* part) { delete static_cast<Part*>(part); });
    Part& taken = *static_cast<Part*>(made.get());
    machine.parts.emplace_back(key, std::move(made));
    return taken;
}
