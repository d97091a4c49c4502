#include "host/dos_machine.h"

namespace {

// The newest first: a part may hold on to an older one (the search to the
// transfer area it fills).
void DropParts(DosMachine& machine)
{
    auto parts = std::move(machine.parts);
    machine.parts.clear();
    while (!parts.empty())
        parts.pop_back();
}

}  // namespace

DosMachine::~DosMachine()
{
    DropParts(*this);
}

DosMachine& TheDosMachine()
{
    // Made at its first use, so a part may be used while statics are made.
    static DosMachine machine;
    return machine;
}

void ResetDosMachine()
{
    DropParts(TheDosMachine());
}
