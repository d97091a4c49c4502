// The time zone of the host's local time.
#pragma once

// Takes the time zone in force for the local time of the calls that
// follow: TZ as it stands now, or the host's default zone when TZ is unset.
// The zone is read again only when TZ has changed since the last call, so a
// run that reads the clock many times reads the zone once.
void TakeTimeZone();
