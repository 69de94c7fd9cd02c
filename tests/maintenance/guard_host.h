// The document servers and drives of a maintenance night with its guards:
// the server information records of the editions, the administrator's
// credentials in userinfo.ini, the stand-ins' DocumentServer.ini and its
// journal of cabinet stops and starts.
#pragma once

#include "night_host.h"

#include <cstdint>
#include <string>
#include <vector>

// The administrator that the document servers accept, stored encoded in
// userinfo.ini (keys "3", "2" and "1").
extern const char* const ADMIN_NAME;
extern const char* const ADMIN_PASSWORD;
extern const char* const ADMIN_DOMAIN;

// KSvrInfo.ini with the product flags and a record for every document
// server edition (sections given in serverInfoFirst come before them and so
// win over them), userinfo.ini with the administrator (keys named in missingKeys left
// out), and DocumentServer.ini with the given behaviour, accepting only that
// administrator unless the behaviour has an [Administrator] section.
void WriteDocumentServers(const NightHost& host, uint32_t productFlags, const std::string& behaviour = "",
                          const std::string& serverInfoFirst = "", const std::string& missingKeys = "");

// The journal's lines as "edition call result", or with the time stamp
// first when withStamps.
std::vector<std::string> Journal(const NightHost& host, bool withStamps = false);
