# Sourced: clear_dead_clock_files. A process killed with faketime preloaded
# leaves its two files in /dev/shm; a later process given that pid cannot
# make its own and runs otherwise than a clean one (faketime's wrapper
# refuses to start). Those of processes that are gone go.
clear_dead_clock_files() {
    local left
    for left in /dev/shm/sem.faketime_sem_* /dev/shm/faketime_shm_*; do
        [ -e "$left" ] && [ ! -d "/proc/${left##*_}" ] && rm -f "$left"
    done
    return 0
}
