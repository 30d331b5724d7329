// The connection view host's application object: checks the argument text and the single
// instance, then runs the window.
#pragma once

#include "vx/ui/app.h"

class CVexilNetworkViewApp : public VX::UI::App {
protected:
    bool InitInstance() override;
};
