// The connected-user check: before the services are stopped, wait until no
// user works on the document servers, and take their cabinets off line;
// when users stay, give up and bring every stopped cabinet set back.
#pragma once

#include "contracts/authentication.h"
#include "contracts/ticket_manager.h"
#include "maintenance_settings.h"

#include <cstdint>

// Location numbers of the failure entries written when users stay.
constexpr int LOCATION_CABINET_USERS = 1884;
constexpr int LOCATION_BACK_END_USERS = 2035;

// Minutes between two connected-user queries.
constexpr int USER_QUERY_WAIT_MINUTES = 10;

// The result of stopAllCabinets and waitForNoBackEndUsers when users
// remained through every query.
constexpr int32_t USERS_REMAINED = -1;

// 1: no user is connected and the cabinets of every installed edition are
// stopped (or checkUsers is 0); 0: the run must be given up, and every
// cabinet set that was connected has been started again.
int checkUsersAndStopCabinets(const MaintenanceSettings& settings);

// Connects to the document server of a product kind (PRODUCT_VTX, _VTXP,
// _CS or _HMX) as its administrator. 0: both outputs are set; otherwise a
// registry result code, 0x8004021A (a credential missing) or the outside
// library's result, recorded.
uint32_t connectDocumentServer(const MaintenanceSettings& settings, uint32_t productKind, IUnknown** connection,
                               KATMHANDLE* instance);

// Queries the connected users up to retryCount times, ten minutes apart,
// and stops all cabinets once none is left. 0: stopped; USERS_REMAINED; or
// the failing HRESULT (0x80070057 for a null connection).
int32_t stopAllCabinets(const MaintenanceSettings& settings, uint32_t productKind, IUnknown* connection);

// Starts all cabinets again; failures are recorded, the start's own result
// is not examined.
void startAllCabinets(const MaintenanceSettings& settings, uint32_t productKind, IUnknown* connection);

// Authenticates to the back-end edition's service. 0: both outputs are set;
// 0x8004021C without the back-end edition; otherwise the library's result.
uint32_t authenticateBackEnd(const MaintenanceSettings& settings, IUnknown** service, KUASIHANDLE* handle);

// Queries the back-end edition's users up to retryCount times, ten minutes
// apart. 0: none is connected; USERS_REMAINED; or the failing HRESULT.
int32_t waitForNoBackEndUsers(const MaintenanceSettings& settings, IUnknown* service);

// For a look before the night: whether userinfo.ini holds the three
// credentials of section SERVER and each decodes. Writes nothing; on false,
// problem says in plain English which file or key is at fault.
bool credentialsUsable(char* problem, size_t problemSize);
