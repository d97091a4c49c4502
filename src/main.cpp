#include "host/dos_process.h"
#include "run/run_sequence.h"

int main(int argc, char** argv)
{
    DosSetArguments(argc, argv);
    return RunSequence();
}
