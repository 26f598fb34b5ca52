// The executable's single application object and its string resources; the
// framework's entry runs it.
#include "app/quillon_app.h"

QUILLON_STRING_RESOURCE(IDP_OLE_INIT_FAILED,
                        L"OLE initialization failed.  Make sure that the OLE libraries are the "
                        L"correct version.");

client::CLyrQuillonApp theApp;
