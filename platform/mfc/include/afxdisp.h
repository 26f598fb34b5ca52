// OLE support of the application framework.
#pragma once

#include "afxwin.h"

// Initialises the Windows layer's OLE support (OleInitialize) for the calling
// thread. TRUE when OLE is usable on the thread, also when it already was.
// What a thread initialised is terminated by AfxOleTerm, or at the latest
// when AfxWinMain returns (for the application's thread).
BOOL AfxOleInit();

// Undoes AfxOleInit on the calling thread. With `just_revoke` TRUE only the
// class objects the application registered would be revoked; it registers
// none here, so that leaves OLE initialised.
void AfxOleTerm(BOOL just_revoke = FALSE);

// Lets windows host ActiveX controls through `site_factory` (null: the
// default sites). No ActiveX control exists on this platform, so nothing is
// ever hosted; the setting is kept for AfxIsControlContainerEnabled.
void AfxEnableControlContainer(void* site_factory = nullptr);
BOOL AfxIsControlContainerEnabled();
