// Private to the framework: OLE clean-up at the end of AfxWinMain.
#pragma once

namespace afx_internal {

// Undoes an AfxOleInit of the calling thread that the program did not
// terminate itself.
void TerminateThreadOle();

}  // namespace afx_internal
