// How the programs call the plain exports of the suite's libraries (vtxmisc,
// KSvrInfo, KATMgr, kuasi, SimpleKUASI, SimpleZOLTConnection). Every function
// of the contracts is declared with SUITE_CALL, once, and both the programs
// and the stand-ins compile against that declaration.
//
// The suite's libraries are 32-bit Windows DLLs whose plain exports use the
// convention of the platform's own libraries: __stdcall, the callee removes
// its arguments. The names they export carry no decoration ("KsiRecvServer2",
// not "KsiRecvServer2@8"); the build derives the decorated names that the
// compiler gives these declarations when it makes the import libraries, so
// this is the one place where the convention is chosen.
//
// A function with a variable argument list (WriteEventLog) always has the
// caller remove its arguments (__cdecl) and takes no macro. The methods of
// the document servers' COM interfaces are __stdcall, as every COM method is.
// Elsewhere (the host sandbox) there is one convention and SUITE_CALL is
// empty.
#pragma once

#ifdef _WIN32
#define SUITE_CALL __stdcall
#else
#define SUITE_CALL
#endif
