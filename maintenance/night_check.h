// A look at tonight's maintenance night before it happens ("/check").
#pragma once

// Loads the settings exactly as a night does and prints, in the night's
// order, what it would do: each line "OK", "WARN" (the night goes on, but
// something is amiss) or "FAIL" (the night would end there), a tab, what
// it is about, a tab and what was found. Pauses no schedule, writes no
// status record or event entry (they go to standard error) and starts
// nothing. Returns 0 when the night would start its work, 1 when it would
// fail at the load or a check.
int checkNight();
