/*
 * Builds the three windows under the given application component, then hands the edit dialog to
 * the main window so that it can open it.
 */
#include "app/ApplicationWindows.h"

#include "app/frmEditFws1.h"
#include "app/frmMain.h"
#include "app/frmSettings.h"

namespace qel::app {

TApplicationWindows CreateApplicationWindows(util::TComponent &application)
{
    TApplicationWindows w;
    w.frmMain = new TfrmMain(&application);
    w.frmSettings = new TfrmSettings(&application);
    w.frmEditFws1 = new TfrmEditFws1(&application);
    w.frmMain->SetEditDialog(w.frmEditFws1);
    return w;
}

} // namespace qel::app
