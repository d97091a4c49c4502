#include "run/memory_reserve.h"

#include <cstdlib>
#include <exception>
#include <new>

#include "host/console.h"

namespace {

// Room for the exception itself, the report and the end of the run, the
// write-back's last steps among them.
constexpr size_t ReserveSize = 256 * 1024;

void* reserve = nullptr;
bool memoryRanOut = false;
std::terminate_handler usualTerminate = nullptr;

// The new handler: the first failure gives the reserve back. The request
// that failed is not made again with it, or the reserve would be spent on
// that one request.
void GiveReserveBack()
{
    memoryRanOut = true;
    std::free(reserve);
    reserve = nullptr;
    throw std::bad_alloc();
}

// No memory even for the raised error: libstdc++ then ends the program
// through std::terminate. Any other way there is a fault of the program
// and keeps the usual report and abort that show it.
void EndWithoutMemory()
{
    if (!memoryRanOut) {
        if (usualTerminate != nullptr)
            usualTerminate();
        std::abort();
    }
    ReportNoMemory();
    std::_Exit(0);
}

}  // namespace

bool ArmMemoryReserve()
{
    if (reserve == nullptr)
        reserve = std::malloc(ReserveSize);
    if (reserve == nullptr)
        return false;
    std::set_new_handler(GiveReserveBack);
    std::terminate_handler previous = std::set_terminate(EndWithoutMemory);
    if (previous != EndWithoutMemory)
        usualTerminate = previous;
    return true;
}

void ReportNoMemory()
{
    ConsoleWriteAsIs("\r\nAborting with error 14\r\n");
}
