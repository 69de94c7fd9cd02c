// Refuses the cleanup on a server that other servers refer to.
#pragma once

// Returns true when the sweep may run; on false it has written why.
bool CheckReferrals();
