// The document servers as Hostcare reaches them: SimpleZOLTConnection's
// connection call, and the three COM interfaces of the objects that the
// connection and authentication libraries hand out.
//
// Hostcare calls a few methods of large interfaces, so each interface lists
// every slot of its table up to the last one called: the methods called at
// their indices (counting the three of IUnknown, so index 3 is the first of
// the interface's own), and placeholders named after their index for the
// rest. A placeholder answers E_NOTIMPL, so that an object that offers the
// interface need only implement the methods called. Each slot is checked at
// compile time to sit at its index.
#pragma once

#include <cstdint>

#include "contracts/suite_call.h"
#include "contracts/ticket_manager.h"
#include "platform/winapi.h"

// The slots are counted from where the interface's own methods begin.
#define COM_SLOTS_BEGIN static constexpr int comSlotBase_ = __COUNTER__;
#define COM_SLOT_AT(index, name) \
    static_assert(__COUNTER__ - comSlotBase_ == (index) - 2, #name " must sit at vtable index " #index);
// A method the programs call, at its index.
#define COM_METHOD(index, name, parameters)                 \
    virtual HRESULT STDMETHODCALLTYPE name parameters = 0; \
    COM_SLOT_AT(index, name)
// A slot the programs never call.
#define COM_PLACEHOLDER(index)                                                    \
    virtual HRESULT STDMETHODCALLTYPE Slot##index() { return E_NOTIMPL; } \
    COM_SLOT_AT(index, Slot##index)
// Ten placeholders, indices tens0 to tens9.
#define COM_PLACEHOLDERS_10(tens)                                                                     \
    COM_PLACEHOLDER(tens##0) COM_PLACEHOLDER(tens##1) COM_PLACEHOLDER(tens##2) COM_PLACEHOLDER(tens##3) \
    COM_PLACEHOLDER(tens##4) COM_PLACEHOLDER(tens##5) COM_PLACEHOLDER(tens##6) COM_PLACEHOLDER(tens##7) \
    COM_PLACEHOLDER(tens##8) COM_PLACEHOLDER(tens##9)

// {A97D36DC-3FC8-4AC9-83D4-C3C9D5B4FC17}: the administration of a document
// server's cabinets, offered by the connection objects of SimplyConnectZOLT.
inline constexpr IID IID_ICabinetAdmin = {0xA97D36DC, 0x3FC8, 0x4AC9,
                                          {0x83, 0xD4, 0xC3, 0xC9, 0xD5, 0xB4, 0xFC, 0x17}};

struct ICabinetAdmin : public IUnknown {
    COM_SLOTS_BEGIN
    // Chooses the product whose cabinets the later calls address (a product
    // code of the server's edition).
    COM_METHOD(3, SelectProduct, (int32_t productCode))
    COM_PLACEHOLDER(4) COM_PLACEHOLDER(5) COM_PLACEHOLDER(6) COM_PLACEHOLDER(7) COM_PLACEHOLDER(8)
    COM_PLACEHOLDER(9)
    COM_PLACEHOLDERS_10(1)
    COM_PLACEHOLDERS_10(2)
    COM_PLACEHOLDER(30) COM_PLACEHOLDER(31) COM_PLACEHOLDER(32) COM_PLACEHOLDER(33) COM_PLACEHOLDER(34)
    COM_PLACEHOLDER(35) COM_PLACEHOLDER(36) COM_PLACEHOLDER(37)
    // The number of users connected; 0 when there is none.
    COM_METHOD(38, GetConnectedUsers, (int32_t* users))
    COM_PLACEHOLDER(39) COM_PLACEHOLDER(40) COM_PLACEHOLDER(41) COM_PLACEHOLDER(42) COM_PLACEHOLDER(43)
    COM_METHOD(44, StartAllCabinets, ())
    COM_METHOD(45, StopAllCabinets, ())
};

// {09E1ADCF-DEC2-11D3-8D51-00E0292F001F}: the back-end edition's service,
// offered by the service objects of SimpleKuasiAuthenticate.
inline constexpr IID IID_IBackEndService = {0x09E1ADCF, 0xDEC2, 0x11D3,
                                            {0x8D, 0x51, 0x00, 0xE0, 0x29, 0x2F, 0x00, 0x1F}};

struct IBackEndAdmin;

struct IBackEndService : public IUnknown {
    COM_SLOTS_BEGIN
    COM_PLACEHOLDER(3) COM_PLACEHOLDER(4) COM_PLACEHOLDER(5) COM_PLACEHOLDER(6) COM_PLACEHOLDER(7)
    COM_PLACEHOLDER(8) COM_PLACEHOLDER(9) COM_PLACEHOLDER(10) COM_PLACEHOLDER(11) COM_PLACEHOLDER(12)
    COM_PLACEHOLDER(13) COM_PLACEHOLDER(14) COM_PLACEHOLDER(15) COM_PLACEHOLDER(16)
    // Connects the administration tool: a COM task memory block that the
    // caller frees with CoTaskMemFree, and the administration interface,
    // which the caller releases.
    COM_METHOD(17, ConnectAdminTool, (void** block, IBackEndAdmin** admin))
};

// The back-end edition's administration, handed out by ConnectAdminTool.
struct IBackEndAdmin : public IUnknown {
    COM_SLOTS_BEGIN
    COM_PLACEHOLDER(3) COM_PLACEHOLDER(4) COM_PLACEHOLDER(5) COM_PLACEHOLDER(6) COM_PLACEHOLDER(7)
    COM_PLACEHOLDER(8) COM_PLACEHOLDER(9)
    COM_PLACEHOLDERS_10(1)
    COM_PLACEHOLDERS_10(2)
    COM_PLACEHOLDERS_10(3)
    COM_PLACEHOLDERS_10(4)
    COM_PLACEHOLDERS_10(5)
    COM_PLACEHOLDERS_10(6)
    COM_PLACEHOLDERS_10(7)
    // The connected users: their number, and an array of that many COM task
    // memory blocks that the caller frees (each non-null element, then the
    // array) with CoTaskMemFree. A failure also delivers the server's error
    // code. Hostcare asks with list kind 1.
    COM_METHOD(80, GetUserList, (int32_t listKind, int32_t* count, void*** users, int32_t* errorCode))
};

#undef COM_PLACEHOLDERS_10
#undef COM_PLACEHOLDER
#undef COM_METHOD
#undef COM_SLOT_AT
#undef COM_SLOTS_BEGIN

extern "C" {

// SimpleZOLTConnection: connects to the document server that the server
// information record describes, with mode 1, 0, the role "ADMIN", the first
// 24 bytes of the record (six 32-bit fields, by value), 0, 0 and the
// administrator's user name, password and domain in plain text. On 0 both
// outputs are set: a ticket manager instance, released with
// KATMReleaseInstance(instance, 1), and a connection object that offers
// ICabinetAdmin, released with its Release.
int32_t SUITE_CALL SimplyConnectZOLT(int32_t mode, int32_t reserved1, const char* role, DWORD server0,
                                     DWORD server1, DWORD server2, DWORD server3, DWORD server4, DWORD server5,
                                     int32_t reserved2, int32_t reserved3, const char* user, const char* password,
                                     const char* domain, KATMHANDLE* instance, IUnknown** connection);

}  // extern "C"
