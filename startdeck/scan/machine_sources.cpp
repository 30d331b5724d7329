// The machine's sources. Each source is wired to its enumerator as that enumerator joins the
// build; a source without one lists nothing.
#include "startdeck/scan/source_set.h"

namespace Security {

namespace {

class MachineSources final : public SourceSet {
public:
    bool LiveFolderFiles(std::vector<FolderRecord>&) override { return false; }
    bool DisabledFolderFiles(std::vector<FolderRecord>&) override { return false; }
    bool LiveRunValues(std::vector<RunRecord>&) override { return false; }
    bool DisabledRunValues(std::vector<RunRecord>&) override { return false; }
    void Tasks(std::vector<TaskRecord>&) override {}
    bool Services(std::vector<ServiceRecord>&) override { return false; }
};

}  // namespace

std::unique_ptr<SourceSet> MakeMachineSources() {
    return std::make_unique<MachineSources>();
}

}  // namespace Security
