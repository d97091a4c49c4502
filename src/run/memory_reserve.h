// A reserve of memory for the failure report, so that a run short of memory
// ends through the report like any other failure, never by an abort.
#pragma once

// Takes the reserve and arms its handlers: from here on the first
// allocation that fails gives the reserve back and raises std::bad_alloc,
// which the raised error and the report that follows then have room for.
// Should even that room run out, the run ends with the report's line
// written as a fixed text. False when the reserve cannot be had: the run
// must then end at once.
bool ArmMemoryReserve();

// The report's line for no memory, written without taking any.
void ReportNoMemory();
