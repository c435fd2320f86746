// Program start: the three windows, created in this order under the application component that
// owns them (the language engine walks from it to translate every window). Only the main window
// is meant to be shown.
#pragma once

namespace qel::util {
class TComponent;
}

namespace qel::app {

class TfrmMain;
class TfrmSettings;
class TfrmEditFws1;

struct TApplicationWindows
{
    TfrmMain *frmMain = nullptr;
    TfrmSettings *frmSettings = nullptr;
    TfrmEditFws1 *frmEditFws1 = nullptr;
};

[[nodiscard]] TApplicationWindows CreateApplicationWindows(util::TComponent &application);

} // namespace qel::app
