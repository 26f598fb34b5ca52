// The Windows API subset this program is written against, implemented on
// Linux and X11 by the platform layer.
#pragma once

#include "win32/base_types.h"
#include "win32/kernel.h"
#include "win32/user.h"
#include "win32/gdi.h"
#include "win32/wgl.h"
