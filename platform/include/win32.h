// The one header through which driver, testbed and tool code reach the
// Windows API. On Windows it is the SDK; elsewhere it is our own stand-in
// layer, which declares exactly what the project uses under the same names.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <evntprov.h>
#include <evntrace.h>
#include <ole2.h>
#include <objbase.h>
#include <oleauto.h>
#include <propidl.h>
#include <wia.h>
#include <shlwapi.h>
#include "wia2_decls.h"
#else
#include "qor/base.h"
#include "qor/errors.h"
#include "qor/fileapi.h"
#include "qor/sync.h"
#include "qor/loader.h"
#include "qor/evntrace.h"
#include "qor/evntprov.h"
#include "qor/oleauto.h"
#include "qor/objbase.h"
#include "qor/combaseapi.h"
#include "qor/propidl.h"
#include "qor/wia.h"
#include "qor/winuser.h"
#include "qor/comdef.h"
#endif
