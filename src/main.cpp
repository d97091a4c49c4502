/*
 * Hands the arguments to the host layer, then returns the run's status.
 */
#include "host/dos_process.h"
#include "run/run_sequence.h"

int main(int argc, char** argv)
{
    if (!DosOpenStandardHandles())
        return 0;
    DosSetArguments(argc, argv);
    return RunSequence();
}
