// Reads one ticket file: decrypts it and collects the bean properties of its
// XML document.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// Property name -> value, narrow texts in the ANSI code page, ordered byte
// by byte.
using TicketProperties = std::map<std::string, std::string>;

// Reads and decrypts a ticket file. Returns -1 (cannot open), -2 (short
// read), 0, or a decryption code; *plain receives any buffer handed out.
int32_t ReadTicketFile(const char* path, unsigned char** plain);

// Returns ReadTicketFile's result; on 0 the map's contents are replaced by
// the ticket's properties, otherwise the map is left untouched.
int32_t ReadTicketProperties(const char* path, TicketProperties& properties);
