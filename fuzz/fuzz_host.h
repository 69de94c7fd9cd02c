// The sandbox host of a fuzz target: a temporary directory named by
// HOSTCARE_SANDBOX, made at the first use and removed when the process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The host directory.
const std::string& FuzzHost();

// Replaces the file at a path below the host directory ("HKLM.reg",
// "drives/c/ticket") with the bytes.
void WriteHostFile(const std::string& relative, const uint8_t* data, size_t size);
