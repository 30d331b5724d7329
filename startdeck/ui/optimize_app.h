// The startup manager's application object: runs the window modally and ends.
#pragma once

#include <memory>

#include "startdeck/scan/item_operations.h"
#include "startdeck/scan/source_set.h"
#include "vx/ui/app.h"

class CVexilOptimizeApp : public VX::UI::App {
public:
    // Null: the machine's own sources.
    explicit CVexilOptimizeApp(std::shared_ptr<Security::SourceSet> sources = nullptr)
        : sources_(std::move(sources)) {}

protected:
    bool InitInstance() override;

private:
    std::shared_ptr<Security::SourceSet> sources_;
};
