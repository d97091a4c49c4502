// The program's arguments and environment, as DOS hands them over.
#include "host/dos_process.h"

#include <cstdlib>
#include <vector>

namespace {

std::vector<std::string> arguments;

}  // namespace

void DosSetArguments(int argc, char** argv)
{
    arguments.assign(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string DosCommandTail()
{
    std::string tail;
    for (const std::string& argument : arguments) {
        if (!tail.empty() || &argument != &arguments.front())
            tail += ' ';
        tail += argument;
    }
    return tail;
}

std::string DosEnvironment(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return value != nullptr ? std::string(value) : std::string();
}
